#pragma once
// Trying again after a connection was lost without a word from the server
// or the user: the status bar counts down to each attempt ("Connection
// lost. Reconnecting in 4 s..."), the pauses grow from 1 s, doubling, to
// 30 s, and a "Cancel" button beside the status gives up. The clock is the
// transport's, so that the in-memory one drives it in tests.
#include <QString>
#include <functional>

#include "protocol/Transport.h"

class QPushButton;
class QStatusBar;

namespace merovix {

class TConnectionResume {
 public:
  static constexpr int kFirstPauseSeconds = 1;
  static constexpr int kLongestPauseSeconds = 30;

  struct THooks {
    std::function<void(const QString&)> SetStatus;
    std::function<void()> Attempt;    // connect again now
    std::function<void()> Cancelled;  // the user gave up
  };
  TConnectionResume(QStatusBar& bar, TTransport& transport, THooks hooks);
  ~TConnectionResume();
  TConnectionResume(const TConnectionResume&) = delete;
  TConnectionResume& operator=(const TConnectionResume&) = delete;

  // The connection was lost: the first attempt follows the first pause.
  void Begin();
  // The attempt did not get back in: the next one after a longer pause.
  void AttemptFailed();
  // Back in, or stopped for good: no more attempts, no Cancel button.
  void End();
  bool Active() const { return active_; }
  // Whether an attempt is under way (not counting down).
  bool Attempting() const { return active_ && !tick_.Pending(); }
  int PauseSeconds() const { return pause_; }

 private:
  void CountDown(int seconds);

  TTransport& transport_;
  THooks hooks_;
  QPushButton* cancel_ = nullptr;  // owned by the status bar
  TScheduled tick_;
  bool active_ = false;
  int pause_ = kFirstPauseSeconds;
};

}  // namespace merovix
