/*
 * Turns edits that change the line count into line changes. BeforeInsert and BeforeDelete note the
 * edit's line, whether it starts (or, for a delete, ends) at a line start, and the line count
 * before. The next note, Close or Take compares that count with the count after and queues an
 * InsertedLines or DeletedLines entry. Take hands over the queue and leaves it empty.
 */
#include "ui/editor/LineEditRecorder.h"

namespace merovix {

namespace {
bool IsLineBreak(char Character) { return Character == '\n' || Character == '\r'; }
}  // namespace

TLineEditRecorder::TOpenChange TLineEditRecorder::Open(bool Insert, long Position, long Length) {
  // A pending change is judged only once the next one begins, so the earlier one is closed first.
  Close();
  TOpenChange change;
  change.Insert = Insert;
  change.Position = Position;
  change.Length = Length;
  change.Line = document_.LineOf(Position);
  change.StartsAtLineStart = document_.LineStart(change.Line) == Position;
  change.LinesBefore = document_.LineCount();
  return change;
}

void TLineEditRecorder::BeforeInsert(long Position, long Length) { open_ = Open(true, Position, Length); }

void TLineEditRecorder::BeforeDelete(long Position, long Length) {
  TOpenChange change = Open(false, Position, Length);
  const long end = Position + Length;
  change.EndsAtLineStart = document_.LineStart(document_.LineOf(end)) == end;
  open_ = change;
}

void TLineEditRecorder::Close() {
  if (!open_) return;
  const TOpenChange change = *open_;
  open_.reset();
  const int linesAfter = document_.LineCount();
  if (change.Insert) {
    const int added = linesAfter - change.LinesBefore;
    // An edit that stays within lines records nothing.
    if (added <= 0) return;
    // The text just inserted is still in place: nothing changed since.
    const long last = change.Position + change.Length - 1;
    const bool endsWithBreak = change.Length > 0 && IsLineBreak(document_.CharAt(last));
    changes_.push_back(InsertedLines(change.Line, change.StartsAtLineStart, endsWithBreak, added));
  } else {
    const int removed = change.LinesBefore - linesAfter;
    if (removed <= 0) return;
    changes_.push_back(DeletedLines(change.Line, change.StartsAtLineStart, change.EndsAtLineStart, removed));
  }
}

std::vector<TLineChange> TLineEditRecorder::Take() {
  // Closing first makes the pending change part of what is taken.
  Close();
  std::vector<TLineChange> taken;
  taken.swap(changes_);
  return taken;
}

}  // namespace merovix
