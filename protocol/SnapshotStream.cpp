/*
 * Produces the snapshot body a slice at a time. Next first takes as many consecutive short lines
 * as fit, rendering each record whole. Otherwise it writes one long line in pieces through three
 * nested Base64 encoders: field inside record inside body. The place attached to the document in
 * the constructor keeps the walk consistent while lines change. Head parts shared by every record
 * are encoded once, and the owner and previous ids are re-encoded only when they change.
 */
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
  // Attaching lets the document move place_ when a line is inserted or deleted before it; the
  // destructor detaches it again.
  document_.Attach(place_);
  AppendGUIDBase64(TGUID(), front_);
  AppendGUIDBase64(document_.DocumentID, front_);
  kinds_ = ByteToBase64(mxSnapshotLine);
  kinds_ += ':';
  kinds_ += ByteToBase64(qlNone);
  kinds_ += ':';
  stamp_ = DoubleToBase64(timestamp_);
  stamp_ += ':';
  AppendGUIDBase64(owner_, ownerText_);
  AppendGUIDBase64(previous_, previousText_);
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
  text_ = document_.TextAt(index);
  note_ = lock->Note;
  scratch_.clear();
  AppendHead(*lock, scratch_);
  previous_ = lock->LineID;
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

void TSnapshotStream::AppendHead(const TMerovixLineLock& lock, std::string& inner) {
  inner += front_;
  if (!(lock.OwnerID == owner_)) {
    owner_ = lock.OwnerID;
    ownerText_.clear();
    AppendGUIDBase64(owner_, ownerText_);
  }
  inner += ownerText_;
  const size_t line = inner.size();
  AppendGUIDBase64(lock.LineID, inner);
  inner += previousText_;
  // The 24 characters starting where this line's id was appended become the next record's previous
  // id, so each id is encoded only once.
  previousText_.assign(inner, line, 24);
  inner += kinds_;
  inner += ByteToBase64(lock.LockType);
  inner += ':';
  inner += IntToBase64(taken_);
  inner += ':';
  inner += stamp_;
}

void TSnapshotStream::TakeShortLines(std::string& out, size_t target) {
  batch_.clear();
  // The batch grows to about what is still wanted: its encoding is 4/3 of it.
  while (place_.Next < document_.Count() && out.size() + batch_.size() / 3 * 4 < target) {
    const TMerovixLineLock& lock = *document_.LockAt(place_.Next);
    const std::string& text = document_.TextAt(place_.Next);
    // A line whose text and note together exceed kPiece ends the batch and is left for StartLine.
    if (text.size() + lock.Note.size() > kPiece) break;
    ++place_.Next;
    inner_.clear();
    AppendHead(lock, inner_);
    Base64EncodeTo(text, inner_);
    inner_ += ':';
    Base64EncodeTo(lock.Note.Text(), inner_);
    Base64EncodeTo(inner_, batch_);
    batch_ += "\r\n";
    previous_ = lock.LineID;
    ++taken_;
  }
  body_.Append(batch_, out);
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
      const int before = place_.Next;
      TakeShortLines(out, target);
      if (place_.Next != before) continue;
      // No short line was taken, so the next line is long. Its text and note are copied, and its
      // head goes out now; the pieces follow on later turns, possibly in later calls.
      StartLine();
      Record(scratch_, out);
      continue;
    }
    // One piece of the text or the note; at its end the field's last group,
    // then the separator before the note, or the end of the record.
    const bool inText = stage_ == EStage::Text;
    const std::string& field = inText ? text_ : note_;
    // Example: a 100000-byte text goes out as 49152, 49152 and 1696 bytes. An empty note gives one
    // empty piece that finishes at once.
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
