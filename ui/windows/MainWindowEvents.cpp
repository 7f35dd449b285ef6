// The main window's routing of the client's events to its parts. Each event
// goes to the part it concerns; the window itself keeps only the status
// line and the failure box.
#include "protocol/MerovixClient.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/BodyProgress.h"
#include "ui/windows/DocumentTabs.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/SharedFilesPage.h"
#include "ui/windows/WindowSession.h"
#include "wire/WireLines.h"

namespace merovix {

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
    session_->Login(user, group);
  };
  client.OnChat = [this](const TGUID& group, const std::string& sender, const std::string& text) {
    chatForm_->SetClient(client_.get());
    chatForm_->AddMessage(group, sender, text);
    SetStatus(FromBytes(sender) + QStringLiteral(" sent a message."));
  };
  client.OnGroupNotice = [this](const TGUID&, const std::string& kind, const std::string& name) {
    if (kind == "CHATTYPING" && name != client_->LoginName)
      SetStatus(FromBytes(name) + QStringLiteral(" is typing a message."));
    else if (kind == "CHATSTOPPED")
      SetStatus(QStringLiteral("Ready."));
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

void TMerovixMain::ClientError(const std::string& message) {
  feedback_.SetBusy(false);
  bodyProgress_->Finish();
  SetStatus(QStringLiteral("Ready."));
  feedback_.PostError(FromBytes(message));
}

void TMerovixMain::ClientFolderListStart() {
  filesPage_->ShowBoxes(true);
  feedback_.SetBusy(true);
  filesPage_->SetCurrentFolderID(session_->GroupID());
  SetStatus(QStringLiteral("Downloading shared folders..."));
}

}  // namespace merovix
