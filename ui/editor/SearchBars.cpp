/*
 * Owns the editor's find and go-to-line bars through QPointer fields that stay null until Find()
 * or GoTo() first builds a bar, so every caller tests the pointer before using it. Each open call
 * hides or closes the other bar first, then PlaceOne pins the visible bar to the text area's top
 * right corner. Shortcuts, Escape and text-change notices all go to whichever bar exists.
 */
#include "ui/editor/SearchBars.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <algorithm>

namespace merovix {

TSearchBars::TSearchBars(TEditorInterface& Editor, QAbstractScrollArea& EditorWidget, TSciDocument& Document,
                         TSciView& View)
    : editor_(Editor), widget_(EditorWidget), document_(Document), view_(View) {}

void TSearchBars::InstallKeys() {
  // Each shortcut has the editor widget as its Qt parent, which deletes it with the widget;
  // WidgetWithChildrenShortcut lets the keys fire while focus is inside a bar too.
  const auto key = [this](const QKeySequence& Keys, auto Run) {
    auto* shortcut = new QShortcut(Keys, &widget_);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &widget_, Run);
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { OpenFind(false); });
  key(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { OpenFind(true); });
  key(QKeySequence(Qt::CTRL | Qt::Key_G), [this] { OpenGoToLine(); });
  key(QKeySequence(Qt::Key_F3), [this] { FindNext(true); });
  key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(false); });
}

TFindBar& TSearchBars::Find() {
  // QPointer turns null if the bar is deleted, and the next call then builds a new one.
  if (!find_) find_ = new TFindBar(editor_, widget_, document_, view_);
  return *find_;
}

TGoToLineBar& TSearchBars::GoTo() {
  if (!goTo_) goTo_ = new TGoToLineBar(widget_, document_, view_);
  return *goTo_;
}

void TSearchBars::OpenFind(bool WithReplace) {
  if (goTo_) goTo_->hide();
  Find().Open(WithReplace);
  PlaceOne(find_);
}

void TSearchBars::FindNext(bool Forward) {
  // With the bar closed, F3 opens it: there is nothing to look for yet.
  if (!find_ || !find_->isVisible() || find_->FindField->text().isEmpty()) {
    // Reopens in the same mode: replace only when the bar is already visible with its replace
    // field shown; a closed bar opens as plain find.
    OpenFind(find_ && find_->isVisible() && find_->ReplaceField->isVisible());
    return;
  }
  find_->FindNext(Forward);
}

void TSearchBars::OpenGoToLine() {
  if (find_ && find_->isVisible()) find_->Close();
  GoTo().Open();
  PlaceOne(goTo_);
}

void TSearchBars::Place() {
  PlaceOne(find_);
  PlaceOne(goTo_);
}

void TSearchBars::PlaceOne(QWidget* Bar) {
  if (!Bar || !Bar->isVisible()) return;
  const QRect text = widget_.viewport()->geometry();
  Bar->adjustSize();
  // Never wider than the text area. Example: viewport x 40 to 839 (width 800) and a hint 300 wide
  // give x = 839 + 1 - 300 = 540.
  const int width = std::min(Bar->sizeHint().width(), text.width());
  Bar->setGeometry(text.right() + 1 - width, text.top(), width, Bar->sizeHint().height());
}

bool TSearchBars::KeyPress(const QKeyEvent& Event) {
  // Only a bare Escape is taken; the find bar wins when both bars are visible, and false leaves
  // the key to the editor.
  if (Event.key() != Qt::Key_Escape || Event.modifiers() != Qt::NoModifier) return false;
  if (find_ && find_->isVisible()) {
    find_->Close();
    return true;
  }
  if (goTo_ && goTo_->isVisible()) {
    goTo_->Close();
    return true;
  }
  return false;
}

void TSearchBars::TextChanged() {
  if (find_) find_->TextChanged();
}

}  // namespace merovix
