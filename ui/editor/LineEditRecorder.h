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
// Which lines a change stands for follows the rules of collab/LineEdits.h.
#include <optional>
#include <vector>

#include "collab/LineEdits.h"
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

class TLineEditRecorder {
 public:
  explicit TLineEditRecorder(const TSciDocument& Document) : document_(Document) {}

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

  const TSciDocument& document_;
  std::optional<TOpenChange> open_;
  std::vector<TLineChange> changes_;
};

}  // namespace merovix
