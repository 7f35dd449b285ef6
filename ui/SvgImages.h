#pragma once
// The program's pictures are SVG files among its resources; they are drawn
// at the screen's device pixel ratio so that they stay sharp on HiDPI screens.
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace merovix {

// The picture at ResourcePath (":/merovix/...") as a pixmap of LogicalSize
// logical pixels for a device with DevicePixelRatio; a null pixmap when the
// resource is missing or is no valid SVG.
QPixmap RenderSvgImage(const QString& ResourcePath, QSize LogicalSize, qreal DevicePixelRatio);

// The picture as an icon of LogicalSize, rendered for the common device pixel
// ratios (1 to 3), so that views pick a sharp one on every screen.
QIcon SvgIcon(const QString& ResourcePath, QSize LogicalSize);

}  // namespace merovix
