/*
 * Logs each failure before showing it in a modal box. The box can be deferred to the event loop,
 * or a step's exception can be caught into it.
 */
#include "ui/windows/WindowFeedback.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <exception>

#include "ui/desktop/UiLog.h"
#include "ui/text/TextBytes.h"

namespace merovix {

void TWindowFeedback::ShowError(const QString& text) {
  qCWarning(UiLogCategory()).noquote() << text;
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok, &window_);
  box.exec();
}

void TWindowFeedback::PostError(const QString& text) {
  QMetaObject::invokeMethod(&window_, [this, text] { ShowError(text); }, Qt::QueuedConnection);
}

void TWindowFeedback::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    // Clears the busy cursor before the modal box, since the failing step may have left it on.
    SetBusy(false);
    ShowError(FromBytes(error.what()));
  }
}

void TWindowFeedback::RunPendingEvents(int ms) {
  // Drains queued events first. With ms > 0, a local loop then runs until the single-shot timer
  // quits it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (ms > 0) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

}  // namespace merovix
