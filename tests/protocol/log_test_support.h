#pragma once
// A log sink for tests: it keeps what the server or the client reports.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Log.h"

namespace merovix::server_test {

// Keeps every message reported to it, with its level.
struct RecordingLogSink : TLogSink {
  TLogLevel upTo = TLogLevel::Traffic;
  std::vector<std::pair<TLogLevel, std::string>> messages;

  bool Enabled(TLogLevel level) const override { return level <= upTo; }
  void Write(TLogLevel level, std::string_view message) override { messages.emplace_back(level, message); }
  // The messages of that level, in order.
  std::vector<std::string> At(TLogLevel level) const {
    std::vector<std::string> texts;
    for (const auto& [l, text] : messages)
      if (l == level) texts.push_back(text);
    return texts;
  }
  bool Mentions(std::string_view text) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const auto& m) { return m.second.find(text) != std::string::npos; });
  }
};

}  // namespace merovix::server_test
