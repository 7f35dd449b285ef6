/*
 * A bar that takes a line number, moves the caret to the start of that line and closes. Open puts
 * the document's line count in the label and the caret's line in the field. Enter in the field
 * runs GoTo, which clamps the number and moves the caret before Close hands the focus back to the
 * editor widget.
 */
#include "ui/editor/GoToLineBar.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <algorithm>

#include "ui/editor/ScintillaCalls.h"

namespace merovix {

TGoToLineBar::TGoToLineBar(QWidget& EditorWidget, TSciDocument& Document, TSciView& View)
    : TEditorBar(EditorWidget), editorWidget_(EditorWidget), document_(Document), view_(View) {
  setObjectName(QStringLiteral("GoToLineBar"));
  setAccessibleName(QStringLiteral("Go to line bar"));
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  label_ = new QLabel(this);
  LineField = new QLineEdit(this);
  LineField->setAccessibleName(QStringLiteral("Go to line"));
  LineField->setValidator(new QIntValidator(1, 999999999, LineField));
  LineField->setMaximumWidth(120);
  label_->setBuddy(LineField);
  layout->addWidget(label_);
  layout->addWidget(LineField);
  // A failed conversion (ok false) does nothing, and the bar stays open.
  connect(LineField, &QLineEdit::returnPressed, this, [this] {
    bool ok = false;
    const int line = LineField->text().toInt(&ok);
    if (ok) GoTo(line);
  });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape closes the bar only while the focus is in the bar or its field, so the key is left
  // alone while the user works in the editor.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Close(); });
  hide();
}

void TGoToLineBar::Open() {
  const int lines = document_.LineCount();
  label_->setText(QStringLiteral("Go to line (1 - %1):").arg(lines));
  // LineOf counts from 0 and the field counts from 1, so a caret on line index 33 shows 34.
  LineField->setText(QString::number(document_.LineOf(view_.Caret()) + 1));
  adjustSize();
  show();
  raise();
  LineField->setFocus(Qt::ShortcutFocusReason);
  LineField->selectAll();
}

void TGoToLineBar::Close() {
  hide();
  editorWidget_.setFocus(Qt::OtherFocusReason);
}

void TGoToLineBar::GoTo(int Line) {
  // With 50 lines, 80 clamps to 50 and becomes index 49. The max with 1 keeps the clamp range
  // valid when LineCount is 0.
  const int line = std::clamp(Line, 1, std::max(1, document_.LineCount())) - 1;
  view_.GoTo(document_.LineStart(line));
  Close();
}

}  // namespace merovix
