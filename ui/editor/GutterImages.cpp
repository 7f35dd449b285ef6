/*
 * Paints the gutter's lock marks from SVG resources. Draw takes the painter behind the canvas and
 * asks Pixmap for the picture at that device's pixel ratio. Pixmap keeps every rendering in
 * cache_, keyed by slot, ratio and enabled state, so each combination is rendered once.
 */
#include "ui/editor/GutterImages.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "collab/Plugin.h"
#include "ui/editor/CodeEditor.h"
#include "ui/SvgImages.h"

namespace merovix {

namespace {

// The picture of each slot, by the plug-in's names of the lock marks; empty
// for the slots that are never drawn.
const char* Source(int Index) {
  switch (Index) {
    case giOtherLocked:
      return ":/merovix/images/closed-padlock.svg";
    case giOwnLocked:
      return ":/merovix/images/open-padlock.svg";
    case giHighlighted:
      return ":/merovix/images/information-sign.svg";
    case giAnnotated:
      return ":/merovix/images/pinned-note.svg";
    default:
      return nullptr;
  }
}

}  // namespace

QPixmap TGutterImageList::Pixmap(int Index, qreal DevicePixelRatio, bool Enabled) const {
  // Slots out of range and empty slots return a null pixmap without touching the cache, and Draw
  // paints nothing for them.
  if (Index < 0 || Index >= kImageCount || !Source(Index)) return {};
  const auto key = std::make_tuple(Index, DevicePixelRatio, Enabled);
  if (auto found = cache_.find(key); found != cache_.end()) return found->second;
  QPixmap pixmap = RenderSvgImage(QString::fromLatin1(Source(Index)), QSize(kImageSize, kImageSize), DevicePixelRatio);
  // The greyed picture comes from the rendered one through the application's style. A null
  // rendering is cached as it is.
  if (!Enabled && !pixmap.isNull()) {
    QStyleOption option;
    pixmap = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
  }
  cache_.emplace(key, pixmap);
  return pixmap;
}

void TGutterImageList::Draw(void* Canvas, int X, int Y, int Index, bool Enabled) {
  QPainter* painter = CanvasPainter(Canvas);
  // Without a painter or a paint device there is no pixel ratio to render for, so nothing is
  // drawn.
  if (!painter || !painter->device()) return;
  const QPixmap pixmap = Pixmap(Index, painter->device()->devicePixelRatioF(), Enabled);
  if (!pixmap.isNull()) painter->drawPixmap(X, Y, pixmap);
}

}  // namespace merovix
