/*
 * Shows a find-and-replace bar over the editor and keeps matches_, the document ranges found line
 * by line with TLineSearch and marked with a box indicator. Search rebuilds that list and the
 * status; Select, FindNext and SelectFirstFrom move the selection among the matches. ShowCount
 * numbers the selected match by comparing the selection with the list. TextChanged restarts a 150
 * ms single-shot timer, and FindNext and ReplaceCurrent search at once while it is pending, so
 * they never act on old positions. Replacements touch only rows RowHeld allows, inside one undo
 * group, after OnBeforeCommandEdit is told which rows change.
 */
#include "ui/editor/FindBar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

#include "collab/EditorInterface.h"
#include "protocol/QtText.h"
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

namespace {

// Marks beyond this many would cost more than they tell.
constexpr size_t kMostMatches = 100000;
constexpr TColor kMatchColor = 0xF5A623;

// Return is handled by the fields' event filter, not by a default button. TabFocus lets Tab reach
// the button and a click leave focus where it is; the bar's Tab order only counts widgets with
// this flag.
QPushButton* Button(const QString& Caption, QWidget* Parent) {
  auto* button = new QPushButton(Caption, Parent);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

}  // namespace

TFindBar::TFindBar(TEditorInterface& Editor, QWidget& EditorWidget, TSciDocument& Document, TSciView& View)
    : TEditorBar(EditorWidget), editor_(Editor), editorWidget_(EditorWidget), document_(Document), view_(View) {
  setObjectName(QStringLiteral("FindBar"));
  setAccessibleName(QStringLiteral("Find bar"));
  setAutoFillBackground(true);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setSpacing(4);

  FindField = new QLineEdit(this);
  FindField->setAccessibleName(QStringLiteral("Find"));
  FindField->setPlaceholderText(QStringLiteral("Find"));
  FindField->setClearButtonEnabled(true);
  // Qt's clear button has a picture and no name to be read by.
  for (QToolButton* clear : FindField->findChildren<QToolButton*>()) clear->setAccessibleName(QStringLiteral("Clear"));
  FindField->setMinimumWidth(180);
  // The filter sends Return and Enter typed in this field to FindNext.
  FindField->installEventFilter(this);
  QPushButton* previous = Button(QStringLiteral("Previous"), this);
  previous->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
  QPushButton* next = Button(QStringLiteral("Next"), this);
  next->setToolTip(QStringLiteral("Next match (F3)"));
  QPushButton* close = Button(QStringLiteral("\u2715"), this);
  // The caption is a single symbol, so the accessible name supplies a word for it.
  close->setAccessibleName(QStringLiteral("Close"));
  close->setToolTip(QStringLiteral("Close (Escape)"));
  close->setFlat(true);
  grid->addWidget(FindField, 0, 0);
  grid->addWidget(previous, 0, 1);
  grid->addWidget(next, 0, 2);
  grid->addWidget(close, 0, 3);

  auto* options = new QHBoxLayout;
  MatchCase = new QCheckBox(QStringLiteral("Match case"), this);
  WholeWord = new QCheckBox(QStringLiteral("Whole word"), this);
  RegularExpression = new QCheckBox(QStringLiteral("Regular expression"), this);
  status_ = new QLabel(this);
  status_->setAccessibleName(QStringLiteral("Find status"));
  for (QCheckBox* box : {MatchCase, WholeWord, RegularExpression}) {
    box->setFocusPolicy(Qt::TabFocus);
    options->addWidget(box);
    // A changed option searches again and keeps the current match if it still matches, since it
    // starts at the selection's start.
    connect(box, &QCheckBox::toggled, this, [this] {
      Search();
      SelectFirstFrom(view_.SelectionStart());
    });
  }
  options->addStretch(1);
  grid->addLayout(options, 1, 0, 1, 4);
  replaceRow_ = BuildReplaceRow();
  grid->addWidget(replaceRow_, 2, 0, 1, 4);
  grid->addWidget(status_, 3, 0, 1, 4);

  // textEdited fires only for the user's typing, so Open's setText does not trigger it; Open
  // searches itself.
  connect(FindField, &QLineEdit::textEdited, this, [this] {
    Search();
    SelectFirstFrom(view_.SelectionStart());
  });
  connect(previous, &QPushButton::clicked, this, [this] { FindNext(false); });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(true); });
  connect(close, &QPushButton::clicked, this, [this] { Close(); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The shortcut is active while focus is anywhere inside the bar.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Close(); });

  refresh_.setSingleShot(true);
  refresh_.setInterval(150);
  // Each TextChanged restarts the timer, so a burst of edits costs one search, run 150 ms after
  // the last one, and none while the bar is hidden.
  connect(&refresh_, &QTimer::timeout, this, [this] {
    if (isVisible()) Search();
  });
  view_.DefineBoxIndicator(kMatchIndicator, kMatchColor);
  // The bar stays hidden until Open.
  hide();
}

QWidget* TFindBar::BuildReplaceRow() {
  // The replace controls share one widget, so Open can show or hide them together.
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  ReplaceField = new QLineEdit(row);
  ReplaceField->setAccessibleName(QStringLiteral("Replace with"));
  ReplaceField->setPlaceholderText(QStringLiteral("Replace with"));
  ReplaceField->installEventFilter(this);
  QPushButton* replace = Button(QStringLiteral("Replace"), row);
  QPushButton* all = Button(QStringLiteral("Replace All"), row);
  layout->addWidget(ReplaceField, 1);
  layout->addWidget(replace);
  layout->addWidget(all);
  connect(replace, &QPushButton::clicked, this, [this] { ReplaceCurrent(); });
  connect(all, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  return row;
}

void TFindBar::Open(bool WithReplace) {
  replaceRow_->setVisible(WithReplace);
  if (!view_.SelectionEmpty()) {
    const long start = view_.SelectionStart(), end = view_.SelectionEnd();
    // Only a selection within one line seeds the find field; otherwise the previous text stays.
    if (document_.LineOf(start) == document_.LineOf(end)) FindField->setText(FromBytes(document_.Bytes(start, end)));
  }
  adjustSize();
  show();
  raise();
  FindField->setFocus(Qt::ShortcutFocusReason);
  // The field's text is selected, so typing replaces the old search.
  FindField->selectAll();
  Search();
  ShowCount();
}

void TFindBar::Close() {
  // Stopping the timer keeps a hidden bar from searching; the marks and the match list go with it.
  refresh_.stop();
  view_.ClearIndicator(kMatchIndicator);
  matches_.clear();
  hide();
  editorWidget_.setFocus(Qt::OtherFocusReason);
}

TLineSearch TFindBar::CurrentSearch() const {
  TSearchOptions options;
  options.MatchCase = MatchCase->isChecked();
  options.WholeWord = WholeWord->isChecked();
  options.RegularExpression = RegularExpression->isChecked();
  return TLineSearch(FindField->text(), options);
}

void TFindBar::Search() {
  matches_.clear();
  const TLineSearch search = CurrentSearch();
  // The cap is checked once per line, so a line's matches are all kept even if they carry the
  // count past kMostMatches. Positions are the line's start plus the match's offset within that
  // line's bytes, which keeps the list in document order line by line.
  if (search.Valid() && editor_.LineCount() > 0) {
    const int lines = document_.LineCount();
    for (int line = 0; line < lines && matches_.size() < kMostMatches; ++line) {
      const long start = document_.LineStart(line);
      for (const TLineMatch& match : search.Matches(document_.Bytes(start, document_.LineEnd(line))))
        matches_.push_back({start + static_cast<long>(match.Start), static_cast<long>(match.Length)});
    }
  }
  Mark();
  // The regular-expression error is shown only when there is text to be wrong; otherwise the count
  // is shown.
  if (!FindField->text().isEmpty() && !search.Valid())
    Say(QStringLiteral("Not a regular expression: %1").arg(search.Error()));
  else
    ShowCount();
}

void TFindBar::Mark() {
  view_.ClearIndicator(kMatchIndicator);
  for (const TMatch& match : matches_) view_.FillIndicator(kMatchIndicator, match.Start, match.Length);
}

void TFindBar::TextChanged() {
  if (isVisible()) refresh_.start();
}

void TFindBar::SelectFirstFrom(long Position) {
  // Example: with matches at 10 and 40, Position 50 wraps to 10. An empty list selects nothing.
  const auto it = std::find_if(matches_.begin(), matches_.end(), [&](const TMatch& m) { return m.Start >= Position; });
  if (it != matches_.end())
    Select(*it);
  else if (!matches_.empty())
    Select(matches_.front());
}

void TFindBar::Select(const TMatch& Match) {
  view_.Select(Match.Start, Match.Start + Match.Length);
  ShowCount();
}

bool TFindBar::FindNext(bool Forward) {
  // A pending refresh or an empty list means the list may be stale, so the search runs first.
  if (refresh_.isActive() || matches_.empty()) Search();
  if (matches_.empty()) {
    if (!FindField->text().isEmpty()) ShowCount();
    return false;
  }
  if (Forward) {
    // Forward searches from the selection's end, so a selected match is passed over. Example: with
    // matches at 10 (3 long) and 40 and 10..13 selected, forward gives 40. Backward finds nothing
    // before 10 and wraps to 40.
    const long from = view_.SelectionEnd();
    const auto it = std::find_if(matches_.begin(), matches_.end(), [&](const TMatch& m) { return m.Start >= from; });
    Select(it != matches_.end() ? *it : matches_.front());
  } else {
    const long before = view_.SelectionStart();
    const auto it = std::find_if(matches_.rbegin(), matches_.rend(),
                                 [&](const TMatch& m) { return m.Start < before; });
    Select(it != matches_.rend() ? *it : matches_.back());
  }
  return true;
}

// Only a selection that covers a match exactly counts. The pointer is into matches_ and lasts only
// until the next Search.
const TFindBar::TMatch* TFindBar::SelectedMatch() const {
  const long start = view_.SelectionStart(), end = view_.SelectionEnd();
  for (const TMatch& match : matches_)
    if (match.Start == start && match.Start + match.Length == end) return &match;
  return nullptr;
}

// Rows count from 1, one more than the document's lines. Without a callback every row counts as
// held.
bool TFindBar::RowHeld(int Row) const { return !editor_.OnRowHeld || editor_.OnRowHeld(Row); }

void TFindBar::ReplaceCurrent() {
  if (refresh_.isActive()) Search();
  const TMatch* match = SelectedMatch();
  // With no match selected, the first press only selects the next match; the next press replaces
  // it.
  if (!match) {
    FindNext(true);
    return;
  }
  const int line = document_.LineOf(match->Start);
  if (!RowHeld(line + 1)) {
    FindNext(true);
    // The message is set after FindNext, whose count would otherwise overwrite it.
    Say(QStringLiteral("Line %1 is not yours to change: lock it first.").arg(line + 1));
    return;
  }
  const long lineStart = document_.LineStart(line);
  const std::string text(document_.Bytes(lineStart, document_.LineEnd(line)));
  const TLineMatch inLine{static_cast<size_t>(match->Start - lineStart), static_cast<size_t>(match->Length)};
  // The replacement is computed from the whole line and the match's place in it.
  const std::string with = CurrentSearch().Replacement(text, inLine, ReplaceField->text());
  const long start = match->Start;
  if (editor_.OnBeforeCommandEdit) editor_.OnBeforeCommandEdit(line + 1, line + 1);
  document_.BeginUndoGroup();
  document_.Replace(start, start + match->Length, with);
  document_.EndUndoGroup();
  // The caret goes after the inserted text, so FindNext continues past the replacement. Searching
  // "a" to replace it with "aa" therefore does not match its own output.
  view_.PlaceCaret(start + static_cast<long>(with.size()));
  // Search runs right here, so a refresh left pending by the edit is dropped.
  refresh_.stop();
  Search();
  FindNext(true);
}

int TFindBar::ReplaceAll() {
  Search();
  const TLineSearch search = CurrentSearch();
  int replaced = 0, skipped = 0;
  int first = 0, last = 0;  // the rows that change
  // The rows reported run from the first held row to the last. They may include unheld rows
  // between: with held rows 3 and 9 and unheld row 5, the range is 3..9.
  for (const TMatch& match : matches_) {
    const int row = document_.LineOf(match.Start) + 1;
    if (!RowHeld(row)) continue;
    if (first == 0) first = row;
    last = row;
  }
  if (first > 0 && editor_.OnBeforeCommandEdit) editor_.OnBeforeCommandEdit(first, last);
  document_.BeginUndoGroup();
  // Last first, so that the positions still to come stay where they were.
  for (auto it = matches_.rbegin(); it != matches_.rend(); ++it) {
    const int line = document_.LineOf(it->Start);
    if (!RowHeld(line + 1)) {
      ++skipped;
      continue;
    }
    const long lineStart = document_.LineStart(line);
    const std::string text(document_.Bytes(lineStart, document_.LineEnd(line)));
    const TLineMatch inLine{static_cast<size_t>(it->Start - lineStart), static_cast<size_t>(it->Length)};
    document_.Replace(it->Start, it->Start + it->Length, search.Replacement(text, inLine, ReplaceField->text()));
    ++replaced;
  }
  document_.EndUndoGroup();
  refresh_.stop();  // the marks are renewed here, and what was done stays said
  Search();
  // chop removes the final period so the skipped clause can follow: "Replaced 2 matches; skipped 1
  // on lines you do not hold."
  QString said = replaced == 1 ? QStringLiteral("Replaced 1 match.") : QStringLiteral("Replaced %1 matches.").arg(replaced);
  if (skipped > 0) {
    said.chop(1);
    said += skipped == 1 ? QStringLiteral("; skipped 1 on lines you do not hold.")
                         : QStringLiteral("; skipped %1 on lines you do not hold.").arg(skipped);
  }
  Say(said);
  return replaced;
}

void TFindBar::ShowCount() {
  if (FindField->text().isEmpty()) {
    Say({});
    return;
  }
  if (matches_.empty()) {
    Say(QStringLiteral("No matches."));
    return;
  }
  const TMatch* selected = SelectedMatch();
  const QString total = matches_.size() == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(matches_.size());
  // The ordinal is the pointer's distance into the list plus one, so the third of 12 reads "3 of
  // 12 matches."
  if (selected)
    Say(QStringLiteral("%1 of %2.").arg(selected - matches_.data() + 1).arg(total));
  else
    Say(total + QLatin1Char('.'));
}

void TFindBar::Say(const QString& Text) {
  status_->setText(Text);
  // A named label is read by its name alone: the name carries what it says.
  status_->setAccessibleName(Text.isEmpty() ? QStringLiteral("Find status") : QStringLiteral("Find status: ") + Text);
}

QString TFindBar::Status() const { return status_->text(); }

bool TFindBar::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // Return in the replace field replaces. In the find field it moves forward, or back with
    // Shift. The key is consumed, so it reaches neither the field nor the editor.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const bool back = key->modifiers().testFlag(Qt::ShiftModifier);
      if (Watched == ReplaceField)
        ReplaceCurrent();
      else
        FindNext(!back);
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace merovix
