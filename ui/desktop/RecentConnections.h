#pragma once
// The hosts this user connected to, most recent first, for the connection
// dialog's peer field. Kept in the user's settings (QSettings with
// organisation "Merovix" and application "Merovix": on Linux the file
// ~/.config/Merovix/Merovix.conf). Only host names and ports are kept:
// never a password, nor a nickname.
#include <QString>
#include <memory>
#include <string>
#include <vector>

class QSettings;

namespace merovix {

struct TRecentHost {
  std::string Host;  // as the user typed it, trimmed
  int Port = 0;      // 1 to 65535
  bool operator==(const TRecentHost&) const = default;
};

class TRecentConnections {
 public:
  static constexpr int kLimit = 10;

  // Over the user's settings.
  TRecentConnections();
  // Over an INI file of its own.
  explicit TRecentConnections(const QString& settingsFile);
  ~TRecentConnections();
  TRecentConnections(const TRecentConnections&) = delete;
  TRecentConnections& operator=(const TRecentConnections&) = delete;

  // At most kLimit hosts, most recent first. Entries of the settings that
  // do not read as a host and a port are skipped.
  std::vector<TRecentHost> Hosts() const;
  // Puts Host and Port first; an older entry for the same host and port
  // (host names compared without regard to letter case) goes, and so does
  // whatever falls past kLimit. A blank host or a port outside 1 to 65535
  // is not remembered. Written to disk at once.
  void Remember(const std::string& host, int port);
  // Forgets every host.
  void Clear();

 private:
  void Store(const std::vector<TRecentHost>& hosts);

  std::unique_ptr<QSettings> settings_;
};

}  // namespace merovix
