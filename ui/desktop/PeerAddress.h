#pragma once
// What people type or paste into the peer field of the "Connections"
// dialog, read as a host and, when it names one, a port and a nickname:
//
//   build-box                    the host alone (the port field stays)
//   build-box:9191               host and port, as the recent hosts show them
//   [fd00::7]:9191  [fd00::7]    an IPv6 address in brackets, with or without a port
//   fd00::7                      an IPv6 address alone
//   merovix://alice@box:9191     a pasted join link (with its nickname, if any)
#include <optional>
#include <string>
#include <string_view>

namespace merovix {

struct TPeerAddress {
  std::string Host;         // without brackets; empty when the text names none
  std::optional<int> Port;  // when the text names one
  std::string User;         // a join link's nickname, decoded; empty otherwise
};

// Reads the field's text, ignoring spaces and line breaks around it. On
// failure returns false, leaves result as it was and sets error to one
// sentence that tells what is wrong.
bool ParsePeerAddress(std::string_view text, TPeerAddress& result, std::string& error);

}  // namespace merovix
