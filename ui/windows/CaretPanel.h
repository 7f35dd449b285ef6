#pragma once
// The status bar's panels for the current document: where the caret is
// ("Ln 34, Col 2") and who has the caret's line ("Held by bob"). Empty while
// no document tab is current.
#include <QMetaObject>
#include <QPointer>

class QLabel;
class QStatusBar;

namespace merovix {

class TCodeEditor;
class TLineAssist;

class TCaretPanel {
 public:
  // Adds the two panels to the bar, after the permanent ones already there:
  // made first, they lead it.
  explicit TCaretPanel(QStatusBar& bar);
  ~TCaretPanel();
  TCaretPanel(const TCaretPanel&) = delete;
  TCaretPanel& operator=(const TCaretPanel&) = delete;

  // Follows the caret of this editor from now on (nullptr: none).
  void Follow(TCodeEditor* editor);
  void Refresh();

  QLabel* Place() const { return place_; }
  QLabel* Holder() const { return holder_; }

 private:
  QLabel* place_ = nullptr;
  QLabel* holder_ = nullptr;
  QPointer<TLineAssist> assist_;
  QMetaObject::Connection changed_;
};

}  // namespace merovix
