#pragma once
// The code editor's find bar (Ctrl+F), with its replace row (Ctrl+H): every
// match of the text sought is marked in the document, F3 and Shift+F3 (or
// Enter and Shift+Enter in the field) select the next and the previous one,
// Escape closes the bar. A replacement changes only lines the user holds, as
// typing would; matches on other lines are passed over and counted.
#include <QTimer>
#include <vector>

#include "ui/editor/EditorBar.h"
#include "ui/editor/LineSearch.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace merovix {

class TEditorInterface;
class TSciDocument;
class TSciView;

class TFindBar : public TEditorBar {
  Q_OBJECT

 public:
  // Editor: asked which rows the user holds (OnRowHeld) and given the focus
  // back on closing; it is the bar's parent.
  TFindBar(TEditorInterface& Editor, QWidget& EditorWidget, TSciDocument& Document, TSciView& View);

  // Shows the bar with the field focused and its text selected, seeded with
  // the selection when that lies within one line; WithReplace shows the
  // replace row too.
  void Open(bool WithReplace);
  void Close();
  // Selects the next (or previous) match after (before) the selection,
  // wrapping around the document; false when there is none.
  bool FindNext(bool Forward);
  // Replaces the selected match when the user holds its line, then selects
  // the next match; selects the next match when nothing is selected.
  void ReplaceCurrent();
  // Replaces every match in lines the user holds; the count replaced.
  int ReplaceAll();
  // The document changed: the marks follow shortly.
  void TextChanged();

  int MatchCount() const { return static_cast<int>(matches_.size()); }
  QString Status() const;

  QLineEdit* FindField = nullptr;
  QLineEdit* ReplaceField = nullptr;
  QCheckBox* MatchCase = nullptr;
  QCheckBox* WholeWord = nullptr;
  QCheckBox* RegularExpression = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TMatch {
    long Start = 0;
    long Length = 0;
  };
  QWidget* BuildReplaceRow();
  TLineSearch CurrentSearch() const;
  // Finds every match again and marks them.
  void Search();
  void Mark();
  void SelectFirstFrom(long Position);
  void Select(const TMatch& Match);
  // The match the selection is exactly, if any.
  const TMatch* SelectedMatch() const;
  bool RowHeld(int Row) const;
  void Say(const QString& Text);
  void ShowCount();

  TEditorInterface& editor_;
  QWidget& editorWidget_;
  TSciDocument& document_;
  TSciView& view_;
  QWidget* replaceRow_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer refresh_;
  std::vector<TMatch> matches_;
};

}  // namespace merovix
