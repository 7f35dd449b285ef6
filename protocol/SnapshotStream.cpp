#include "protocol/SnapshotStream.h"

#include <algorithm>

namespace merovix {

namespace {

// Bytes of a line's text or note encoded in one step: a long line is
// written in pieces like a long document.
constexpr size_t kPiece = 48 * 1024;

}  // namespace

TSnapshotStream::TSnapshotStream(TLiveManager& document, const TGUID& reader)
    : document_(document), timestamp_(NowAsUTCDateTime()) {
  place_.Reader = reader;
  document_.Attach(place_);
}

TSnapshotStream::~TSnapshotStream() { document_.Detach(place_); }

void TSnapshotStream::Record(std::string_view inner, std::string& out) {
  scratch2_.clear();
  record_.Append(inner, scratch2_);
  body_.Append(scratch2_, out);
}

void TSnapshotStream::StartLine() {
  const int index = place_.Next++;
  const TMerovixLineLock* lock = document_.LockAt(index);
  TMXDelta head;
  head.Kind = mxSnapshotLine;
  head.DocumentID = document_.DocumentID;
  head.UserID = lock->OwnerID;
  head.LineID = lock->LineID;
  head.PrevLineID = previous_;
  head.NewType = lock->LockType;
  head.Index = taken_;
  head.Timestamp = timestamp_;
  text_ = document_.TextAt(index);
  note_ = lock->Note;
  previous_ = lock->LineID;
  scratch_.clear();
  head.EncodeHeadTo(scratch_);
  stage_ = EStage::Text;
  offset_ = 0;
}

void TSnapshotStream::EndLine(std::string& out) {
  scratch2_.clear();
  record_.Finish(scratch2_);
  scratch2_ += "\r\n";
  body_.Append(scratch2_, out);
  ++taken_;
  stage_ = EStage::None;
  std::string().swap(text_);
  std::string().swap(note_);
}

bool TSnapshotStream::Next(std::string& out, size_t bytes) {
  const size_t target = out.size() + bytes;
  while (!done_ && out.size() < target) {
    if (stage_ == EStage::None) {
      if (place_.Next >= document_.Count()) {
        body_.Finish(out);
        done_ = true;
        break;
      }
      StartLine();
      Record(scratch_, out);
      continue;
    }
    // One piece of the text or the note; at its end the field's last group,
    // then the separator before the note, or the end of the record.
    const bool inText = stage_ == EStage::Text;
    const std::string& field = inText ? text_ : note_;
    const size_t piece = std::min(kPiece, field.size() - offset_);
    scratch_.clear();
    field_.Append(std::string_view(field).substr(offset_, piece), scratch_);
    offset_ += piece;
    const bool fieldDone = offset_ == field.size();
    if (fieldDone) field_.Finish(scratch_);
    if (fieldDone && inText) scratch_ += ':';
    Record(scratch_, out);
    if (!fieldDone) continue;
    if (inText) {
      stage_ = EStage::Note;
      offset_ = 0;
    } else {
      EndLine(out);
    }
  }
  return done_;
}

}  // namespace merovix
