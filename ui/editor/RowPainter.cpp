/*
 * Maps the binding's row colours onto Scintilla background markers and hands the painted area to
 * the plug-ins. RowsIn turns a pixel rectangle into rows, SetBackgrounds gives each of those rows
 * the marker for its colour, and PaintPlugins runs after the widget has painted. Markers are
 * handed out on first use, one per distinct colour, and markerColors_ remembers which colour each
 * paints.
 */
#include "ui/editor/RowPainter.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace merovix {

namespace {
// Bits kFirstBackgroundMarker through kFirstBackgroundMarker + kBackgroundMarkerCount - 1; a first
// marker of 4 and a count of 3 give 0b1110000.
constexpr unsigned kBackgroundMarkerMask = ((1u << kBackgroundMarkerCount) - 1u) << kFirstBackgroundMarker;
}  // namespace

std::pair<int, int> TRowPainter::RowsIn(const QRect& Area) const {
  const int h = std::max(1, editor_.RowHeight());
  const int top = editor_.TopRow();
  const int first = top + std::max(0, Area.top()) / h;
  // Last is clamped to the line count but never below first, so an area below the last line still
  // yields one row.
  const int last = std::max(first, std::min(top + std::max(0, Area.bottom()) / h, editor_.LineCount()));
  return {first, last};
}

int TRowPainter::MarkerFor(TColor Color) {
  const auto found = std::find(markerColors_.begin(), markerColors_.end(), Color);
  if (found != markerColors_.end()) return kFirstBackgroundMarker + static_cast<int>(found - markerColors_.begin());
  // Once every marker has a colour, further colours get none and their rows keep the plain
  // background.
  if (static_cast<int>(markerColors_.size()) >= kBackgroundMarkerCount) return -1;
  const int marker = kFirstBackgroundMarker + static_cast<int>(markerColors_.size());
  markerColors_.push_back(Color);
  view_.DefineBackgroundMarker(marker, Color);
  return marker;
}

void TRowPainter::SetBackgrounds(int FirstRow, int LastRow) {
  for (int row = FirstRow; row <= LastRow; ++row) {
    const TRowColors colors = editor_.RowColors(row);
    if (row == 1 && onFirstRowColors_) onFirstRowColors_(colors);
    // Colours are still asked, and row 1 still reported, for a row past the end; only its marker
    // update is skipped.
    if (row > editor_.LineCount()) continue;  // no line there to colour
    const int marker = colors.Special && colors.Background != clDefault ? MarkerFor(colors.Background) : -1;
    const unsigned wanted = marker >= 0 ? 1u << marker : 0u;
    const int line = row - 1;
    const unsigned have = view_.MarkersOn(line) & kBackgroundMarkerMask;
    if (have == wanted) continue;
    for (int m = kFirstBackgroundMarker; m < kFirstBackgroundMarker + kBackgroundMarkerCount; ++m)
      if (have & (1u << m)) view_.DeleteMarker(line, m);
    if (marker >= 0) view_.AddMarker(line, marker);
  }
}

void TRowPainter::PaintPlugins(QWidget& Viewport, const QRect& Area, int FirstRow, int LastRow) {
  QPainter painter(&Viewport);
  painter.setClipRect(Area);
  editor_.NotifyAfterRowsPainted(&painter, TRect{Area.left(), Area.top(), Area.right() + 1, Area.bottom() + 1},
                                 FirstRow, LastRow);
}

}  // namespace merovix
