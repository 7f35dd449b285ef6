#pragma once
// The rules of the user's editing that every editor keeps alike, the widget
// and the one in memory: which lines an edit stands for, and where a word
// delete stops.
//
// Which lines an edit stands for, so that lines the edit did not touch keep
// their identity:
// - an insertion at a line start whose text ends with a line break puts whole
//   new lines before the line it was made in; any other insertion puts the new
//   lines after that line (Enter keeps the line's identity on its first part);
// - a deletion from a line start to a line start removes exactly the lines it
//   covers; any other deletion removes the lines after the first one it
//   touches, and the first one keeps what is left of the last (a join).
#include <cstddef>
#include <string_view>

namespace merovix {

struct TLineChange {
  bool Inserted = false;  // else deleted
  // Inserted: the row (from 1) of the first new line. Deleted: the position
  // (from 0) of the first removed line.
  int First = 0;
  int Count = 0;
  friend bool operator==(const TLineChange&, const TLineChange&) = default;
};

// An insertion made in line Line (from 0) that added Added lines; AtLineStart:
// it was made at the line's start, EndsWithBreak: its text ends with a line break.
TLineChange InsertedLines(int Line, bool AtLineStart, bool EndsWithBreak, int Added);
// A deletion starting in line Line (from 0) that removed Removed lines;
// FromLineStart and ToLineStart: it starts and ends at a line's start.
TLineChange DeletedLines(int Line, bool FromLineStart, bool ToLineStart, int Removed);

// Ctrl+Backspace and Ctrl+Delete within one line's text, as the widget's own
// word keys: blanks, then a run of one word class (word characters, bytes of
// multi-byte characters among them, or punctuation). Where the deletion that
// ends at Caret starts, and where the one that starts at Caret ends.
size_t WordDeleteStart(std::string_view Line, size_t Caret);
size_t WordDeleteEnd(std::string_view Line, size_t Caret);

}  // namespace merovix
