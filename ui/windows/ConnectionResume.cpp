/*
 * Counts down to each reconnection attempt on the transport's clock. CountDown posts the status
 * and schedules itself one second later with one second less. At zero it calls Attempt.
 * AttemptFailed starts a doubled pause, Cancel or End stops everything, and active_ guards each
 * step.
 */
#include "ui/windows/ConnectionResume.h"

#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

namespace merovix {

TConnectionResume::TConnectionResume(QStatusBar& bar, TTransport& transport, THooks hooks)
    : transport_(transport), hooks_(std::move(hooks)) {
  cancel_ = new QPushButton(QStringLiteral("Cancel"), &bar);
  cancel_->setObjectName(QStringLiteral("CancelReconnect"));
  cancel_->setAccessibleName(QStringLiteral("Cancel reconnecting"));
  cancel_->setFlat(true);
  bar.addWidget(cancel_);
  cancel_->hide();
  QObject::connect(cancel_, &QPushButton::clicked, cancel_, [this] {
    if (!active_) return;
    End();
    hooks_.Cancelled();
  });
}

// The scheduled callback captures this, so it must not run after destruction.
TConnectionResume::~TConnectionResume() { tick_.Cancel(); }

void TConnectionResume::Begin() {
  active_ = true;
  pause_ = kFirstPauseSeconds;
  cancel_->show();
  CountDown(pause_);
}

void TConnectionResume::AttemptFailed() {
  if (!active_) return;
  // The pauses run 1, 2, 4, 8, 16, 30, 30 seconds.
  pause_ = std::min(pause_ * 2, kLongestPauseSeconds);
  CountDown(pause_);
}

void TConnectionResume::End() {
  active_ = false;
  tick_.Cancel();
  cancel_->hide();
}

void TConnectionResume::CountDown(int seconds) {
  // Cancelling the previous tick keeps a single countdown running when CountDown is restarted.
  tick_.Cancel();
  if (seconds <= 0) {
    hooks_.SetStatus(QStringLiteral("Connection lost. Reconnecting..."));
    hooks_.Attempt();
    return;
  }
  hooks_.SetStatus(QStringLiteral("Connection lost. Reconnecting in %1 s...").arg(seconds));
  tick_ = transport_.Schedule(1000, [this, seconds] {
    // A tick that arrives after End is ignored.
    if (active_) CountDown(seconds - 1);
  });
}

}  // namespace merovix
