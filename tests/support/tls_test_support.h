#pragma once
// One certificate for a whole test run (making a key takes a moment), and the
// transport settings the TLS tests combine from it.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "protocol/TlsIdentity.h"
#include "protocol/TlsSettings.h"

namespace merovix::test {

inline const TTlsIdentity& TestTlsIdentity() {
  static const TTlsIdentity identity = [] {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("merovix-tls-test-" + std::to_string(::getpid()));
    TTlsIdentity made = LoadOrCreateTlsIdentity(folder.string());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return made;
  }();
  return identity;
}

// A transport that shares with TLS in the given mode and, when encrypt is
// set, connects with TLS too.
inline TTlsSettings TestTls(TTlsServerMode mode, bool encrypt, TTlsTrust trust = {}) {
  TTlsSettings settings;
  settings.Server.Mode = mode;
  if (mode != TTlsServerMode::Off) settings.Server.Identity = TestTlsIdentity();
  settings.Client.Enabled = encrypt;
  settings.Client.Trust = std::move(trust);
  return settings;
}

}  // namespace merovix::test
