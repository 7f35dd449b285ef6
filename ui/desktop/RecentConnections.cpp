/*
 * Keeps the recent hosts as a QSettings array of Host and Port entries. Hosts reads the array and
 * skips entries without a host or a valid port, as well as later duplicates, stopping at kLimit.
 * Remember builds on Hosts: it drops the same host and port, puts the new entry first, trims the
 * list to kLimit and rewrites it through Store. Clear stores an empty list.
 */
#include "ui/desktop/RecentConnections.h"

#include <QSettings>
#include <algorithm>

#include "core/Text.h"
#include "ui/desktop/JoinLink.h"
#include "ui/desktop/UiLog.h"
#include "ui/text/TextBytes.h"

namespace merovix {

namespace {

const QString kArray = QStringLiteral("RecentConnections");
const QString kHostKey = QStringLiteral("Host");
const QString kPortKey = QStringLiteral("Port");

// "Build-Box":9090 and "build-box":9090 are one entry, but the same host on port 9191 is a
// separate entry.
bool SameEntry(const TRecentHost& a, const TRecentHost& b) {
  return a.Port == b.Port && SameTextIgnoringCase(a.Host, b.Host);
}

}  // namespace

TRecentConnections::TRecentConnections()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merovix"),
                                            QStringLiteral("Merovix"))) {}

TRecentConnections::TRecentConnections(const QString& settingsFile)
    : settings_(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)) {}

TRecentConnections::~TRecentConnections() = default;

std::vector<TRecentHost> TRecentConnections::Hosts() const {
  std::vector<TRecentHost> hosts;
  const int size = settings_->beginReadArray(kArray);
  // The limit counts entries that were kept, so skipped or duplicate entries do not use up any of
  // the kLimit places.
  for (int i = 0; i < size && static_cast<int>(hosts.size()) < kLimit; ++i) {
    settings_->setArrayIndex(i);
    TRecentHost entry;
    entry.Host = Trim(ToBytes(settings_->value(kHostKey).toString()));
    // The port is read as text, so a value such as "abc" or "70000" fails ParsePortNumber and its
    // entry is skipped.
    const std::string port = ToBytes(settings_->value(kPortKey).toString());
    if (entry.Host.empty() || !ParsePortNumber(port, entry.Port)) continue;
    // The first of several duplicates is kept, and that is the most recent one.
    if (std::any_of(hosts.begin(), hosts.end(), [&](const TRecentHost& h) { return SameEntry(h, entry); })) continue;
    hosts.push_back(std::move(entry));
  }
  settings_->endArray();
  return hosts;
}

void TRecentConnections::Remember(const std::string& host, int port) {
  TRecentHost entry{Trim(host), port};
  // This repeats the range ParsePortNumber enforces, so that Hosts can read every stored entry
  // back.
  if (entry.Host.empty() || port < 1 || port > 65535) return;
  std::vector<TRecentHost> hosts = Hosts();
  std::erase_if(hosts, [&](const TRecentHost& h) { return SameEntry(h, entry); });
  hosts.insert(hosts.begin(), std::move(entry));
  if (static_cast<int>(hosts.size()) > kLimit) hosts.resize(kLimit);
  Store(hosts);
}

void TRecentConnections::Clear() { Store({}); }

void TRecentConnections::Store(const std::vector<TRecentHost>& hosts) {
  // The whole array is written anew, so that no longer list is left behind.
  settings_->remove(kArray);
  settings_->beginWriteArray(kArray, static_cast<int>(hosts.size()));
  for (int i = 0; i < static_cast<int>(hosts.size()); ++i) {
    settings_->setArrayIndex(i);
    settings_->setValue(kHostKey, FromBytes(hosts[i].Host));
    settings_->setValue(kPortKey, hosts[i].Port);
  }
  settings_->endArray();
  // Sync writes at once and sets the status that the next line checks.
  settings_->sync();
  // Not worth a box: the list only saves typing. The log says why it is gone.
  if (settings_->status() != QSettings::NoError)
    qCWarning(UiLogCategory()).noquote() << "The recent hosts could not be saved to" << settings_->fileName();
}

}  // namespace merovix
