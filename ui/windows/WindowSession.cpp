#include "ui/windows/WindowSession.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>
#include <exception>

#include "protocol/MerovixClient.h"
#include "protocol/ShareShutdown.h"
#include "store/FolderPath.h"
#include "store/GroupUsers.h"
#include "store/StoreError.h"
#include "ui/desktop/JoinLink.h"
#include "ui/desktop/TrustedHosts.h"
#include "ui/desktop/ShareSettings.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/dialogs/PlainMessage.h"
#include "ui/dialogs/SyncFileForm.h"
#include "ui/text/PortText.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/BodyProgress.h"
#include "ui/windows/ConnectionResume.h"
#include "ui/windows/DiscardQuestion.h"
#include "ui/windows/DiskChangeQuestions.h"
#include "ui/windows/WindowFeedback.h"

namespace merovix {

namespace {

// A reason as a sentence's end: without its own full stop.
QString Reason(const std::string& text) {
  QString reason = FromBytes(text).trimmed();
  while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return reason;
}

}  // namespace

TWindowSession::TWindowSession(TParts parts, THooks hooks) : parts_(std::move(parts)), hooks_(std::move(hooks)) {
  resume_ = std::make_unique<TConnectionResume>(
      parts_.StatusBar, parts_.Transport,
      TConnectionResume::THooks{[this](const QString& text) { hooks_.SetStatus(text); },
                                [this] {
                                  parts_.Client.SetActive(true);
                                  hooks_.SetConnectionStatus(QStringLiteral("Connecting."));
                                },
                                [this] { parts_.Feedback.Guarded([this] { GiveUpResume(); }); }});
}

TWindowSession::~TWindowSession() = default;

QString TWindowSession::ConnectionText() const {
  if (share_ && share_->Server.Active()) return QStringLiteral("Listening.");
  // A closed connection may not have said so yet.
  if (IsStarted(state_) && parts_.Client.Connected()) return QStringLiteral("Connected.");
  return QStringLiteral("Not Listening/Connected.");
}

QString TWindowSession::HostText() const { return FromBytes(parts_.Client.Host); }

// ---- Starting ----------------------------------------------------------------------

bool TWindowSession::Start() {
  TConnectForm& form = parts_.ConnectForm;
  if (form.exec() != QDialog::Accepted) return false;
  const std::string nickname = form.UsernameText();
  // Sent raw at login and kept as typed in the account files: a name either
  // would break is refused before anything starts.
  if (const std::string refusal = NicknameRefusal(nickname); !refusal.empty()) {
    parts_.Feedback.ShowError(FromBytes(refusal));
    return false;
  }
  const bool peer = form.PeerSelected();
  const TPortText port = ParsePortText(peer ? form.PeerPortText() : form.ServerPortText());
  if (!port.Error.empty()) {
    parts_.Feedback.ShowError(FromBytes(port.Error));
    return false;
  }
  parts_.Client.LoginName = nickname;
  parts_.Client.Password = form.PasswordText();
  if (!(peer ? StartPeer(port.Port) : StartShare(port.Port))) return false;
  state_ = TWindowState::Working;
  return true;
}

bool TWindowSession::StartPeer(int port) {
  TMerovixClient& client = parts_.Client;
  client.SetActive(false);
  client.Host = Trim(parts_.ConnectForm.PeerNameText());
  client.Port = port;
  if (!SetUpTls(false)) return false;
  client.SetActive(true);
  hooks_.SetConnectionStatus(QStringLiteral("Connecting."));
  return true;
}

bool TWindowSession::StartShare(int port) {
  TMerovixClient& client = parts_.Client;
  client.SetActive(false);
  // Absolute, so that peers see the folder's own name (not "." or "..").
  const std::string folder = AbsoluteFolder(parts_.ConnectForm.ServerShareText());
  if (!SetUpTls(true)) return false;
  try {
    auto share = std::make_unique<TLocalShare>(parts_.Transport, parts_.DataFolder, client.LoginName, client.Password,
                                               folder);
    share->Server.Log = parts_.ServerLog;
    share->Server.LockGraceMs = LockGraceMsSetting();
    share->Server.OnBeforeDocumentSend = [this](const TGUID&, const TGUID& user, const std::string& document,
                                                const std::string& name) {
      if (user != parts_.Client.UserID) parts_.SyncFileForm.ShowSync(name, document);  // not this window's own request
    };
    share->Server.OnAfterDocumentSend = [this](const TGUID&, const TGUID& user, const std::string&,
                                               const std::string&) {
      if (user != parts_.Client.UserID) parts_.SyncFileForm.HideSync();
    };
    share->Server.OnChangedOnDisk = [this](const TGUID&, const TGUID& user, const std::string& document,
                                           const std::string& name) {
      // This window's own commit is asked about in its own box.
      if (user != parts_.Client.UserID) {
        hooks_.SetStatus(QStringLiteral("%1's commit of %2 was refused: the file changed on disk.")
                             .arg(FromBytes(name), FromBytes(document)));
        parts_.SyncFileForm.ShowChangedOnDisk(name, document);
      }
    };
    share->Listen(port);
    share_ = std::move(share);
  } catch (const std::exception& error) {
    parts_.Feedback.ShowError(QStringLiteral("Could not share %1 on port %2: %3.")
                                  .arg(QDir::toNativeSeparators(FromBytes(folder)))
                                  .arg(port)
                                  .arg(Reason(error.what())));
    return false;
  }
  groupID_ = share_->Group();
  client.Host = "localhost";
  client.Port = port;
  client.SetActive(true);
  if (share_->Server.Active()) hooks_.SetConnectionStatus(QStringLiteral("Listening."));
  return true;
}

void TWindowSession::CopyJoinLink() {
  if (!share_) return;
  const QString link = FromBytes(ThisMachineJoinLink(share_->Server.ListeningPort(), shareFingerprint_));
  QGuiApplication::clipboard()->setText(link);
  hooks_.SetStatus(QStringLiteral("Join link copied: ") + link);
}

// ---- The client's news ---------------------------------------------------------------

void TWindowSession::Login(const TGUID& userID, const TGUID& groupID) {
  localUserID_ = userID;
  groupID_ = groupID;
  loggedIn_ = true;
  const bool resumed = resume_->Active();
  resume_->End();
  // A host that let this user in is worth offering next time; the own
  // share is not.
  if (!share_) parts_.ConnectForm.RememberPeer(parts_.Client.Host, parts_.Client.Port);
  hooks_.SetStatus(QStringLiteral("Logged in."));
  if (resumed && hooks_.Resumed) hooks_.Resumed();
}

bool TWindowSession::Resuming() const { return resume_->Active(); }

void TWindowSession::ResumeLoginRefused() {
  if (!resume_->Active()) return;
  // Maybe the server has not noticed yet that the lost connection is gone.
  parts_.Client.SetActive(false);
  resume_->AttemptFailed();
}

void TWindowSession::GiveUpResume() {
  // Giving up the window's own connection stops its share: the changes
  // nobody committed are asked about first, and a "Cancel" tries on.
  if (share_ && !ConfirmStopSharing()) {
    resume_->Begin();
    return;
  }
  resume_->End();
  hooks_.SetStatus(QStringLiteral("Ready."));
  parts_.Feedback.ShowError(QStringLiteral("The connection to %1 was lost.").arg(HostText()));
  if (!TakesNews(state_)) return;
  if (hooks_.KeepDocuments) hooks_.KeepDocuments();
  DisconnectAll();
  hooks_.ShowIdle();
}

void TWindowSession::Later(std::function<void()> step) {
  QMetaObject::invokeMethod(
      &parts_.Window,
      [this, step = std::move(step)] {
        if (TakesNews(state_)) step();
      },
      Qt::QueuedConnection);
}

// The three ways a connection ends that the user did not choose are told
// once the client's handler is done, and each returns the window to idle.
void TWindowSession::ServerShutdown() {
  if (share_) return;  // this window's own share says so; it knows
  if (state_ == TWindowState::Working) state_ = TWindowState::ServerLeaving;
  Later([this] {
    ShowPlainMessage(&parts_.Window, QStringLiteral("The server you were connected to has shut down."));
    if (!TakesNews(state_)) return;
    // What the documents show can still be read and saved.
    if (hooks_.KeepDocuments) hooks_.KeepDocuments();
    DisconnectAll();
    hooks_.ShowIdle();
  });
}

void TWindowSession::ConnectFailed(const std::string& why) {
  if (resume_->Active()) {
    resume_->AttemptFailed();
    return;
  }
  const QString text = QStringLiteral("Could not connect to %1 on port %2: %3.")
                           .arg(HostText())
                           .arg(parts_.Client.Port)
                           .arg(Reason(why));
  Later([this, text] {
    parts_.Feedback.ShowError(text);
    if (!TakesNews(state_)) return;
    DisconnectAll();
    hooks_.ShowIdle();
  });
}

void TWindowSession::ConnectionLost() {
  parts_.Progress.Finish();
  if (state_ == TWindowState::ServerLeaving) return;  // no news: the server said it stops
  const bool wasLoggedIn = loggedIn_;
  loggedIn_ = false;
  // A share that was working is tried again, the window's own as a joined
  // one (whose loss must not end the share for everybody); the documents
  // stay as they are meanwhile, typing included.
  if (state_ == TWindowState::Working && (wasLoggedIn || resume_->Active())) {
    if (resume_->Active()) {
      resume_->AttemptFailed();
    } else {
      if (hooks_.LinkLost) hooks_.LinkLost();
      resume_->Begin();
    }
    return;
  }
  const QString text = QStringLiteral("The connection to %1 was lost.").arg(HostText());
  // A server that turned us away said why in its own box; that one box is enough.
  const bool refused = parts_.Client.RefusedByServer();
  Later([this, text, refused] {
    if (state_ == TWindowState::ServerLeaving) return;
    hooks_.SetStatus(QStringLiteral("Ready."));
    if (!refused) parts_.Feedback.ShowError(text);
    if (!TakesNews(state_)) return;
    StopWork();
  });
}

// ---- Stopping --------------------------------------------------------------------------

bool TWindowSession::StopWork() {
  if (!ConfirmStop()) return false;
  if (resume_->Active() && hooks_.KeepDocuments) hooks_.KeepDocuments();  // nothing can be committed now
  DisconnectAll();
  hooks_.ShowIdle();
  return true;
}

bool TWindowSession::ConfirmStop() {
  if (!IsStarted(state_)) return true;
  if (share_) {
    // The typing in held lines belongs in the shared copy that is committed
    // (while the window's own connection is being tried again, it cannot).
    if (hooks_.PublishTyping && !resume_->Active()) {
      hooks_.PublishTyping();
      TWindowFeedback::RunPendingEvents(100);
    }
    return ConfirmStopSharing();
  }
  if (resume_->Active()) return true;
  if (!hooks_.ConfirmDiscard || !parts_.Client.Connected()) return true;
  const TWindowState before = state_;
  state_ = TWindowState::AskingToStop;
  const bool go = hooks_.ConfirmDiscard(QStringLiteral("before disconnecting"));
  state_ = before;
  return go;
}

bool TWindowSession::ConfirmStopSharing() {
  if (!share_) return true;
  const std::vector<TGUID> changed = share_->Server.ChangedDocuments();
  if (changed.empty()) return true;
  QStringList names;
  for (const TGUID& document : changed) names << FromBytes(share_->FileStore.DocumentName(document));
  const TWindowState before = state_;
  state_ = TWindowState::AskingToStop;
  const TDiscardChoice answer = AskCommitBeforeDiscard(
      &parts_.Window, QStringLiteral("Commit the changes to %1 before stopping sharing?").arg(NameList(names)));
  state_ = before;
  if (answer == TDiscardChoice::Discard) return true;
  if (answer != TDiscardChoice::Commit || !share_) return false;
  for (const TGUID& document : changed) {
    try {
      if (!CommitAtStop(document)) return false;
    } catch (const std::exception& error) {
      parts_.Feedback.ShowError(QStringLiteral("The changes to \"%1\" could not be committed: %2. Sharing goes on.")
                                    .arg(FromBytes(share_->FileStore.DocumentName(document)), Reason(error.what())));
      return false;
    }
  }
  return true;
}

bool TWindowSession::CommitAtStop(const TGUID& document) {
  try {
    share_->Server.CommitDocument(document);
    return true;
  } catch (const EChangedOnDisk& changed) {
    const QString name = FromBytes(share_->FileStore.DocumentName(document));
    const TWindowState before = state_;
    state_ = TWindowState::AskingToStop;
    const TStopDiskChoice choice = AskAboutDiskChangeAtStop(&parts_.Window, name);
    state_ = before;
    if (choice == TStopDiskChoice::Cancel || !share_) return false;
    // Overwritten only if the file is still as it was asked about.
    if (choice == TStopDiskChoice::Overwrite) share_->Server.CommitDocument(document, changed.Version);
    return true;
  }
}

void TWindowSession::DisconnectAll() {
  if (state_ == TWindowState::Stopping) return;
  state_ = TWindowState::Stopping;
  resume_->End();
  loggedIn_ = false;
  parts_.Feedback.SetBusy(false);
  parts_.Progress.Finish();
  parts_.Client.SetActive(false);
  TWindowFeedback::RunPendingEvents();
  if (share_) {
    ShutDownShare(share_->Server, [](int ms) { TWindowFeedback::RunPendingEvents(ms); });
    share_.reset();
  }
  parts_.SyncFileForm.HideSync();
  hooks_.EmptyWindow();
  state_ = TWindowState::Idle;
  hooks_.SetStatus(QStringLiteral("Ready."));
}

}  // namespace merovix
