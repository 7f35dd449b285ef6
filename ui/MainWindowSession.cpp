// The main window's connection: starting peer or share mode, the client's
// events, the share's document hooks, and stopping again.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <exception>

#include "store/MAuthPhysical.h"
#include "ui/ChatForm.h"
#include "ui/ConnectForm.h"
#include "ui/MainWindow.h"
#include "ui/PlainMessage.h"
#include "ui/PortText.h"
#include "ui/SyncFileForm.h"
#include "ui/TextBytes.h"

namespace merovix {

namespace {

// A reason as a sentence's end: without its own full stop.
QString Reason(const std::string& text) {
  // Trims the ends, then drops every trailing full stop, so "timed out.." becomes "timed out" and
  // the caller's own "%3." ends the sentence with exactly one.
  QString reason = FromBytes(text).trimmed();
  while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return reason;
}

}  // namespace

// Each handler captures this and forwards only the arguments the window's member uses.
void TMerovixMain::AssignClientEvents() {
  TMerovixClient& client = *client_;
  client.OnStatus = [this](TMerovixClient*, const std::string& text) { SetStatus(FromBytes(text)); };
  client.OnError = [this](TMerovixClient*, const std::string&, const std::string& message) { ClientError(message); };
  client.OnLogin = [this](TMerovixClient*, const TGUID&, const TGUID& user, const TGUID& group) {
    ClientLogin(user, group);
  };
  client.OnChat = [this](const TGUID& group, const std::string& sender, const std::string& text) {
    ClientChat(group, sender, text);
  };
  client.OnGroupNotice = [this](const TGUID&, const std::string& kind, const std::string& name) {
    ClientGroupNotice(kind, name);
  };
  client.OnDocumentData = [this](const TGUID& document, const std::string& body) {
    ClientDocumentData(document, body);
  };
  client.OnDocument = [this](const TGUID&, const TGUID&, const TGUID& document, const std::string&) {
    ClientDocument(document);
  };
  client.OnFolder = [this](const TGUID&, const TGUID& parent, const TGUID& folder, const std::string&) {
    ClientFolder(parent, folder);
  };
  client.OnFolderListStart = [this](TMerovixClient*) { ClientFolderListStart(); };
  client.OnFolderListEnd = [this](TMerovixClient*) { ClientFolderListEnd(); };
  client.OnShutdown = [this](TMerovixClient*) { ClientShutdown(); };
  client.OnConnectFailed = [this](TMerovixClient*, const std::string& reason) { ClientConnectFailed(reason); };
  client.OnConnectionLost = [this](TMerovixClient*) { ClientConnectionLost(); };
}

// ---- Client events -------------------------------------------------------------

void TMerovixMain::ClientError(const std::string& Message) {
  // An error ends any wait in progress: the cursor and the status are reset before the message is
  // posted.
  SetWaitCursor(false);
  SetStatus(QStringLiteral("Ready."));
  PostError(FromBytes(Message));
}

void TMerovixMain::ClientLogin(const TGUID& UserID, const TGUID& GroupID) {
  localUserID_ = UserID;
  groupID_ = GroupID;
  SetStatus(QStringLiteral("Logged in."));
}

void TMerovixMain::ClientChat(const TGUID& GroupID, const std::string& Sender, const std::string& Text) {
  // The chat form is given the current client on each incoming message, before the message is
  // added.
  chatForm_->SetClient(client_.get());
  chatForm_->AddMessage(GroupID, Sender, Text);
  SetStatus(FromBytes(Sender) + QStringLiteral(" sent a message."));
}

void TMerovixMain::ClientGroupNotice(const std::string& Kind, const std::string& Name) {
  // A typing notice carrying this login's own name is ignored; a stop notice from anyone resets
  // the status.
  if (Kind == "CHATTYPING" && Name != client_->LoginName)
    SetStatus(FromBytes(Name) + QStringLiteral(" is typing a message."));
  else if (Kind == "CHATSTOPPED")
    SetStatus(QStringLiteral("Ready."));
}

void TMerovixMain::ClientFolderListStart() {
  Folderbox->show();
  FileBox->show();
  SetWaitCursor(true);
  // The folder list begins at the group's root: the group id stored at login or taken from the
  // share.
  currentFolderID_ = groupID_;
  SetStatus(QStringLiteral("Downloading shared folders..."));
}

void TMerovixMain::ClientFolderListEnd() {
  SetStatus(QStringLiteral("Ready."));
  SetWaitCursor(false);
}

// The three ways a connection ends that the user did not choose are told
// once the client's handler is done, and each returns the window to idle.
void TMerovixMain::ClientShutdown() {
  if (share_) return;  // this window's own share says so; it knows
  // ClientConnectionLost checks this flag and says nothing more, because the server has already
  // said why the connection ends; ConnectOrListen clears it before the next start.
  shutdownNoticed_ = true;
  // Queued, so the message box does not run inside the client's handler.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Says nothing when the window is already idle, is stopping, or is asking whether to
        // commit.
        if (!started_ || stopping_ || askingToStop_) return;
        ShowPlainMessage(this, QStringLiteral("The server you were connected to has shutdown."));
        // Checked again because the message box runs a nested event loop: the user may have
        // stopped or disconnected in the meantime, and DisconnectAll is then not run a second
        // time.
        if (!started_ || stopping_ || askingToStop_) return;
        DisconnectAll();
        ShowIdleActions();
      },
      Qt::QueuedConnection);
}

void TMerovixMain::ClientConnectFailed(const std::string& Why) {
  // Reason drops the reason's own full stop, so "refused." becomes "...: refused."
  const QString text = QStringLiteral("Could not connect to %1 on port %2: %3.")
                           .arg(HostText())
                           .arg(client_->Port)
                           .arg(Reason(Why));
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        if (!started_ || stopping_ || askingToStop_) return;
        ShowError(text);
        if (!started_ || stopping_ || askingToStop_) return;
        DisconnectAll();
        ShowIdleActions();
      },
      Qt::QueuedConnection);
}

void TMerovixMain::ClientConnectionLost() {
  // Checked here and again in the queued call, since a shutdown notice may come in while the call
  // waits.
  if (shutdownNoticed_) return;
  const QString text = QStringLiteral("The connection to %1 was lost.").arg(HostText());
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        if (!started_ || stopping_ || askingToStop_ || shutdownNoticed_) return;
        SetStatus(QStringLiteral("Ready."));
        ShowError(text);
        if (!started_ || stopping_ || askingToStop_) return;
        // Unlike the other two paths, this one goes through StopWork, which may first ask to
        // commit a share's changes; if that is cancelled, the connection state and actions are
        // left as they are.
        StopWork();
      },
      Qt::QueuedConnection);
}

// ---- The share's document hooks ---------------------------------------------------

void TMerovixMain::BeforeDocumentSend(const TGUID& UserID, const std::string& DocumentName,
                                      const std::string& UserName) {
  if (UserID == client_->UserID) return;  // this window's own request
  syncFileForm_->ShowSync(UserName, DocumentName);
}

void TMerovixMain::AfterDocumentSend(const TGUID& UserID) {
  // Hides the form only for other users, matching BeforeDocumentSend, which shows it only for
  // them.
  if (UserID != client_->UserID) syncFileForm_->HideSync();
}

// ---- Starting --------------------------------------------------------------------

void TMerovixMain::actConnectExecute() {
  // The actions change only after a successful start; a cancelled dialog or a refused name or port
  // leaves them idle.
  if (!ConnectOrListen()) return;
  actConnect->setVisible(false);
  actDisconnect->setVisible(true);
  actDisconnect->setEnabled(true);
  Chat1->menuAction()->setVisible(true);
}

bool TMerovixMain::ConnectOrListen() {
  if (connectForm_->exec() != QDialog::Accepted) return false;
  const std::string nickname = connectForm_->UsernameText();
  // Sent raw at login and kept as typed in the account files: a name either
  // would break is refused before anything starts.
  if (!TMAuthPhysical::IsValidUserName(nickname)) {
    ShowError(QStringLiteral("The nickname \"") + FromBytes(nickname) +
              QStringLiteral("\" cannot be used: a nickname must not hold \"=\", \":\", spaces or control "
                             "characters, nor begin with a double quote."));
    return false;
  }
  const bool peer = connectForm_->PeerSelected();
  // Which port field is read depends on the mode; ParsePortText reports any problem in Error.
  const TPortText port = ParsePortText(peer ? connectForm_->PeerPortText() : connectForm_->ServerPortText());
  if (!port.Error.empty()) {
    ShowError(FromBytes(port.Error));
    return false;
  }
  client_->LoginName = nickname;
  client_->Password = connectForm_->PasswordText();
  // Cleared before starting, so a shutdown from an earlier session does not silence this session's
  // connection-lost notice.
  shutdownNoticed_ = false;
  if (!(peer ? StartPeer(port.Port) : StartShare(port.Port))) return false;
  // Set only after a successful start; the queued handlers above do nothing while it is false.
  started_ = true;
  pc_Pages->show();
  return true;
}

bool TMerovixMain::StartPeer(int Port) {
  // The client is made inactive while the host and port change, then activated again with the new
  // values.
  client_->SetActive(false);
  client_->Host = TrimmedBytes(connectForm_->PeerNameText());
  client_->Port = Port;
  client_->SetActive(true);
  SetConnectionStatus(QStringLiteral("Connecting."));
  return true;
}

bool TMerovixMain::StartShare(int Port) {
  currentFolderID_ = NullGUID;
  client_->SetActive(false);
  // Absolute, so that peers see the folder's own name (not "." or "..").
  const QString folder = QDir::cleanPath(QFileInfo(FromBytes(connectForm_->ServerShareText())).absoluteFilePath());
  try {
    // Built and set to listen in a local pointer first: if anything throws, the partly built share
    // is destroyed and share_ is not assigned.
    auto share = std::make_unique<TLocalShare>(*transport_, dataFolder_, client_->LoginName, client_->Password,
                                               ToBytes(folder));
    share->Server.Log = serverLog_;
    share->Server.OnBeforeDocumentSend = [this](const TGUID&, const TGUID& user, const std::string& document,
                                                const std::string& name) { BeforeDocumentSend(user, document, name); };
    share->Server.OnAfterDocumentSend = [this](const TGUID&, const TGUID& user, const std::string&,
                                               const std::string&) { AfterDocumentSend(user); };
    share->Listen(Port);
    share_ = std::move(share);
  } catch (const std::exception& error) {
    ShowError(QStringLiteral("Could not share %1 on port %2: %3.")
                  .arg(QDir::toNativeSeparators(folder))
                  .arg(Port)
                  .arg(Reason(error.what())));
    return false;
  }
  // The window then joins its own share as a client over localhost, on the same port and in the
  // group the share reports.
  groupID_ = share_->Group();
  client_->Host = "localhost";
  client_->Port = Port;
  client_->SetActive(true);
  if (share_->Server.Active()) SetConnectionStatus(QStringLiteral("Listening."));
  return true;
}

// ---- Stopping --------------------------------------------------------------------

void TMerovixMain::actDisconnectExecute() { StopWork(); }

void TMerovixMain::Exit1Click() {
  // DisconnectAll runs before close(), so the window closes with no share and no connection left
  // open.
  if (!ConfirmStopSharing()) return;
  DisconnectAll();
  exiting_ = true;
  close();
  exiting_ = false;  // when something kept the window open after all
}

bool TMerovixMain::StopWork() {
  if (!ConfirmStopSharing()) return false;
  DisconnectAll();
  ShowIdleActions();
  return true;
}

bool TMerovixMain::ConfirmStopSharing() {
  // Nothing needs confirming in peer mode or when no shared document has changes.
  if (!share_) return true;
  const std::vector<TGUID> changed = share_->Server.ChangedDocuments();
  if (changed.empty()) return true;
  // While the box is open, askingToStop_ keeps the queued connection handlers quiet.
  askingToStop_ = true;
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                  QStringLiteral("Commit the changes to %1 document(s) before stopping sharing?").arg(changed.size()),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  const int answer = box.exec();
  askingToStop_ = false;
  // No stops without committing; Cancel, Escape, or a share that went away while the box was open
  // all keep sharing.
  if (answer == QMessageBox::No) return true;
  if (answer != QMessageBox::Yes || !share_) return false;
  for (const TGUID& document : changed) {
    try {
      // Stops at the first failure; documents committed before it stay committed, and sharing goes
      // on.
      share_->Server.CommitDocument(document);
    } catch (const std::exception& error) {
      ShowError(QStringLiteral("The changes to \"%1\" could not be committed: %2. Sharing goes on.")
                    .arg(FromBytes(share_->FileStore.DocumentName(document)), Reason(error.what())));
      return false;
    }
  }
  return true;
}

void TMerovixMain::DisconnectAll() {
  // stopping_ blocks re-entry from the events run below, and it is cleared again at the end.
  if (stopping_) return;
  stopping_ = true;
  SetWaitCursor(false);
  // The client stops first, and pending events are run so that its disconnect is handled before
  // the share is taken down.
  client_->SetActive(false);
  RunPendingEvents();
  if (share_) {
    // Every group with someone still logged in hears that the share stops.
    for (const TGUID& group : share_->Server.LoggedInGroups()) share_->Server.AnnounceShutdown(group);
    // Pending events run again so that the announcements can go out before the server is made
    // inactive.
    RunPendingEvents(200);
    share_->Server.SetActive(false);
    RunPendingEvents();
    share_.reset();
  }
  syncFileForm_->HideSync();
  ClearFolderTree();
  ClearFileList();
  Folderbox->hide();
  FileBox->hide();
  // Walks backwards because RetireDocument removes each binding from proxies_, which would shift
  // the later indices.
  for (int i = proxies_.Count() - 1; i >= 0; --i) RetireDocument(proxies_[i]);
  currentProxy_ = nullptr;
  statusPanels_[2]->clear();
  pc_Pages->hide();
  started_ = false;
  stopping_ = false;
  SetStatus(QStringLiteral("Ready."));
}

void TMerovixMain::ShowIdleActions() {
  actConnect->setVisible(true);
  actDisconnect->setVisible(false);
  Document1->menuAction()->setVisible(false);
  Chat1->menuAction()->setVisible(false);
}

QString TMerovixMain::HostText() const { return FromBytes(client_->Host); }

}  // namespace merovix
