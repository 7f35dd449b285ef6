#pragma once
// What the transport needs to speak TLS: the sharer's certificate and key,
// whether plain peers are still welcome, and how a joining side decides to
// trust the certificate it is shown. No certificate authority is involved:
// a certificate is trusted by its SHA-256 fingerprint ("SHA256:" and the
// digest of its DER form in unpadded URL-safe Base64, 43 characters).
#include <cstdint>
#include <functional>
#include <string>

namespace merovix {

// A certificate and its private key, both PEM text.
struct TTlsIdentity {
  std::string CertificatePem;
  std::string KeyPem;
  bool Empty() const { return CertificatePem.empty() || KeyPem.empty(); }
};

enum class TTlsServerMode {
  Off,      // plain TCP only, as always
  Accept,   // TLS and plain peers on the same port, told apart by their first bytes
  Require,  // TLS peers only; a plain peer is told why and closed
};

struct TTlsServerSettings {
  TTlsServerMode Mode = TTlsServerMode::Off;
  TTlsIdentity Identity;
  // The server speaks first, so it has to wait for a possible TLS
  // ClientHello before it may greet a plain peer. A TLS client sends it at
  // once after connecting; a plain one sends nothing until greeted.
  int SniffMs = 250;
};

// The decision on a certificate the server presented: an empty text trusts
// it, anything else refuses the connection and says why. It may ask the user
// (and run the event loop meanwhile).
using TTlsTrust = std::function<std::string(const std::string& host, uint16_t port, const std::string& fingerprint)>;

struct TTlsClientSettings {
  bool Enabled = false;
  // Unset: every certificate is trusted (the connection is still encrypted).
  TTlsTrust Trust;
};

struct TTlsSettings {
  TTlsServerSettings Server;
  TTlsClientSettings Client;
};

// The first byte of a TLS record carrying a handshake message (ClientHello).
inline constexpr unsigned char kTlsHandshakeRecord = 0x16;

// Fingerprints compared as the user may have typed or pasted them: the
// "SHA256:" prefix is optional and standard Base64 ("+", "/", "=") matches its
// URL-safe form.
std::string NormalizeFingerprint(const std::string& text);

}  // namespace merovix
