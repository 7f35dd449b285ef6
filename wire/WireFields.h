#pragma once
// Splitting a protocol line into fields, and reading the fields of a received
// line. Both directions use the same rules:
//  1. leading characters 1..32 are skipped;
//  2. a field starting with '"' runs to the closing quote, "" standing for ";
//  3. any other field ends before the next ':' or character below 33;
//  4. after a field, characters 1..32 are skipped, then a ':' is consumed with
//     the characters 1..32 after it; a ':' ending the line adds an empty last
//     field and "::" gives an empty field between;
//  5. a NUL byte ends the line, as the receiver reads lines as C strings.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"

namespace merovix {

std::vector<std::string> SplitFields(std::string_view line);

// Where each field of a line lies in the line itself: SplitFields without a
// string per field, for the lines read in bulk. A quoted field is unquoted
// where it stands (its text is never longer than its quoted form), so the
// line is changed; the offsets stay valid wherever the line is moved.
struct TFieldSpan {
  size_t Start = 0;
  size_t Size = 0;
};
void SplitFieldsInPlace(std::string& line, std::vector<TFieldSpan>& fields);

// How far an unquoted field at the start of text runs: to the first NUL,
// byte 1..32 or ':', or to the end.
size_t UnquotedFieldLength(std::string_view text);

// A received line lacks a field that its kind needs, or a field is not in
// the form its kind needs (an id or a text that is not Base64, an event name
// that is not a braced GUID). The rest of that line is abandoned.
class EWireFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A received line split into its fields, read by position. Every reader of
// received lines goes through it, so a short or malformed line fails the
// same way on both sides: with EWireFormatError.
class TWireFields {
 public:
  explicit TWireFields(std::string_view line);

  size_t Count() const { return fields_.size(); }
  bool Has(size_t index) const { return index < fields_.size(); }
  // The field as it arrived (unquoted); valid while this object lives.
  std::string_view Text(size_t index) const;
  // The field's Base64 text, decoded.
  std::string Decoded(size_t index) const;
  // The field read as a braced GUID (the name of a group's or a document's
  // event), in either letter case.
  TGUID EventID(size_t index) const;

 private:
  // One copy of the line, and where its fields lie: no string per field.
  std::string line_;
  std::vector<TFieldSpan> fields_;
};

// Base64 text decoded, failing with EWireFormatError.
std::string DecodeField(std::string_view text);

}  // namespace merovix
