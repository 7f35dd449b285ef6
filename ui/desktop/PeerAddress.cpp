/*
 * Reads the peer field in one of two ways. Text that starts with "merovix:" (in any letter case)
 * goes whole to ParseJoinLink, and only its host, port and nickname are kept. Other text is split
 * as "[address]:port", as host and port at the one colon, or kept whole as the host. The host is
 * then checked for spaces, tabs, "/" and "@", and any port goes through ParsePortNumber.
 */
#include "ui/desktop/PeerAddress.h"

#include "ui/desktop/JoinLink.h"

namespace merovix {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithScheme(std::string_view text) {
  static constexpr std::string_view kScheme = "merovix:";
  if (text.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (static_cast<char>(text[i] | 0x20) != kScheme[i]) return false;
  return true;
}

std::string PortError(std::string_view port) {
  return "The port \"" + std::string(port) + "\" is not a number from 1 to 65535.";
}

}  // namespace

bool ParsePeerAddress(std::string_view text, TPeerAddress& result, std::string& error) {
  text = Trimmed(text);
  if (StartsWithScheme(text)) {
    TJoinLink link;
    if (!ParseJoinLink(text, link, error)) return false;
    result = TPeerAddress{link.Host, link.Port, link.User};
    return true;
  }
  TPeerAddress read;
  std::string_view port;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      error = "The address \"" + std::string(text) + "\" has no closing bracket.";
      return false;
    }
    // The bracketed text is not checked as an IPv6 address here; "[box]" reads as host "box".
    read.Host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        error = "Only a port may follow the bracketed address \"" + std::string(text.substr(0, close + 1)) + "\".";
        return false;
      }
      port = rest.substr(1);
      hasPort = true;
    }
  } else {
    const size_t colon = text.find(':');
    // Only a single colon splits off a port. "fd00::7" has two colons and is kept whole, and
    // "box:" yields an empty port that PortError reports.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      read.Host = std::string(text.substr(0, colon));
      port = text.substr(colon + 1);
      hasPort = true;
    } else {
      read.Host = std::string(text);  // a name, or an IPv6 address without brackets
    }
  }
  // Empty text gets through as an empty host with no port.
  if (read.Host.find_first_of(" \t/@") != std::string::npos) {
    error = "\"" + read.Host + "\" is no host name or address.";
    return false;
  }
  if (hasPort) {
    int number = 0;
    if (!ParsePortNumber(port, number)) {
      error = PortError(port);
      return false;
    }
    read.Port = number;
  }
  result = std::move(read);
  return true;
}

}  // namespace merovix
