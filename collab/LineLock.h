#pragma once
// The lock record every line of an open document carries, and its state.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Guid.h"

namespace merovix {

enum TMerovixLockType : uint8_t {
  qlNone = 0,         // free line; nobody holds it
  qlHighlighted = 1,  // highlighted for all partners
  qlLocked = 2,       // locked by the user in OwnerID; only that user types in it
  qlAnnotated = 3,    // carries the note in Note
};

// A line's note. Most lines never carry one, so a note costs one pointer
// until it holds text; it reads as the std::string it holds.
class TNote {
 public:
  TNote() = default;
  TNote(const std::string& text) { Set(text); }  // NOLINT: a note is made from its text
  TNote(const char* text) { Set(text); }         // NOLINT
  TNote(const TNote& other) { Set(other.Text()); }
  TNote(TNote&&) noexcept = default;
  TNote& operator=(const TNote& other) {
    if (this != &other) Set(other.Text());
    return *this;
  }
  TNote& operator=(TNote&&) noexcept = default;
  TNote& operator=(const std::string& text) {
    Set(text);
    return *this;
  }
  TNote& operator=(const char* text) {
    Set(text);
    return *this;
  }
  ~TNote() = default;

  const std::string& Text() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return Text(); }  // NOLINT: reads as its text
  size_t size() const { return text_ ? text_->size() : 0; }
  bool empty() const { return !text_; }
  void clear() { text_.reset(); }

  friend bool operator==(const TNote& a, const TNote& b) { return a.Text() == b.Text(); }
  friend bool operator==(const TNote& a, const std::string& b) { return a.Text() == b; }
  friend bool operator==(const TNote& a, const char* b) { return a.Text() == b; }
  friend std::string operator+(const std::string& a, const TNote& b) { return a + b.Text(); }
  friend std::string operator+(const char* a, const TNote& b) { return a + b.Text(); }
  friend std::string operator+(const TNote& a, const std::string& b) { return a.Text() + b; }
  friend std::string operator+(const TNote& a, const char* b) { return a.Text() + b; }

 private:
  void Set(const std::string& text) {
    if (text.empty())
      text_.reset();
    else if (text_)
      *text_ = text;
    else
      text_ = std::make_unique<std::string>(text);
  }
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<std::string> text_;
};

struct TMerovixLineLock {
  TGUID LineID;                      // permanent identity of the line
  TGUID OwnerID;                     // the locking (or last acting) user; null when nobody
  TMerovixLockType LockType = qlNone;
  TNote Note;                        // the note of an annotated line
};

// Identifiers are equal when all 16 bytes are.
inline bool SameGUID(const TGUID& a, const TGUID& b) { return a == b; }

// Whether the user UserID holds the line: it is locked, by that user.
inline bool HeldBy(const TMerovixLineLock& Lock, const TGUID& UserID) {
  return Lock.LockType == qlLocked && SameGUID(Lock.OwnerID, UserID);
}
// A row without a line (nullptr) is held by nobody.
inline bool HeldBy(const TMerovixLineLock* Lock, const TGUID& UserID) { return Lock && HeldBy(*Lock, UserID); }

}  // namespace merovix
