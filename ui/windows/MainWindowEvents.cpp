// The main window's routing of the client's events to its parts. Each event
// goes to the part it concerns; the window itself keeps only the status
// line and the failure box.
#include <QMenu>
#include <optional>

#include "core/Guid.h"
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
    // A document the share no longer knows by that id is sought by its name.
    if (const std::optional<TGUID> document = StringToGUID(command); document && tabs_->ReopenRefused(*document))
      return;
    if (command == kw::Commit) tabs_->CommitFailed();
    if (command == kw::Data) tabs_->BodyFailed();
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
  client.OnDocumentData = [this](const TGUID& document, std::string_view body) {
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
  client.OnDocumentProgress = [this](const TGUID& document, size_t bytes) {
    tabs_->DocumentProgress(document, bytes, session_->LocalUserID());
  };
  client.OnDocument = [this](const TGUID&, const TGUID& folder, const TGUID& document, const std::string& name) {
    if (resumeListing_) listedAgain_.push_back({document, folder, name});
    filesPage_->AddDocument(document);
  };
  client.OnFolder = [this](const TGUID&, const TGUID& parent, const TGUID& folder, const std::string& name) {
    if (resumeListing_) foldersAgain_.emplace_back(folder, name);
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
    if (resumeListing_) ResumeListingEnded();
  };
  client.OnShutdown = [this](TMerovixClient*) { session_->ServerShutdown(); };
  client.OnConnectFailed = [this](TMerovixClient*, const std::string& reason) { session_->ConnectFailed(reason); };
  client.OnConnectionLost = [this](TMerovixClient*) { session_->ConnectionLost(); };
}

void TMerovixMain::ResumeListingEnded() {
  tabs_->FindAgainByName(listedAgain_);
  // The group's listing names the documents of the share's own folder only:
  // a document in a folder below it is looked for in that folder's listing.
  bool asked = false;
  for (const std::string& sought : tabs_->FoldersSought())
    for (const auto& [folder, name] : foldersAgain_)
      if (name == sought && foldersAskedAgain_.insert(folder).second) {
        filesPage_->ShowFolder(folder);
        asked = true;
      }
  if (asked) return;
  resumeListing_ = false;
  listedAgain_.clear();
  foldersAgain_.clear();
  foldersAskedAgain_.clear();
  const QStringList gone = tabs_->GiveUpSought();
  if (gone.isEmpty()) return;
  feedback_.PostError(QStringLiteral("%1 %2 no longer in the shared folder: what the tab showed stays, read-only.")
                          .arg(gone.join(QStringLiteral(", ")), gone.size() == 1 ? QStringLiteral("is")
                                                                                 : QStringLiteral("are")));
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
