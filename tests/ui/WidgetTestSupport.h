#pragma once
// Widgets under test need a QApplication (offscreen unless the environment
// says otherwise), and their modal boxes and file dialogs need someone to
// answer them: a watcher polls for the active modal window, writes down
// every message box and answers every file dialog as the test scripted it.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace merovix::ui_test {

// The offscreen platform complains about every window it cannot size for a
// window manager; the complaint says nothing about the code under test.
inline QtMessageHandler previousMessageHandler = nullptr;

inline void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (previousMessageHandler) previousMessageHandler(type, context, message);
}

inline void EnsureWidgetApp() {
  if (QApplication::instance()) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Merovix"));
  previousMessageHandler = qInstallMessageHandler(DropOffscreenNoise);
}

class TModalWatcher {
 public:
  TModalWatcher() {
    EnsureWidgetApp();  // fixtures make their watcher before their SetUp runs
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  // Texts of the message boxes shown so far, in order; each box was closed
  // with OK.
  std::vector<std::string> Messages;
  std::vector<std::string> MessageTitles;
  // Titles of the file dialogs shown so far.
  std::vector<std::string> FileDialogs;
  // How a file dialog is answered; unset: cancelled.
  std::function<void(QFileDialog&)> AnswerFileDialog;
  // The button a message box is closed with; unset: OK.
  std::function<QMessageBox::StandardButton(QMessageBox&)> AnswerMessage;
  // How any other modal window (an input box, a form) is answered; unset:
  // it stays open.
  std::function<void(QWidget&)> AnswerOther;

  std::vector<std::string> TakeMessages() {
    std::vector<std::string> taken;
    taken.swap(Messages);
    return taken;
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Messages.push_back(box->text().toStdString());
      MessageTitles.push_back(box->windowTitle().toStdString());
      box->done(AnswerMessage ? AnswerMessage(*box) : QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      FileDialogs.push_back(dialog->windowTitle().toStdString());
      if (AnswerFileDialog)
        AnswerFileDialog(*dialog);
      else
        dialog->reject();
    } else if (AnswerOther) {
      AnswerOther(*modal);
    }
  }

  QTimer timer_;
};

}  // namespace merovix::ui_test
