#pragma once
// "merovix.ui": what the desktop program notes about itself — a failure it
// shows the user, or one it passes over on purpose (a settings file that
// cannot be read, an icon theme that is missing), so that a log tells what
// the user saw and why.
#include <QLoggingCategory>

namespace merovix {

const QLoggingCategory& UiLogCategory();

}  // namespace merovix
