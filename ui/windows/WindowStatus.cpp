/*
 * Builds the three status panels on a Qt status bar and changes their texts. An activity shown by
 * ShowExpiring falls back to "Ready." when the single-shot expiry_ timer fires, unless Show or
 * EndExpiring came first. Show stops that timer before it writes, so an older expiry never
 * replaces a newer text.
 */
#include "ui/windows/WindowStatus.h"

#include <QLabel>
#include <QStatusBar>
#include <algorithm>

namespace merovix {

namespace {

// The label has no parent here; addPermanentWidget in the constructor hands it to the bar, which
// then owns it.
QLabel* StatusPanel(const QString& text, const QString& description) {
  auto* panel = new QLabel(text);
  panel->setAccessibleDescription(description);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return panel;
}

}  // namespace

TWindowStatus::TWindowStatus(QStatusBar& bar) {
  bar.setObjectName(QStringLiteral("StatusBar"));
  bar.setAccessibleName(QStringLiteral("Status"));
  bar.setSizeGripEnabled(true);
  connection_ = StatusPanel(QStringLiteral("Not Listening/Connected"), QStringLiteral("Connection"));
  connection_->setAlignment(Qt::AlignCenter);
  activity_ = StatusPanel(QStringLiteral("Ready."), QStringLiteral("Activity"));
  hotTracking_ = StatusPanel(QString(), QStringLiteral("Hot tracking"));
  // Wide enough for the longest text each panel shows, in the desktop's font.
  const QFontMetrics metrics(connection_->font());
  // The slack is two average characters on top of each sample text's advance; the std::max floors
  // keep at least 150 and 50 pixels when the font is small.
  const int padding = 2 * metrics.averageCharWidth();
  connection_->setMinimumWidth(
      std::max(150, metrics.horizontalAdvance(QStringLiteral("Not Listening/Connected.")) + padding));
  hotTracking_->setMinimumWidth(std::max(50, metrics.horizontalAdvance(QStringLiteral("HotTrack OFF")) + padding));
  QLabel* const panels[] = {connection_, activity_, hotTracking_};
  for (int i = 0; i < 3; ++i) {
    QLabel* panel = panels[i];
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    // Only the activity panel (i == 1) gets stretch 1, so it alone takes the bar's spare width.
    bar.addPermanentWidget(panel, i == 1 ? 1 : 0);
  }
  // A long activity ("alice is typing a message.") is read whole in its tooltip.
  activity_->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("Downloading shared folders...")) + padding);
  expiry_.setSingleShot(true);
  // The lambda runs in activity_'s context, so Qt drops the connection if that label is destroyed
  // first.
  QObject::connect(&expiry_, &QTimer::timeout, activity_, [this] {
    activity_->setText(QStringLiteral("Ready."));
    activity_->setToolTip(QString());
  });
}

void TWindowStatus::ShowExpiring(const QString& connection, const QString& activity, int ms) {
  Show(connection, activity);
  expiry_.start(ms);
}

void TWindowStatus::EndExpiring() {
  // With no running timer, no expiring text is on show: Show replaced it or the timer already
  // fired, so the current text stays.
  if (!expiry_.isActive()) return;
  expiry_.stop();
  activity_->setText(QStringLiteral("Ready."));
  activity_->setToolTip(QString());
}

void TWindowStatus::Show(const QString& connection, const QString& activity) {
  expiry_.stop();
  activity_->setText(activity);
  activity_->setToolTip(activity);
  connection_->setText(connection);
  connection_->repaint();
  activity_->repaint();
}

void TWindowStatus::ShowConnection(const QString& text) {
  connection_->setText(text);
  connection_->repaint();
}

void TWindowStatus::ShowHotTracking(bool on) {
  hotTracking_->setText(on ? QStringLiteral("HotTrack ON") : QStringLiteral("HotTrack OFF"));
}

void TWindowStatus::ClearHotTracking() { hotTracking_->clear(); }

}  // namespace merovix
