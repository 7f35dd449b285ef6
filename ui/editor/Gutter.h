#pragma once
// The code editor's gutter: the column of lock marks (painted by the
// binding's plug-in), then the line numbers, whose column is as wide as the
// largest number needs (three digits at least).
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

class TGutter {
 public:
  // Width of the column that holds the lock marks.
  static constexpr int kMarkColumnWidth = 30;

  explicit TGutter(TSciView& View) : view_(View) {}

  // Shows the two columns and hides Scintilla's other margins.
  void Install();
  // The width of the whole gutter.
  int Width() const;
  // Fits the line numbers' column to the largest of LineCount numbers.
  void FitLineNumbers(int LineCount);
  // The numbers' font changed: fits the column anew.
  void FontChanged(int LineCount);

 private:
  TSciView& view_;
  int digits_ = 0;
};

}  // namespace merovix
