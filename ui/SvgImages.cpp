/*
 * Renders SVG resources into pixmaps sized for a device pixel ratio, and gathers several of them
 * into one icon. RenderSvgImage scales the logical size by the ratio, draws the picture onto a
 * transparent image of that size and tags the pixmap with the ratio; SvgIcon calls it for five
 * fixed ratios and keeps each result that is not null.
 */
#include "ui/SvgImages.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace merovix {

QPixmap RenderSvgImage(const QString& ResourcePath, QSize LogicalSize, qreal DevicePixelRatio) {
  QSvgRenderer renderer(ResourcePath);
  if (!renderer.isValid() || LogicalSize.isEmpty()) return {};
  // A ratio of zero or below is taken as 1.
  const qreal ratio = DevicePixelRatio > 0 ? DevicePixelRatio : 1.0;
  // Rounded up, so no part of the picture is cut: 15 logical pixels at ratio 1.25 gives 18.75, so
  // 19 device pixels.
  const QSize device(static_cast<int>(std::ceil(LogicalSize.width() * ratio)),
                     static_cast<int>(std::ceil(LogicalSize.height() * ratio)));
  QImage image(device, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is turned into a pixmap.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(device)));
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon SvgIcon(const QString& ResourcePath, QSize LogicalSize) {
  QIcon icon;
  for (qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    const QPixmap pixmap = RenderSvgImage(ResourcePath, LogicalSize, ratio);
    // A missing resource or an empty size leaves the icon without any pixmap.
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace merovix
