#pragma once
// The image list of the gutter marks (the main window's imglGutterGlyphs):
// seven slots of 14 x 14 pictures, of which the four lock marks the plug-in
// names (collab/Plugin.h) are drawn:
//   giOtherLocked  closed padlock (a line another user holds)
//   giOwnLocked    open padlock (a line the local user holds)
//   giHighlighted  blue information sign (a highlighted line)
//   giAnnotated    note sheet with a pin (an annotated line)
// The other slots are empty and draw nothing. The pictures are rendered from
// the program's resources at the device pixel ratio of the canvas they are
// drawn on, once per ratio.
//
// Use: one instance for the whole program, handed to every binding
// (TMerovixProxy) as its gutter glyphs; it must outlive the bindings.
#include <QPixmap>
#include <array>
#include <map>
#include <tuple>

#include "collab/EditorInterface.h"

namespace merovix {

class TGutterImageList : public TGutterGlyphs {
 public:
  static constexpr int kImageCount = 7;
  static constexpr int kImageSize = 14;

  int Count() const { return kImageCount; }
  int Height() const override { return kImageSize; }
  // Canvas is the painter the editor hands to its painting hook. Indexes
  // outside the list and empty slots draw nothing; Enabled false draws the
  // picture greyed.
  void Draw(void* Canvas, int X, int Y, int Index, bool Enabled) override;

  // The picture of slot Index for a device pixel ratio; null for an empty slot.
  QPixmap Pixmap(int Index, qreal DevicePixelRatio, bool Enabled = true) const;

 private:
  mutable std::map<std::tuple<int, qreal, bool>, QPixmap> cache_;
};

}  // namespace merovix
