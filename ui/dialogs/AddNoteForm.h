#pragma once
// The add-note dialog ("Add a note:"): asks for the text of a note that "Add
// a Note" attaches to a line, and wraps its long lines.
//
// Use: one instance for the program's lifetime; AskNote() shows it modally
// and gives the wrapped note, or the empty text when the user cancelled.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <string_view>

namespace merovix {

// Column after which a note's line is broken at the next space.
inline constexpr int kNoteWrapColumn = 60;

// Breaks long lines: before the first space that stands after the 60th
// character of a line, CR LF goes in, and that space begins the new line.
// Line feeds in the text restart the count (the CR of a CR LF counts as a
// character of the old line); a run of more than 60 characters without a
// space is not broken.
std::string WrapNoteText(std::string_view text);

class TAddNoteForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAddNoteForm(QWidget* parent = nullptr);

  // Empties the memo, shows the dialog modally and returns WrapNoteText of
  // what the user typed (line breaks as CR LF) when the dialog closed with
  // "Add Note", else the empty text.
  std::string AskNote();

  QPlainTextEdit* Notes;
  QPushButton* Button1;  // "Add Note"
  QPushButton* Button2;  // "Cancel"
};

}  // namespace merovix
