#pragma once
// A delta: one change of one line of an open document, and its text form
// (one Base64 field of a protocol line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "collab/LineLock.h"
#include "core/Base64.h"
#include "core/Guid.h"

namespace merovix {

// Delta kinds.
inline constexpr uint8_t mxSnapshotLine = 1;
inline constexpr uint8_t mxInsert = 2;
inline constexpr uint8_t mxChange = 3;
inline constexpr uint8_t mxDelete = 4;

// A delta text that is not Base64 of valid lengths. It is an EBase64Error
// (and so a std::runtime_error) with the decoder's message "Base64:
// Incorrect string format"; receivers drop the line that carried it.
class EDeltaFormatError : public EBase64Error {};

class TMXDelta {
 public:
  uint8_t Kind = 0;  // mxSnapshotLine .. mxDelete
  TGUID DeltaID;
  TGUID DocumentID;
  TGUID UserID;
  TGUID LineID;
  TGUID PrevLineID;
  TMerovixLockType OldType = qlNone;
  TMerovixLockType NewType = qlNone;
  int32_t Index = 0;
  std::string Text;
  std::string Note;
  double Timestamp = 0.0;  // local date-time: days since 30 Dec 1899, time as fraction

  // Every field back to its initial value.
  void Reset();
  std::string Encode() const;
  // Appends the text form to Out (no separator).
  void EncodeTo(std::string& Out) const;
  // The text form is Base64 of: this head (the ids, kinds, index and
  // timestamp, each field's end marked), Base64 of Text, ':', Base64 of
  // Note. Appends the head, for writers that encode a long text in pieces.
  void EncodeHeadTo(std::string& Out) const;
  static constexpr size_t kEncodedHeadSize = 5 * 24 + 4 + 1 + 4 + 1 + 4 + 1 + 8 + 1 + 12 + 1;
  // Sets every field from a text form. Throws EDeltaFormatError when the
  // text or one of its parts is not Base64 of a valid length, and then
  // changes no field. Parts missing from a short text come out at their
  // initial values.
  void Decode(std::string_view Text);
};

// Decodes delta texts one after another, exactly as TMXDelta::Decode does
// each, with less work for a run of them such as a document's snapshot: the
// decoded text goes into room kept from the delta before, and an id written
// as the delta before wrote it (the document's, the owner's, the line before
// this one) is not decoded again.
class TMXDeltaReader {
 public:
  // As Delta.Decode(Text).
  void Decode(std::string_view Text, TMXDelta& Delta);

 private:
  // An id's text and the id it decoded to.
  struct TIdMemo {
    char Text[24];
    TGUID Id;
    bool Set = false;
    bool Holds(std::string_view Text) const;
  };
  static TGUID Id(std::string_view Text, TIdMemo& Memo);
  void DecodeFields(std::string_view Text, TMXDelta& Delta);

  std::string record_, text_, note_;
  TIdMemo delta_, document_, user_, line_, previous_;
};

// The delta field codecs. GUIDToBase64 and Base64ToGUID are core/Base64.h's.
std::string ByteToBase64(uint8_t Value);     // 4 characters ending "=="
std::string IntToBase64(int32_t Value);      // 4 bytes little-endian, 8 characters
std::string DoubleToBase64(double Value);    // 8 bytes IEEE 754 little-endian, 12 characters
// Read the first 1, 4 or 8 decoded bytes; bytes missing from a short field
// count as zero. Throw EBase64Error as Base64Decode does.
uint8_t Base64ToByte(std::string_view Text);
int32_t Base64ToInt(std::string_view Text);
double Base64ToDouble(std::string_view Text);

// Removes the first N characters of Text (all of it when shorter) and returns them.
std::string CutLeft(std::string& Text, size_t N);
// Returns the characters before the first Separator and removes them and the
// separator from Text; without a separator, returns all of Text and empties it.
std::string CutToSeparator(std::string& Text, std::string_view Separator);

// The current local date-time as days since 30 December 1899, the time of day as fraction.
double NowAsDateTime();
// The same in UTC: what the server stamps its own deltas with, so that they
// tell nobody the sharing machine's time zone.
double NowAsUTCDateTime();

}  // namespace merovix
