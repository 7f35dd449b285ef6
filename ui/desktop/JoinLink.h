#pragma once
// Join links: "merovix://USER@HOST:PORT" names a share to join. The desktop
// entry hands them to the program (x-scheme-handler/merovix), a sharing
// window offers its own on the clipboard ("Copy Join Link").
//
//   merovix://alice@build-box:9090    nickname, host and port
//   merovix://build-box               no nickname; port 9090
//   merovix://bob@[fd00::7]:9191      an IPv6 address stands in brackets
//   merovix://j%C3%B6rg@host          the nickname is percent-encoded UTF-8
//
// A link never carries a password: "USER:PASSWORD@" is refused, so that a
// password is never pasted into a chat or kept in a shell's history.
#include <QHostAddress>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/MerovixClient.h"

namespace merovix {

struct TJoinLink {
  std::string User;         // the nickname, decoded (UTF-8); empty when the link has none
  std::string Host;         // a host name or an address; an IPv6 address without brackets
  int Port = kDefaultPort;  // 1 to 65535
  // "?fp=SHA256:...": the share's certificate fingerprint, normalized; the
  // link then asks for an encrypted connection checked against it.
  std::string Fingerprint = {};  // (a default, so that links made without it need not name it)
};

// A port as typed: decimal digits only, 1 to 65535.
bool ParsePortNumber(std::string_view text, int& port);

// Reads a link, ignoring spaces and line breaks around it (as pasted). The
// scheme's letter case does not matter; one "/" after the port is allowed.
// On failure returns false, leaves result as it was and sets error to one
// sentence that tells what is wrong ("The join link names no host.").
bool ParseJoinLink(std::string_view text, TJoinLink& result, std::string& error);

// The link's text, read back by ParseJoinLink as the same link: the nickname
// percent-encoded, an IPv6 address in brackets, the port always given.
std::string FormatJoinLink(const TJoinLink& link);

// The host a partner should connect to: HostName when it names this machine
// for others (not empty, not "localhost"), else the first usable address
// (IPv4 before IPv6; loopback and link-local addresses are skipped, the
// latter being valid only on one network segment), else "localhost".
std::string JoinLinkHost(const std::string& hostName, const std::vector<QHostAddress>& addresses);

// "merovix://HOST:PORT" of this machine (its host name, or the first usable
// address of an interface that is up), for sharing on Port.
std::string ThisMachineJoinLink(int port, const std::string& fingerprint = std::string());

}  // namespace merovix
