#pragma once
// The sharer's own certificate: self-signed (ECDSA P-256), made on the
// first encrypted share and kept beside the accounts, so that the
// fingerprint peers remember stays the same from one share to the next.
#include <stdexcept>
#include <string>

#include "protocol/TlsSettings.h"

namespace merovix {

class ETlsIdentityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kTlsCertificateFile = "tls-certificate.pem";
inline constexpr const char* kTlsKeyFile = "tls-key.pem";  // mode 0600

// Reads the certificate and key kept in folder, or makes both when either is
// missing. Throws ETlsIdentityError when they cannot be read, made or
// written, or when the key does not belong to the certificate.
TTlsIdentity LoadOrCreateTlsIdentity(const std::string& folder);

// "SHA256:" and the SHA-256 digest of the certificate's DER form, in unpadded
// URL-safe Base64. Throws ETlsIdentityError when the PEM holds no certificate.
std::string TlsFingerprint(const std::string& certificatePem);

}  // namespace merovix
