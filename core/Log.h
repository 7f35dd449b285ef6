#pragma once
// What the program's logic has to say about its work, handed to a sink that
// the owner chooses: the terminal of the headless server, a log window, a
// test. No layer writes to the terminal by itself. Without a sink, or for a
// level the sink does not want, nothing is said and nothing is formatted.
#include <string>
#include <string_view>

namespace merovix {

enum class TLogLevel {
  Error,    // something failed: a commit, a file operation, a handler
  Info,     // what the program does: connections, logins, documents, shutdown
  Traffic,  // every line received and sent, abridged
};

class TLogSink {
 public:
  virtual ~TLogSink() = default;
  // Whether messages of the level are wanted; asked before one is made.
  virtual bool Enabled(TLogLevel level) const = 0;
  // One message: a single line of printable text, without a timestamp (the
  // sink adds what its readers need).
  virtual void Write(TLogLevel level, std::string_view message) = 0;
};

// The logic's handle on a sink: harmless without one, and every message
// reaches the sink printable, however much of it came from a peer.
struct TLog {
  TLogSink* Sink = nullptr;  // not owned; must outlive its users

  bool Enabled(TLogLevel level) const { return Sink && Sink->Enabled(level); }
  void Write(TLogLevel level, std::string_view message) const;
  void Error(std::string_view message) const { Write(TLogLevel::Error, message); }
  void Info(std::string_view message) const { Write(TLogLevel::Info, message); }
  void Traffic(std::string_view message) const { Write(TLogLevel::Traffic, message); }
};

// The text with control characters and DEL written as \xNN, so that a
// message stays one line and cannot drive a terminal.
std::string PrintableText(std::string_view text);

}  // namespace merovix
