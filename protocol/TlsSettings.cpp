/*
 * Puts a fingerprint that the user typed or pasted into the single form that fingerprints are
 * compared in.
 */
#include "protocol/TlsSettings.h"

#include <string_view>

namespace merovix {

// Example: " sha256:ab+/= " becomes "SHA256:ab-_". Text that is empty after trimming gives an
// empty string, not a bare prefix.
std::string NormalizeFingerprint(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '=')) rest.remove_suffix(1);
  constexpr std::string_view kPrefix = "SHA256:";
  if (rest.size() >= kPrefix.size()) {
    bool prefixed = true;
    for (size_t i = 0; i < kPrefix.size(); ++i)
      if ((rest[i] | 0x20) != (kPrefix[i] | 0x20)) prefixed = false;
    if (prefixed) rest.remove_prefix(kPrefix.size());
  }
  std::string digest(rest);
  for (char& c : digest) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return digest.empty() ? std::string() : "SHA256:" + digest;
}

}  // namespace merovix
