#pragma once
// The main window's connection: starting peer mode (the client joins a
// host) or share mode (the window's own share, see TLocalShare, and the
// client logged in to it), the client's news about the connection (login,
// the server's shutdown, a failed connect, a lost connection), the question
// about uncommitted changes before sharing stops, and stopping.
//
// It keeps the window's state (WindowState.h) and is the only one to move
// it. What the window shows of a start or a stop it leaves to the window,
// through the hooks.
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "core/Guid.h"
#include "core/Log.h"
#include "protocol/LocalShare.h"
#include "protocol/Transport.h"
#include "ui/windows/WindowState.h"

class QStatusBar;
class QWidget;

namespace merovix {

class TBodyProgress;
class TConnectionResume;
class TConnectForm;
class TMerovixClient;
class TSyncFileForm;
class TTrustedHosts;
class TWindowFeedback;

class TWindowSession {
 public:
  struct TParts {
    QWidget& Window;  // parent of the boxes; its event loop runs the news
    TMerovixClient& Client;
    TTransport& Transport;
    std::string DataFolder;  // the share's account folder
    TLog ServerLog;          // the share's log
    TWindowFeedback& Feedback;
    TBodyProgress& Progress;
    TConnectForm& ConnectForm;
    TSyncFileForm& SyncFileForm;
    QStatusBar& StatusBar;  // where the resume after a lost connection counts down
  };
  struct THooks {
    std::function<void(const QString&)> SetStatus;
    std::function<void(const QString&)> SetConnectionStatus;
    // Empties the window once the connection and the share are gone.
    std::function<void()> EmptyWindow;
    // The idle state of the actions and menus.
    std::function<void()> ShowIdle;
    // Before the connection ends on the user's word: asks about typing not
    // published and changes not committed in the open documents (when:
    // "before disconnecting") and commits them; false to go on working.
    std::function<bool(const QString& when)> ConfirmDiscard;
    // Publishes the typing in every line the user holds.
    std::function<void()> PublishTyping;
    // The connection was lost and is tried again: the documents keep what
    // the user does meanwhile.
    std::function<void()> LinkLost;
    // Logged in again after a lost connection: the window reopens its documents.
    std::function<void()> Resumed;
    // The connection is gone for good (the share stopped, the user gave up
    // reconnecting): the open documents stay, read-only.
    std::function<void()> KeepDocuments;
  };

  TWindowSession(TParts parts, THooks hooks);
  ~TWindowSession();
  TWindowSession(const TWindowSession&) = delete;
  TWindowSession& operator=(const TWindowSession&) = delete;

  TWindowState State() const { return state_; }
  TLocalShare* Share() const { return share_.get(); }
  const TGUID& LocalUserID() const { return localUserID_; }
  const TGUID& GroupID() const { return groupID_; }
  // What the connection panel says: "Listening.", "Connected." or
  // "Not Listening/Connected.".
  QString ConnectionText() const;

  // Runs the connection dialog and starts peer or share mode (Idle ->
  // Working); false when the dialog was closed or the start failed (the
  // failure is shown). Connecting and logging in follow through the
  // client's events.
  bool Start();
  // In share mode with changed documents: asks whether to commit them first
  // and does so (AskingToStop while the question is open); false when the
  // user cancelled or a commit failed.
  bool ConfirmStopSharing();
  // Stops everything, the share after telling its peers (Stopping, then
  // Idle), and has the window emptied.
  void DisconnectAll();
  // Stops a started connection as "Disconnect" does, asking first.
  bool StopWork();
  // Asks about work that stopping would throw away, on either side, and
  // commits it when the user says so; false when the user cancelled or a
  // commit failed. Asks a joined share nothing while the connection is down.
  bool ConfirmStop();
  // Whether a lost connection is being tried again.
  bool Resuming() const;
  // The server refused the login of an attempt to get back in.
  void ResumeLoginRefused();
  // Puts the join link of the share on the clipboard.
  void CopyJoinLink();

  // The client's news.
  void Login(const TGUID& userID, const TGUID& groupID);
  void ServerShutdown();
  void ConnectFailed(const std::string& why);
  void ConnectionLost();

 private:
  // Gives up a lost connection as the user cancelled: said in a box, the
  // documents kept read-only, the window idle.
  void GiveUpResume();
  bool StartPeer(int port);
  bool StartShare(int port);
  // Sets the transport up for the dialog's encryption choice (WindowSessionTls.cpp);
  // false, after saying why, when it cannot be had.
  bool SetUpTls(bool sharing);
  // Commits a document at stop; when its file changed on disk, asks whether
  // to overwrite it or keep the disk's version. False when the user
  // cancelled the stop; throws what the commit throws otherwise.
  bool CommitAtStop(const TGUID& document);
  // Runs step once the client's handler is done, if the news still matters then.
  void Later(std::function<void()> step);
  QString HostText() const;

  TParts parts_;
  THooks hooks_;
  TWindowState state_ = TWindowState::Idle;
  std::unique_ptr<TLocalShare> share_;
  std::string shareFingerprint_;  // of the share's certificate, when it is encrypted
  std::unique_ptr<TTrustedHosts> trustedHosts_;
  std::unique_ptr<TConnectionResume> resume_;
  bool loggedIn_ = false;  // the current connection logged in
  TGUID localUserID_;
  TGUID groupID_;
};

}  // namespace merovix
