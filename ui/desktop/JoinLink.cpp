/*
 * Reads and writes join links and picks the host this machine offers in its own link.
 * ParseJoinLink trims the text, checks the scheme and splits off an optional "?fp=" fingerprint.
 * It then splits off the nickname at the last "@" and hands the rest to SplitHostAndPort. Every
 * step reports failure through a single error string, and the result is assigned only at the end.
 * FormatJoinLink writes the reverse form, and ThisMachineJoinLink feeds the machine's interface
 * addresses through JoinLinkHost into FormatJoinLink.
 */
#include "ui/desktop/JoinLink.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QUtf8StringView>
#include <algorithm>

#include "core/Text.h"
#include "protocol/TlsSettings.h"
#include "ui/text/TextBytes.h"

namespace merovix {

namespace {

constexpr std::string_view kScheme = "merovix://";

// Returns the digit's value, 0 to 15, or -1 for any other character, so callers can reject a
// broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters a nickname keeps as they are in a link; every other byte is
// written as %XX.
bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Decodes %XX escapes byte by byte; "+" and every other byte are kept as they are. Example:
// "j%C3%B6rg" becomes the bytes 'j', 0xC3, 0xB6, 'r', 'g', which is valid UTF-8.
bool DecodeUser(std::string_view encoded, std::string& user, std::string& error) {
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    // A "%" in the last or second-to-last position counts as broken; the error then quotes as many
    // characters as remain, up to three.
    const int high = i + 1 < encoded.size() ? HexValue(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? HexValue(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) {
      error = Concat({"The nickname holds a broken escape \"", encoded.substr(i, 3),
                      "\": a % must be followed by two hexadecimal digits."});
      return false;
    }
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Control characters are checked after decoding, so an escaped "%0A" is refused just like a raw
  // line break.
  for (unsigned char c : decoded) {
    if (c < 0x20 || c == 0x7F) {
      error = "The nickname holds a control character.";
      return false;
    }
  }
  // Escapes can produce any byte, so "%FF" decodes without complaint here and is refused only by
  // this check.
  if (!QUtf8StringView(decoded).isValidUtf8()) {
    error = "The nickname is not valid UTF-8 text.";
    return false;
  }
  user = std::move(decoded);
  return true;
}

// Letters, digits, "-", "." and "_" make host names and IPv4 addresses;
// bytes above 127 are let through for internationalised names, which the
// resolver converts.
bool HostNameCharacter(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool CheckHostName(std::string_view hostName, std::string& error) {
  for (char c : hostName) {
    if (!HostNameCharacter(static_cast<unsigned char>(c))) {
      // Control characters are named rather than quoted, so the error sentence stays on one line.
      const std::string shown =
          static_cast<unsigned char>(c) < 0x20 ? "a control character" : Concat({"\"", std::string_view(&c, 1), "\""});
      error = Concat({"The host name \"", hostName, "\" holds ", shown, ", which no host name can."});
      return false;
    }
  }
  return true;
}

// A zone ("%25eth0") names an interface of the machine that wrote the link
// and means nothing on another one: refused with the rest.
bool IsIPv6Literal(std::string_view text) {
  // With no "%" allowed, "fe80::1%25eth0" is refused before Qt would read its zone.
  if (text.find('%') != std::string_view::npos) return false;
  QHostAddress address;
  return address.setAddress(FromBytes(std::string(text))) &&
         address.protocol() == QAbstractSocket::IPv6Protocol;
}

// Splits HOST[:PORT] or [IPV6][:PORT]; PortText is null when no ":" follows the host.
bool SplitHostAndPort(std::string_view hostPort, std::string& host, std::string_view& portText, bool& hasPort,
                      std::string& error) {
  hasPort = false;
  if (hostPort.empty()) {
    error = "The join link names no host.";
    return false;
  }
  std::string_view rest;
  if (hostPort.front() == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      error = "The IPv6 address lacks its closing \"]\".";
      return false;
    }
    const std::string_view address = hostPort.substr(1, close - 1);
    if (!IsIPv6Literal(address)) {
      error = Concat({"\"", address, "\" in brackets is not an IPv6 address."});
      return false;
    }
    host = std::string(address);
    rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      error = Concat({"Only \":\" and a port may follow the IPv6 address, not \"", rest, "\"."});
      return false;
    }
  } else {
    const size_t colon = hostPort.find(':');
    // Two colons without brackets mean an unbracketed IPv6 address, which cannot be told apart
    // from a port.
    if (colon != std::string_view::npos && hostPort.find(':', colon + 1) != std::string_view::npos) {
      error = "An IPv6 address must stand in brackets, as in merovix://[::1]:9090.";
      return false;
    }
    // With no colon, substr takes the whole text; ":9090" leaves the name empty and is refused.
    const std::string_view name = hostPort.substr(0, colon);
    if (name.empty()) {
      error = "The join link names no host.";
      return false;
    }
    if (!CheckHostName(name, error)) return false;
    host = std::string(name);
    if (colon != std::string_view::npos) rest = hostPort.substr(colon);
  }
  if (!rest.empty()) {
    hasPort = true;
    // Rest still starts with ":", so "host:" sets HasPort with an empty PortText, and
    // ParseJoinLink reports the missing port.
    portText = rest.substr(1);
  }
  return true;
}

bool LinkLocal(const QHostAddress& address) {
  return address.isLinkLocal() || address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16);
}

bool Usable(const QHostAddress& address) {
  return !address.isNull() && !address.isLoopback() && !LinkLocal(address) && !address.isMulticast() &&
         !address.isBroadcast();
}

}  // namespace

bool ParsePortNumber(std::string_view text, int& port) {
  // The length check comes before the loop, so the sum never exceeds 99999 and cannot overflow.
  // "08080" reads as 8080, while "0", "65536", "+80" and " 80" are refused.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

bool ParseJoinLink(std::string_view text, TJoinLink& result, std::string& error) {
  const std::string trimmed = Trim(std::string(text));
  std::string_view link = trimmed;
  if (link.empty()) {
    error = "The join link is empty.";
    return false;
  }
  // Only the scheme is compared without regard to case; the nickname and host keep their case.
  if (link.size() < kScheme.size() || !SameTextIgnoringCase(link.substr(0, kScheme.size()), kScheme)) {
    error = "A join link begins with merovix://, as in merovix://alice@host:9090.";
    return false;
  }
  std::string_view authority = link.substr(kScheme.size());
  std::string fingerprint;
  if (const size_t query = authority.find("?fp="); query != std::string_view::npos) {
    fingerprint = NormalizeFingerprint(std::string(authority.substr(query + 4)));
    // The first 7 characters are not checked here. After them must come exactly 43 characters,
    // each a letter, a digit, "-" or "_".
    const bool wellFormed = fingerprint.size() == 7 + 43 &&
                            fingerprint.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 7) ==
                                std::string::npos;
    if (!wellFormed) {
      error = Concat({"The fingerprint \"", authority.substr(query + 4), "\" is not a SHA256: fingerprint."});
      return false;
    }
    authority = authority.substr(0, query);
  }
  // After the fingerprint is removed, only a single trailing "/" may remain. "host:9090/x" and
  // "host#a" are refused.
  const size_t end = authority.find_first_of("/?#");
  if (end != std::string_view::npos) {
    const std::string_view tail = authority.substr(end);
    if (tail != "/") {
      error = Concat({"The join link ends after the port; \"", tail, "\" does not belong to it."});
      return false;
    }
    authority = authority.substr(0, end);
  }

  TJoinLink parsed;
  parsed.Fingerprint = fingerprint;
  // The host can hold no "@": the last one ends the nickname.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    // Any colon before the "@" is read as a password separator, even one that was meant to be part
    // of the nickname.
    if (userInfo.find(':') != std::string_view::npos) {
      error = "A join link carries no password; type it into the connection dialog.";
      return false;
    }
    if (!DecodeUser(userInfo, parsed.User, error)) return false;
    authority = authority.substr(at + 1);
  }

  std::string_view portText;
  bool hasPort = false;
  if (!SplitHostAndPort(authority, parsed.Host, portText, hasPort, error)) return false;
  if (hasPort) {
    if (portText.empty()) {
      error = "The port is missing after \":\".";
      return false;
    }
    if (!ParsePortNumber(portText, parsed.Port)) {
      error = Concat({"The port \"", portText, "\" is not a number from 1 to 65535."});
      return false;
    }
  }
  result = std::move(parsed);
  return true;
}

std::string FormatJoinLink(const TJoinLink& link) {
  // Uppercase hex, so a space becomes "%20" and "ö" becomes "%C3%B6". These are the escapes that
  // DecodeUser reads back.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(kScheme);
  if (!link.User.empty()) {
    for (char c : link.User) {
      if (Unreserved(c)) {
        text += c;
      } else {
        const auto byte = static_cast<unsigned char>(c);
        text += '%';
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
      }
    }
    text += '@';
  }
  // Only an IPv6 address can contain ":" in Host, because SplitHostAndPort refuses a colon in a
  // name.
  const bool bracketed = link.Host.find(':') != std::string::npos;
  text += bracketed ? Concat({"[", link.Host, "]"}) : link.Host;
  text += ':';
  text += std::to_string(link.Port);
  // The fingerprint is appended as stored; ParseJoinLink finds it again at "?fp=" before it looks
  // at the host.
  if (!link.Fingerprint.empty()) text += "?fp=" + link.Fingerprint;
  return text;
}

std::string JoinLinkHost(const std::string& hostName, const std::vector<QHostAddress>& addresses) {
  const std::string name = Trim(hostName);
  // "localhost" and "localhost.localdomain" (in any letter case) name only the machine itself, so
  // a partner could not use them and the code falls through to the addresses.
  if (!name.empty() && !SameTextIgnoringCase(name, "localhost") &&
      !SameTextIgnoringCase(name, "localhost.localdomain"))
    return name;
  // One full pass over the addresses for each protocol, so any usable IPv4 address wins over an
  // IPv6 address that comes before it in the list.
  for (auto protocol : {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
    for (const QHostAddress& address : addresses) {
      if (address.protocol() == protocol && Usable(address)) {
        QHostAddress bare(address);
        // The scope is cleared so that toString writes no "%zone"; IsIPv6Literal would refuse it
        // when the link is read back.
        bare.setScopeId(QString());
        return ToBytes(bare.toString());
      }
    }
  }
  return "localhost";
}

std::string ThisMachineJoinLink(int port, const std::string& fingerprint) {
  std::vector<QHostAddress> addresses;
  const auto up = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    // Interfaces must be both up and running, and loopback interfaces are skipped. Every address
    // of the rest is passed on, and JoinLinkHost filters them.
    if ((interface.flags() & up) != up || (interface.flags() & QNetworkInterface::IsLoopBack)) continue;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) addresses.push_back(entry.ip());
  }
  return FormatJoinLink(
      {std::string(), JoinLinkHost(ToBytes(QHostInfo::localHostName()), addresses), port, fingerprint});
}

}  // namespace merovix
