#pragma once
// The program's plain message box: modal, one OK button, titled with the
// application's display name (the program sets it to "Merovix" at start-up).
#include <QString>

class QWidget;

namespace merovix {

void ShowPlainMessage(QWidget* parent, const QString& text);

}  // namespace merovix
