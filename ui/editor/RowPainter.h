#pragma once
// Paints the code editor's rows as the binding wants them: before the
// widget paints, each row's background (asked of OnSpecialLineColors) is
// set as a Scintilla marker, one marker per colour in use; after it, the
// plug-ins' painting hook gets a QPainter on the text area for the gutter's
// lock marks.
#include <QRect>
#include <functional>
#include <utility>
#include <vector>

#include "collab/EditorInterface.h"
#include "ui/editor/ScintillaCalls.h"

class QWidget;

namespace merovix {

class TRowPainter {
 public:
  // OnFirstRowColors hears the colours of row 1 whenever they are asked.
  TRowPainter(TEditorInterface& Editor, TSciView& View, std::function<void(const TRowColors&)> OnFirstRowColors)
      : editor_(Editor), view_(View), onFirstRowColors_(std::move(OnFirstRowColors)) {}

  // The rows (from 1) a paint of Area shows; Last is at least First.
  std::pair<int, int> RowsIn(const QRect& Area) const;
  // Before the widget paints the rows.
  void SetBackgrounds(int FirstRow, int LastRow);
  // After it: the plug-ins paint onto Viewport within Area.
  void PaintPlugins(QWidget& Viewport, const QRect& Area, int FirstRow, int LastRow);

 private:
  // The marker that paints Color; -1 when every marker is taken.
  int MarkerFor(TColor Color);

  TEditorInterface& editor_;
  TSciView& view_;
  std::function<void(const TRowColors&)> onFirstRowColors_;
  std::vector<TColor> markerColors_;  // marker kFirstBackgroundMarker + i paints colour i
};

}  // namespace merovix
