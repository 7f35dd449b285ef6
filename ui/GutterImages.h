#pragma once
// The image list of the gutter marks (the main window's imglGutterGlyphs):
// seven slots of 14 x 14 pictures, of which four are drawn:
//   0 closed padlock (a line another user holds)
//   1 open padlock (a line the local user holds)
//   3 blue information sign (a highlighted line)
//   6 note sheet with a pin (an annotated line)
// Slots 2, 4 and 5 are empty and draw nothing. The pictures are rendered from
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
