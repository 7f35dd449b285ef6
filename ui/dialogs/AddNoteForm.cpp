/*
 * Shows a modal note dialog and turns what was typed into note text. AskNote changes LF to CR LF,
 * then WrapNoteText breaks long lines at spaces. The constructor builds the controls once, and
 * each AskNote reuses them.
 */
#include "ui/dialogs/AddNoteForm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/text/TextBytes.h"

namespace merovix {

std::string WrapNoteText(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / kNoteWrapColumn * 2);
  int column = 0;
  for (const char c : text) {
    ++column;
    // A line feed is counted and then resets the count, so the next character is column 1; the CR
    // before it stays on the old line.
    if (c == '\n') column = 0;
    // For example, a space as the 61st character gets column 61, so CR LF goes before it and the
    // count restarts at 0.
    if (column > kNoteWrapColumn && c == ' ') {
      result += "\r\n";
      column = 0;
    }
    result += c;
  }
  return result;
}

TAddNoteForm::TAddNoteForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Add a note:"));
  setAccessibleName(windowTitle());
  resize(279, 180);

  Notes = new QPlainTextEdit(this);
  Notes->setObjectName(QStringLiteral("Notes"));
  Notes->setAccessibleName(QStringLiteral("Note"));
  Notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Notes->setTabChangesFocus(true);

  Button1 = new QPushButton(QStringLiteral("Add Note"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAccessibleName(Button1->text());
  Button1->setAutoDefault(false);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAccessibleName(Button2->text());
  Button2->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addStretch();
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Notes, 1);
  layout->addLayout(buttons);
}

std::string TAddNoteForm::AskNote() {
  // Clearing first keeps an earlier note from showing when the instance opens again.
  Notes->clear();
  Notes->setFocus();
  // Cancel or closing the window gives the empty text, unwrapped.
  if (exec() != QDialog::Accepted) return {};
  // The memo's line breaks are written as CR LF, like the ones wrapping adds.
  QString text = Notes->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return WrapNoteText(ToBytes(text));
}

}  // namespace merovix
