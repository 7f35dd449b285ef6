#pragma once
// Helpers of the robustness tests: run sizes scaled by MEROVIX_LONG, the
// resident memory of a process, and a generator of hostile protocol lines.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Guid.h"

namespace merovix::robust {

// MEROVIX_LONG=1 asks for the full-size runs; the default sizes keep the
// test command short.
inline bool LongRun() {
  const char* value = std::getenv("MEROVIX_LONG");
  return value && *value && std::string(value) != "0";
}
inline size_t Scaled(size_t full, size_t quick) { return LongRun() ? full : quick; }

// Freed memory sits in the sanitizer's quarantine for a long while, so
// resident-size figures mean nothing under AddressSanitizer.
inline constexpr bool kUnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Resident bytes of a process (this one by default), from /proc/<pid>/statm.
inline size_t ResidentBytes(const std::string& pid = "self") {
  std::ifstream statm("/proc/" + pid + "/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Every entry below the folder, by path relative to it: a file's bytes, or
// "<folder>".
inline std::map<std::string, std::string> FolderContents(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string().substr(root.size());
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      entries[path] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      entries[path] = "<folder>";
    }
  }
  return entries;
}

// The lines as the store writes them to a file with LF line ends.
inline std::string JoinLF(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Bytes handed out by malloc and not freed yet: unlike the resident size, it
// does not depend on how the allocator keeps freed memory.
inline size_t HeapInUse() { return mallinfo2().uordblks; }

inline double MiB(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Lines a hostile peer sends: random bytes, keyword soup, commands with
// missing or undecodable fields, ids that name nothing, subscriptions to
// random names, and publications on the group's and the document's events
// whose payloads no receiver can decode. None of them is a well-formed
// request that could change a document or the shared folder: every id is
// random, every delta text is broken, and nobody's password is known.
class HostileLines {
 public:
  HostileLines(uint32_t seed, std::string groupEvent, std::string documentEvent)
      : random_(seed), groupEvent_(std::move(groupEvent)), documentEvent_(std::move(documentEvent)) {}

  std::string Next() {
    switch (Pick(12)) {
      case 0:
      case 1:
        return RandomBytes(Pick(200));
      case 2:
        return Soup();
      case 3:
        return "SYNC:" + Soup();
      case 4:
        return BadSync();
      case 5:
        return BadLogin();
      case 6:
        // A delta for the open document that cannot be decoded.
        return (Pick(2) ? documentEvent_ : Lower(documentEvent_)) + ":" + BrokenBase64() +
               (Pick(2) ? ":" + RandomBase64(Pick(40)) : "");
      case 7:
        return groupEvent_ + ":" + BadNotice();
      case 8:
        return (Pick(2) ? "+" : "-") + Name();
      case 9:
        return Pick(50) == 0 ? RandomBase64(10000 + Pick(50000)) : RandomBase64(Pick(400));
      case 10:
        return Name() + ":" + RandomBytes(Pick(80));
      default:
        return std::string(Pick(5), ':') + Soup() + std::string(Pick(3), ' ') + "\"" + RandomBytes(Pick(20));
    }
  }

 private:
  size_t Pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // Any bytes but CR LF, which would end the line early.
  std::string RandomBytes(size_t n) {
    std::string s(n, '\0');
    for (char& c : s) {
      do c = static_cast<char>(Pick(256));
      while (c == '\n');
    }
    if (!s.empty() && s.back() == '\r') s.back() = 'x';
    return s;
  }
  std::string RandomBase64(size_t n) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::string s(n, 'A');
    for (char& c : s) c = kAlphabet[Pick(65)];
    return s;
  }
  // Never a valid Base64 text: a length that is not a multiple of 4, or a
  // character outside the alphabet.
  std::string BrokenBase64() {
    std::string s = RandomBase64(4 * Pick(60));
    if (Pick(2) || s.empty()) return s + RandomBase64(1 + Pick(3));
    s[Pick(s.size())] = "!*.-_~\x80\xff"[Pick(8)];
    return s;
  }
  std::string RandomID() { return GUIDToBase64(NewGUID()); }
  std::string Name() {
    switch (Pick(6)) {
      case 0:
        return groupEvent_;
      case 1:
        return documentEvent_;
      case 2:
        return "SYNC";
      case 3:
        return GUIDToString(NewGUID());
      default:
        return RandomBase64(1 + Pick(30));
    }
  }
  std::string Soup() {
    static const char* const kWords[] = {"SYNC",   "LOGIN",    "FOLDERS", "DOCUMENTS",  "REFRESH", "CREATE",
                                         "RENAME", "DELETE",   "COMMIT",  "DISCONNECT", "READY",   "DATA",
                                         "CHAT",   "SESSION",  "ERR",     "START",      "END",     "FOLDER",
                                         "DOCUMENT", "SHUTDOWN-", "\"",   "",           "=",       "+"};
    static const char* const kSeparators[] = {":", " ", "::", "\t", ": ", "\x01"};
    std::string s;
    const size_t n = Pick(8);
    for (size_t i = 0; i < n; ++i) {
      if (i) s += kSeparators[Pick(6)];
      switch (Pick(4)) {
        case 0:
          s += RandomID();
          break;
        case 1:
          s += BrokenBase64();
          break;
        default:
          s += kWords[Pick(24)];
      }
    }
    return s;
  }
  // Folder and document commands with missing fields, broken fields, or ids
  // that name nothing the share holds.
  std::string BadSync() {
    const std::string id = Pick(3) ? RandomID() : BrokenBase64();
    switch (Pick(9)) {
      case 0:
        return "SYNC:FOLDERS:REFRESH:" + id;
      case 1:
        return "SYNC:DOCUMENTS:REFRESH:" + id + ":" + id + ":" + RandomID();
      case 2:
        return "SYNC:DOCUMENTS:CREATE:" + id + ":" + (Pick(2) ? Base64Encode("evil.txt") : BrokenBase64());
      case 3:
        return "SYNC:DOCUMENTS:RENAME:" + id + ":" + (Pick(2) ? Base64Encode("../../x") : BrokenBase64());
      case 4:
        return "SYNC:DOCUMENTS:DELETE:" + id;
      case 5:
        return "SYNC:COMMIT:" + id;
      case 6:
        return "SYNC:DISCONNECT:" + id;
      case 7:
        return "SYNC:READY:" + id + ":" + RandomID();
      default:
        return std::string("SYNC:") + (Pick(2) ? "DOCUMENTS" : "FOLDERS") + (Pick(2) ? ":" : "");
    }
  }
  std::string BadLogin() {
    static const char* const kUsers[] = {"alice", "bob", "carol", "nobody", "", "\"alice"};
    std::string s = "LOGIN";
    const size_t fields = Pick(6);
    for (size_t i = 0; i < fields; ++i) {
      s += ":";
      s += i == 1 ? std::string(kUsers[Pick(6)]) : (Pick(2) ? RandomBase64(24) : BrokenBase64());
    }
    return s;
  }
  // Group notices as peers would send them, with fields missing or broken.
  std::string BadNotice() {
    static const char* const kKinds[] = {"CHAT", "CHATTYPING", "CHATSTOPPED", "UNKNOWN", ""};
    std::string s = kKinds[Pick(5)];
    if (Pick(3)) s += ":" + std::string(Pick(2) ? "mallory" : "") + (Pick(2) ? ":" + BrokenBase64() : "");
    return s;
  }
  static std::string Lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }

  std::mt19937 random_;
  std::string groupEvent_;
  std::string documentEvent_;
};

}  // namespace merovix::robust
