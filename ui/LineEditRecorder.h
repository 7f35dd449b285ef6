#pragma once
// Works out which lines the user's editing inserted into or deleted from a
// Scintilla document, from the notifications Scintilla sends before each
// insertion and deletion (SC_MOD_BEFOREINSERT, SC_MOD_BEFOREDELETE). Those
// are the only modification notifications the editor asks Scintilla for: the
// others would let QScintilla's accessibility layer convert every change's
// position by counting characters from the start of the document, which
// makes each change on a large document cost milliseconds. They carry no
// text, so the number of lines a change added or removed is the difference
// of the document's line count before and after it; a change is closed (its
// count taken) when the next one begins or when the caller asks (Close).
//
// Which lines a change stands for, so that lines the change did not touch
// keep their identity:
// - an insertion at a line start whose text ends with a line break puts whole
//   new lines before the line it was made in; any other insertion puts the new
//   lines after that line (Enter keeps the line's identity on its first part);
// - a deletion from a line start to a line start removes exactly the lines it
//   covers; any other deletion removes the lines after the first one it
//   touches, and the first one keeps what is left of the last (a join).
#include <optional>
#include <vector>

class QsciScintillaBase;

namespace merovix {

struct TLineChange {
  bool Inserted = false;  // else deleted
  // Inserted: the row (from 1) of the first new line. Deleted: the position
  // (from 0) of the first removed line.
  int First = 0;
  int Count = 0;
  friend bool operator==(const TLineChange&, const TLineChange&) = default;
};

class TLineEditRecorder {
 public:
  explicit TLineEditRecorder(const QsciScintillaBase& Editor) : editor_(Editor) {}

  // From the modification notification, before the change is made.
  void BeforeInsert(long Position, long Length);
  void BeforeDelete(long Position, long Length);
  // Takes the line count of the change in progress, once it is done.
  void Close();
  bool HasChanges() const { return open_.has_value() || !changes_.empty(); }
  // Closes the change in progress and hands over every change that added or
  // removed lines, oldest first.
  std::vector<TLineChange> Take();

 private:
  struct TOpenChange {
    bool Insert = false;
    long Position = 0;
    long Length = 0;
    int Line = 0;  // the line (from 0) Position lies in, before the change
    bool StartsAtLineStart = false;
    bool EndsAtLineStart = false;  // deletions only
    int LinesBefore = 0;
  };

  TOpenChange Open(bool Insert, long Position, long Length);
  long Send(unsigned Message, unsigned long WParam = 0, long LParam = 0) const;

  const QsciScintillaBase& editor_;
  std::optional<TOpenChange> open_;
  std::vector<TLineChange> changes_;
};

}  // namespace merovix
