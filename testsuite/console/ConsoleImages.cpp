#include "testsuite/console/ConsoleImages.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <memory>

// The resources live in a static library: register them before first use.
static void LoadConsoleImageResources() { Q_INIT_RESOURCE(testconsole); }

namespace merovix {
namespace {

// Renders one SVG at the exact size asked for, so the picture is sharp at
// every device pixel ratio instead of a scaled 12 x 12 bitmap.
class TSvgIconEngine : public QIconEngine {
 public:
  explicit TSvgIconEngine(std::shared_ptr<QSvgRenderer> renderer) : fRenderer(std::move(renderer)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    fRenderer->render(painter, QRectF(rect));
  }

  // QIcon asks for the size in device pixels and sets the ratio itself.
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    fRenderer->render(&painter, QRectF(pixmap.rect()));
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {ConsoleImageSize}; }
  bool isNull() override { return !fRenderer->isValid(); }
  QIconEngine* clone() const override { return new TSvgIconEngine(fRenderer); }

 private:
  std::shared_ptr<QSvgRenderer> fRenderer;
};

const char* const kImageFiles[ConsoleImageCount] = {
    "untested", "pass", "fail", "exception", "log", "timer", "owner",
};

}  // namespace

QIcon ConsoleImage(int index) {
  if (index < 0 || index >= ConsoleImageCount) return {};
  static const bool loaded = (LoadConsoleImageResources(), true);
  (void)loaded;
  const QString path = QStringLiteral(":/testconsole/images/%1.svg").arg(QLatin1String(kImageFiles[index]));
  return QIcon(new TSvgIconEngine(std::make_shared<QSvgRenderer>(path)));
}

}  // namespace merovix
