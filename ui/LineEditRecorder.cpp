/*
 * Keeps Scintilla's before-change notifications as an open change and, when it closes, turns the
 * change in the document's line count into a TLineChange placed by the header's rules.
 */
#include "ui/LineEditRecorder.h"

#include <Qsci/qsciscintillabase.h>

namespace merovix {

namespace {
using Sci = QsciScintillaBase;

bool IsLineBreak(long Character) { return Character == '\n' || Character == '\r'; }
}  // namespace

long TLineEditRecorder::Send(unsigned Message, unsigned long WParam, long LParam) const {
  return editor_.SendScintilla(Message, WParam, LParam);
}

TLineEditRecorder::TOpenChange TLineEditRecorder::Open(bool Insert, long Position, long Length) {
  // The previous change is closed first, while the line count still reflects only that change.
  Close();
  TOpenChange change;
  change.Insert = Insert;
  change.Position = Position;
  change.Length = Length;
  change.Line = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, Position));
  change.StartsAtLineStart = Send(Sci::SCI_POSITIONFROMLINE, change.Line) == Position;
  change.LinesBefore = static_cast<int>(Send(Sci::SCI_GETLINECOUNT));
  return change;
}

void TLineEditRecorder::BeforeInsert(long Position, long Length) { open_ = Open(true, Position, Length); }

void TLineEditRecorder::BeforeDelete(long Position, long Length) {
  TOpenChange change = Open(false, Position, Length);
  const long end = Position + Length;
  change.EndsAtLineStart = Send(Sci::SCI_POSITIONFROMLINE, Send(Sci::SCI_LINEFROMPOSITION, end)) == end;
  open_ = change;
}

void TLineEditRecorder::Close() {
  if (!open_) return;
  const TOpenChange change = *open_;
  open_.reset();
  const int linesAfter = static_cast<int>(Send(Sci::SCI_GETLINECOUNT));
  if (change.Insert) {
    const int added = linesAfter - change.LinesBefore;
    if (added <= 0) return;
    // The text just inserted is still in place: nothing changed since.
    const long last = change.Position + change.Length - 1;
    const bool endsWithBreak = change.Length > 0 && IsLineBreak(Send(Sci::SCI_GETCHARAT, last));
    const bool before = change.StartsAtLineStart && endsWithBreak;
    changes_.push_back({true, before ? change.Line + 1 : change.Line + 2, added});
  } else {
    const int removed = change.LinesBefore - linesAfter;
    if (removed <= 0) return;
    const bool whole = change.StartsAtLineStart && change.EndsAtLineStart;
    changes_.push_back({false, whole ? change.Line : change.Line + 1, removed});
  }
}

std::vector<TLineChange> TLineEditRecorder::Take() {
  Close();
  std::vector<TLineChange> taken;
  taken.swap(changes_);
  return taken;
}

}  // namespace merovix
