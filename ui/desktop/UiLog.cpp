/*
 * Hands out one logging category, built on first use and shared.
 */
#include "ui/desktop/UiLog.h"

namespace merovix {

const QLoggingCategory& UiLogCategory() {
  static const QLoggingCategory category("merovix.ui");
  return category;
}

}  // namespace merovix
