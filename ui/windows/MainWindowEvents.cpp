// The main window's routing of the client's events to its parts. Each event
// goes to the part it concerns; the window itself keeps only the status
// line and the failure box.
#include <QMenu>

#include "core/Text.h"
#include "protocol/MerovixClient.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/BodyProgress.h"
#include "ui/windows/DocumentTabs.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/MainMenus.h"
#include "ui/windows/SharedFilesPage.h"
#include "ui/windows/WindowSession.h"
#include "ui/windows/WindowStatus.h"
#include "wire/PresenceNotices.h"
#include "wire/WireLines.h"

namespace merovix {

namespace {
// How long "... is typing a message." stands without news.
constexpr int kTypingNoticeMs = 10000;
}  // namespace

void TMerovixMain::AssignClientEvents() {
  TMerovixClient& client = *client_;
  client.OnStatus = [this](TMerovixClient*, const std::string& text) { SetStatus(FromBytes(text)); };
  client.OnError = [this](TMerovixClient*, const std::string& command, const std::string& message) {
    if (command == kw::Login && session_->Resuming()) {
      session_->ResumeLoginRefused();  // tried again later, without a box
      return;
    }
    if (command == kw::Commit) tabs_->CommitFailed();
    ClientError(message);
  };
  client.OnCommitted = [this](const TGUID& document) { tabs_->Committed(document); };
  client.OnLogin = [this](TMerovixClient*, const TGUID&, const TGUID& user, const TGUID& group) {
    filesPage_->ExpectGroupListing();  // the client asks for it next
    session_->Login(user, group);
    // Two of the program's windows side by side: whose is which.
    const QString role = Share() ? QStringLiteral("sharing")
                                 : QStringLiteral("joined to ") + FromBytes(client_->Host);
    setWindowTitle(QStringLiteral("Orrindale - Merovix LE \u2014 %1, %2").arg(FromBytes(client_->LoginName), role));
  };
  client.OnChat = [this](const TGUID& group, const std::string& sender, const std::string& text) {
    chatForm_->SetClient(client_.get());
    chatForm_->AddMessage(group, sender, text);
    SetStatus(FromBytes(sender) + QStringLiteral(" sent a message."));
    // Unseen while the chat window is closed: the "Chat" menu says so.
    if (!chatForm_->isVisible()) menus_->MarkUnreadChat(++unreadChat_);
  };
  client.OnGroupNotice = [this](const TGUID&, const std::string& kind, const std::string& name) {
    GroupNotice(kind, name);
  };
  client.OnDocumentData = [this](const TGUID& document, const std::string& body) {
    tabs_->DocumentData(document, body, session_->LocalUserID());
  };
  client.OnChangedOnDisk = [this](const TGUID& document, const std::string& message, const std::string& version) {
    tabs_->CommitFailed();
    // The questions wait until the client's handler is done.
    QMetaObject::invokeMethod(
        this,
        [this, document, message, version] {
          feedback_.SetBusy(false);
          feedback_.Guarded([&] { tabs_->ChangedOnDisk(this, document, message, version); });
        },
        Qt::QueuedConnection);
  };
  client.OnDocumentProgress = [this](const TGUID& document, size_t bytes) { tabs_->DocumentProgress(document, bytes); };
  client.OnDocument = [this](const TGUID&, const TGUID&, const TGUID& document, const std::string& name) {
    if (resumeListing_) listedAgain_.emplace_back(document, name);
    filesPage_->AddDocument(document);
  };
  client.OnFolder = [this](const TGUID&, const TGUID& parent, const TGUID& folder, const std::string&) {
    filesPage_->AddFolder(session_->GroupID(), parent, folder);
  };
  client.OnDocumentRenamed = [this](const TGUID& document, const std::string& name) {
    filesPage_->DocumentRenamed(document);
    tabs_->Renamed(document, name);
  };
  client.OnDocumentDeleted = [this](const TGUID& document, const std::string&) { filesPage_->DocumentDeleted(document); };
  client.OnFolderListStart = [this](TMerovixClient*) { ClientFolderListStart(); };
  client.OnFolderListEnd = [this](TMerovixClient*) {
    SetStatus(QStringLiteral("Ready."));
    feedback_.SetBusy(false);
    if (resumeListing_) {
      resumeListing_ = false;
      tabs_->FindAgainByName(listedAgain_);
      listedAgain_.clear();
    }
  };
  client.OnShutdown = [this](TMerovixClient*) { session_->ServerShutdown(); };
  client.OnConnectFailed = [this](TMerovixClient*, const std::string& reason) { session_->ConnectFailed(reason); };
  client.OnConnectionLost = [this](TMerovixClient*) { session_->ConnectionLost(); };
}

void TMerovixMain::GroupNotice(const std::string& kind, const std::string& name) {
  if (kind == "CHATTYPING" && name != client_->LoginName) {
    // A stop that never comes (the partner's program ended) must not
    // leave the notice standing.
    status_->ShowExpiring(session_->ConnectionText(), FromBytes(name) + QStringLiteral(" is typing a message."),
                          kTypingNoticeMs);
  } else if (kind == "CHATSTOPPED") {
    // Ends a typing notice only: the sender's stop follows each message at
    // once and must not wipe "... sent a message." or other news.
    status_->EndExpiring();
  } else if (const QString news = presence_.Notice(kind, name, client_->LoginName); !news.isEmpty()) {
    SetStatus(news);
    if (SameTextIgnoringCase(kind, kw::Committed))
      if (const std::optional<TCommitNoticeText> commit = ParseCommitNoticeText(name)) tabs_->CommittedElsewhere(commit->Document);
  }
}

void TMerovixMain::FillWhoIsHere() {
  QMenu& menu = *menus_->WhoIsHere1;
  menu.clear();
  TMerovixProxy* current = tabs_->CurrentProxy();
  QString documentName;
  if (current)
    if (const TDOCUMENTINFO* record = client_->Documents.FindDocumentInfo(current->Manager->DocumentID))
      documentName = FromBytes(record->Name);
  for (const QString& line : presence_.Describe(client_->LoginName, session_->LocalUserID(),
                                                current ? current->Manager : nullptr, documentName))
    menu.addAction(QString(line).replace(QLatin1Char('&'), QStringLiteral("&&")));  // no access key from a name
}

void TMerovixMain::ClientError(const std::string& message) {
  feedback_.SetBusy(false);
  bodyProgress_->Finish();
  SetStatus(QStringLiteral("Ready."));
  feedback_.PostError(FromBytes(message));
}

void TMerovixMain::ClientFolderListStart() {
  filesPage_->ShowBoxes(true);
  feedback_.SetBusy(true);
  filesPage_->ListingStarted();
  SetStatus(QStringLiteral("Downloading shared folders..."));
}

}  // namespace merovix
