/*
 * Turns a TMXDelta into its text form and back. Encoding copies each fixed-size field byte for
 * byte into Base64, joins the ids, kinds, index, timestamp and the two Base64 texts into one
 * record, and encodes that record again. Decoding goes through TMXDeltaReader, which undoes the
 * outer layer into a kept buffer and cuts it with TakeLeft and TakeToColon. It assigns the delta
 * only after every part has decoded, so a failure leaves the delta as it was. It also keeps each
 * id's last text and reuses that id's decoded value when the next record repeats the text.
 */
#include "collab/Delta.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace merovix {

namespace {

// Base64 of N little-endian bytes of Value.
template <class T>
std::string ToBase64(T Value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &Value, sizeof(T));  // the platform is little-endian
  return Base64Encode(std::string_view(bytes, sizeof(T)));
}

template <class T>
T FromBase64(std::string_view Text) {
  // Zeroed so that bytes a short field does not supply stay zero; an int field that yields only
  // two bytes reads below 65536.
  uint8_t bytes[sizeof(T)] = {};
  Base64DecodeFront(Text, bytes, sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Counts years from March so that February and its leap day end the year; for 1970-01-01,
  // y=1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

std::string ByteToBase64(uint8_t Value) { return ToBase64(Value); }
std::string IntToBase64(int32_t Value) { return ToBase64(Value); }
std::string DoubleToBase64(double Value) { return ToBase64(Value); }
uint8_t Base64ToByte(std::string_view Text) { return FromBase64<uint8_t>(Text); }
int32_t Base64ToInt(std::string_view Text) { return FromBase64<int32_t>(Text); }
double Base64ToDouble(std::string_view Text) { return FromBase64<double>(Text); }

// Clamped so that a cut longer than the text takes all of it instead of letting substr and erase
// run past the end.
std::string CutLeft(std::string& Text, size_t N) {
  if (N > Text.size()) N = Text.size();
  std::string head = Text.substr(0, N);
  Text.erase(0, N);
  return head;
}

std::string CutToSeparator(std::string& Text, std::string_view Separator) {
  // An empty separator counts as absent, so the whole text comes back instead of an empty head
  // that leaves Text unchanged.
  size_t at = Separator.empty() ? std::string::npos : Text.find(Separator);
  if (at == std::string::npos) {
    std::string all = std::move(Text);
    // A moved-from string has an unspecified state; clearing keeps the promise that Text ends
    // empty.
    Text.clear();
    return all;
  }
  std::string head = Text.substr(0, at);
  Text.erase(0, at + Separator.size());
  return head;
}

namespace {
double NowAsDateTimeIn(bool utc) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  if (utc)
    gmtime_r(&secs, &local);
  else
    localtime_r(&secs, &local);
  // Only the sub-second part is added, since the seconds come from the broken-down time; a
  // negative remainder before the epoch is treated as zero below.
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  // Subtracting 1899-12-30 (25569 days before 1970-01-01) moves the origin, so 1970-01-01 at noon
  // gives 25569.5.
  const long days = DaysFromCivil(local.tm_year + 1900L, static_cast<unsigned>(local.tm_mon + 1),
                                  static_cast<unsigned>(local.tm_mday)) -
                    DaysFromCivil(1899, 12, 30);
  // Built from the tm fields, not from secs, so the local offset applies when utc is false.
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + (micros < 0 ? 0 : micros) / 1e6;
  return static_cast<double>(days) + seconds / 86400.0;
}
}  // namespace

double NowAsDateTime() { return NowAsDateTimeIn(false); }
double NowAsUTCDateTime() { return NowAsDateTimeIn(true); }

void TMXDelta::Reset() { *this = TMXDelta(); }

std::string TMXDelta::Encode() const {
  std::string out;
  EncodeTo(out);
  return out;
}

void TMXDelta::EncodeHeadTo(std::string& Out) const {
  Out += GUIDToBase64(DeltaID);
  Out += GUIDToBase64(DocumentID);
  Out += GUIDToBase64(UserID);
  Out += GUIDToBase64(LineID);
  Out += GUIDToBase64(PrevLineID);
  Out += ByteToBase64(Kind);
  Out += ':';
  Out += ByteToBase64(OldType);
  Out += ':';
  Out += ByteToBase64(NewType);
  Out += ':';
  Out += IntToBase64(Index);
  Out += ':';
  Out += DoubleToBase64(Timestamp);
  Out += ':';
}

void TMXDelta::EncodeTo(std::string& Out) const {
  std::string inner;
  // Room for the head plus the texts grown by Base64's 4/3, with a few bytes for padding and the
  // colon.
  inner.reserve(kEncodedHeadSize + (Text.size() + Note.size()) * 4 / 3 + 8);
  EncodeHeadTo(inner);
  inner += Base64Encode(Text);
  inner += ':';
  inner += Base64Encode(Note);
  Out += Base64Encode(inner);
}

namespace {

// CutLeft and CutToSeparator over a view of the decoded text, without
// moving the rest of it on every cut.
std::string_view TakeLeft(std::string_view& Rest, size_t N) {
  // substr clamps, so a short record yields a short or empty part rather than throwing; missing
  // fields then decode from empty text.
  std::string_view head = Rest.substr(0, N);
  Rest.remove_prefix(head.size());
  return head;
}

std::string_view TakeToColon(std::string_view& Rest) {
  size_t at = Rest.find(':');
  if (at == std::string_view::npos) {
    std::string_view all = Rest;
    Rest = {};
    return all;
  }
  std::string_view head = Rest.substr(0, at);
  Rest.remove_prefix(at + 1);
  return head;
}

}  // namespace

void TMXDelta::Decode(std::string_view Encoded) { TMXDeltaReader().Decode(Encoded, *this); }

void TMXDeltaReader::Decode(std::string_view Encoded, TMXDelta& Delta) {
  try {
    DecodeFields(Encoded, Delta);
  } catch (const EBase64Error&) {
    // Rethrown as the derived type, so callers catching either EBase64Error or EDeltaFormatError
    // see it.
    throw EDeltaFormatError();
  }
}

bool TMXDeltaReader::TIdMemo::Holds(std::string_view Text) const {
  return Set && Text.size() == sizeof this->Text && std::memcmp(this->Text, Text.data(), sizeof this->Text) == 0;
}

TGUID TMXDeltaReader::Id(std::string_view Text, TIdMemo& Memo) {
  if (Memo.Holds(Text)) return Memo.Id;
  const TGUID id = Base64ToGUID(Text);
  // Only full 24-character texts are remembered; a truncated id is decoded each time and leaves
  // the memo as it was.
  if (Text.size() != sizeof Memo.Text) return id;
  std::memcpy(Memo.Text, Text.data(), sizeof Memo.Text);
  Memo.Id = id;
  Memo.Set = true;
  return id;
}

void TMXDeltaReader::DecodeFields(std::string_view Encoded, TMXDelta& Delta) {
  // record_ persists across calls so its capacity is reused for each record in a run.
  Base64DecodeTo(Encoded, record_);
  std::string_view rest(record_);
  const TGUID deltaID = Id(TakeLeft(rest, 24), delta_);
  const TGUID documentID = Id(TakeLeft(rest, 24), document_);
  const TGUID userID = Id(TakeLeft(rest, 24), user_);
  // In a snapshot a line's predecessor is the line of the record before.
  const TIdMemo lineBefore = line_;
  const TGUID lineID = Id(TakeLeft(rest, 24), line_);
  const std::string_view previousText = TakeLeft(rest, 24);
  const TGUID prevLineID = lineBefore.Holds(previousText) ? lineBefore.Id : Id(previousText, previous_);
  const uint8_t kind = Base64ToByte(TakeToColon(rest));
  const auto oldType = static_cast<TMerovixLockType>(Base64ToByte(TakeToColon(rest)));
  const auto newType = static_cast<TMerovixLockType>(Base64ToByte(TakeToColon(rest)));
  const int32_t index = Base64ToInt(TakeToColon(rest));
  const double timestamp = Base64ToDouble(TakeToColon(rest));
  Base64DecodeTo(TakeToColon(rest), text_);
  Base64DecodeTo(rest, note_);
  // Fields change only when the whole text decoded. The delta's old texts
  // give their room to the next one.
  Delta.Kind = kind;
  Delta.DeltaID = deltaID;
  Delta.DocumentID = documentID;
  Delta.UserID = userID;
  Delta.LineID = lineID;
  Delta.PrevLineID = prevLineID;
  Delta.OldType = oldType;
  Delta.NewType = newType;
  Delta.Index = index;
  Delta.Timestamp = timestamp;
  Delta.Text.swap(text_);
  Delta.Note.swap(note_);
}

}  // namespace merovix
