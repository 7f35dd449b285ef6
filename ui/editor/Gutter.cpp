/*
 * Sets up the gutter's mark and line-number columns and keeps the numbers' column just wide
 * enough. digits_ remembers the digit count last fitted, so an unchanged count costs no call to
 * the view.
 */
#include "ui/editor/Gutter.h"

#include <algorithm>
#include <string>

namespace merovix {

void TGutter::Install() {
  for (int margin = 0; margin < kMarginCount; ++margin) view_.HideMargin(margin);
  view_.ShowSymbolMargin(TMargin::Marks, kMarkColumnWidth);
  view_.ShowNumberMargin(TMargin::LineNumbers);
}

int TGutter::Width() const {
  int width = 0;
  for (int margin = 0; margin < kMarginCount; ++margin) width += view_.MarginWidth(margin);
  return width;
}

void TGutter::FitLineNumbers(int LineCount) {
  int digits = 1;
  // For 1234 lines n goes 1234, 123, 12, giving 4 digits; any count below 100 is raised to 3.
  for (int n = std::max(1, LineCount); n >= 10; n /= 10) ++digits;
  digits = std::max(digits, 3);
  if (digits == digits_) return;
  digits_ = digits;
  view_.SetMarginWidth(TMargin::LineNumbers, view_.LineNumberTextWidth(std::string(static_cast<size_t>(digits), '9')) + 8);
}

void TGutter::FontChanged(int LineCount) {
  digits_ = 0;  // the digits' width follows the font
  FitLineNumbers(LineCount);
}

}  // namespace merovix
