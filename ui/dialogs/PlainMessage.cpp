/*
 * Shows the text in a box with no icon and one OK button, and blocks until it is dismissed.
 */
#include "ui/dialogs/PlainMessage.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace merovix {

void ShowPlainMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace merovix
