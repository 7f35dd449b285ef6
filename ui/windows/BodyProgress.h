#pragma once
// How the main window shows a document body on its way: the activity panel
// says "Downloading NAME... N MB" as the bytes come in, the cursor is busy,
// and once the download has taken longer than ShowBarAfterMs a busy bar in
// the status bar shows that the program is at work. Nothing is modal: the
// window stays usable, and the download can be ended by closing its tab or
// disconnecting.
//
// The window calls Update for each of the client's progress reports and
// Finish on every way the download ends (the body arrived, an error, the
// connection ended, its tab closed); Finish restores the cursor and hides
// the bar, and does nothing when no download is under way.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/Guid.h"
#include "ui/windows/BusyCursor.h"

class QProgressBar;
class QStatusBar;

namespace merovix {

class TBodyProgress : public QObject {
 public:
  // The bar is added to statusBar (hidden until needed); status shows a text
  // in the window's activity panel.
  TBodyProgress(QStatusBar* statusBar, std::function<void(const QString&)> status);
  ~TBodyProgress() override;

  int ShowBarAfterMs = 2000;

  // Bytes of the document's body (named Name) have arrived so far.
  void Update(const TGUID& document, const QString& name, size_t bytes);
  // Ends the download under way, if any.
  void Finish();
  // Ends the download under way when it is the document's.
  void Finish(const TGUID& document);

  bool Active() const { return cursor_ != nullptr; }
  const TGUID& Document() const { return document_; }
  QProgressBar* Bar() const { return bar_; }

  // "Downloading NAME... N MB": N in megabytes (2^20 bytes), one decimal.
  static QString Text(const QString& name, size_t bytes);

 private:
  QProgressBar* bar_ = nullptr;
  std::function<void(const QString&)> status_;
  std::unique_ptr<TBusyCursor> cursor_;
  QTimer barTimer_;
  TGUID document_;
};

}  // namespace merovix
