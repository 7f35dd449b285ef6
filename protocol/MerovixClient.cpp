#include "protocol/MerovixClient.h"

#include <algorithm>
#include <cctype>

#include "core/Base64.h"
#include "core/Md5.h"
#include "protocol/WireFields.h"
#include "protocol/WireLines.h"

namespace merovix {

namespace {

const std::string& Field(const std::vector<std::string>& Fields, size_t Index) {
  if (Index >= Fields.size())
    throw EMissingFieldError("Line has no field " + std::to_string(Index) + ": \"" + Fields[0].substr(0, 40) + "\"");
  return Fields[Index];
}

std::string UpperCase(std::string_view Text) {
  std::string upper(Text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

TMerovixClient::TMerovixClient(TTransport& Transport) : transport_(Transport) {}

TMerovixClient::~TMerovixClient() {
  // Notifications after this point would reach a client that is gone, so
  // the connection is detached before it is closed.
  DetachConnection();
}

void TMerovixClient::DetachConnection() {
  if (!connection_) return;
  std::shared_ptr<TConnection> connection = std::move(connection_);
  connection->OnConnected = nullptr;
  connection->OnReadable = nullptr;
  connection->OnDisconnected = nullptr;
  connection->OnError = nullptr;
  connection->Close();
}

void TMerovixClient::SetActive(bool On) {
  if (On) {
    if (connected_ || (connection_ && connection_->Connected())) return;
    Open();
    return;
  }
  if (connection_ && connection_->Connected()) {
    Documents.Clear();
    Folders.Clear();
    closing_ = true;
    connection_->Close();  // the disconnect notification clears connected_
  } else if (connection_ && !connected_) {
    DetachConnection();  // an attempt still under way
  }
}

void TMerovixClient::Open() {
  DetachConnection();
  receiveBuffer_.Clear();
  closing_ = false;
  if (Port <= 0 || Port > 65535) return;
  connection_ = transport_.Connect(Host, static_cast<uint16_t>(Port));
  TConnection* connection = connection_.get();
  connection->OnConnected = [this] {
    connected_ = true;
    // An owner's handler failing must not reach the event loop either.
    try {
      if (OnStatus) OnStatus(this, std::string(kConnectedStatus));
    } catch (const std::exception&) {
    }
  };
  connection->OnDisconnected = [this] { connected_ = false; };
  connection->OnReadable = [this] { HandleReadable(); };
  // Socket errors are deliberately silent: a failed attempt leaves the client
  // unconnected, a broken connection shows only as the disconnect.
  connection->OnError = [](TSocketError, const std::string&) {};
}

void TMerovixClient::HandleReadable() {
  std::shared_ptr<TConnection> keep = connection_;
  std::string chunk = keep->Receive();
  // Nothing thrown while a line is processed may reach the event loop. The
  // failed line is dropped; the lines after it are still processed now, not
  // left waiting for more bytes that may never come.
  bool more = true;
  while (more) {
    try {
      ProcessReceived(chunk);
      more = false;
    } catch (const std::exception&) {
      chunk.clear();
    }
  }
}

void TMerovixClient::ProcessReceived(std::string_view Chunk) {
  receiveBuffer_.Append(Chunk);
  std::string line;
  while (!closing_ && receiveBuffer_.NextLine(line)) {
    // ProcessLine may run the event loop; the line is already off the buffer.
    std::string current = std::move(line);
    line.clear();
    ProcessLine(current);
  }
}

const std::string& TMerovixClient::GroupEventName() {
  if (groupEventName_.empty() || !(groupEventFor_ == GroupID)) {
    groupEventFor_ = GroupID;
    groupEventName_ = GUIDToString(GroupID);
  }
  return groupEventName_;
}

void TMerovixClient::ProcessLine(std::string_view Line) {
  const std::vector<std::string> fields = SplitFields(Line);
  if (fields.empty()) return;
  const std::string& head = fields[0];

  // 1. The server gave this connection a session: log in.
  if (head == kw::Session) {
    SessionText = Field(fields, 1);
    Subscribe(kw::Sync);
    Subscribe(SessionText);
    SendFields({kw::Login, SessionText, LoginName, Base64Encode(PasswordDigest(Password))});
  }

  // 2. A delta of a document whose body arrived here.
  if (!receivedIndex_.empty() && head.size() == 38 && receivedIndex_.count(UpperCase(head))) {
    std::optional<TGUID> document = StringToGUID(head);
    TMerovixProxy* proxy = (document && Proxies) ? Proxies->FindByDocument(*document) : nullptr;
    if (proxy) {
      TMXDelta delta;
      delta.Decode(Field(fields, 1));
      proxy->ApplyDelta(delta);
    }
  }

  // 3. An error line.
  if (head == kw::Err) {
    const std::string message = Base64Decode(Field(fields, 2));
    if (!OnError) throw EMerovixServerError(Field(fields, 1), message);
    OnError(this, Field(fields, 1), message);
  }

  // 4. A notice on the group's event.
  if (head == GroupEventName()) {
    const std::string& kind = Field(fields, 1);
    if (kind == kw::Shutdown) {
      if (OnShutdown) OnShutdown(this);
    } else if (kind == kw::Chat) {
      const std::string& sender = Field(fields, 2);
      const std::string text = Base64Decode(Field(fields, 3));
      if (OnChat) OnChat(GroupID, sender, text);
    } else {
      const std::string text = Base64Decode(Field(fields, 2));
      if (OnGroupNotice) OnGroupNotice(GroupID, kind, text);
    }
  }

  // 5. Lines addressed to this session.
  if (head == SessionText) {
    const std::string& kind = Field(fields, 1);
    if (kind == kw::Data) {
      const std::string& documentField = Field(fields, 2);
      const TGUID document = Base64ToGUID(documentField);
      const std::string body = Base64Decode(Field(fields, 3));
      if (TMerovixProxy* proxy = Proxies ? Proxies->FindByDocument(document) : nullptr) proxy->LoadText(body);
      if (OnDocumentData) OnDocumentData(document, body);
      std::string eventName = GUIDToString(document);
      if (receivedIndex_.insert(UpperCase(eventName)).second) receivedDocuments_.push_back(std::move(eventName));
      SendFields({kw::Sync, kw::Ready, documentField, SessionText});
    } else if (kind == kw::Login) {
      const std::string& userField = Field(fields, 2);
      const std::string& groupField = Field(fields, 3);
      GroupID = Base64ToGUID(groupField);
      UserID = Base64ToGUID(userField);
      if (OnLogin) OnLogin(this, Base64ToGUID(SessionText), UserID, GroupID);
      Subscribe(userField);
      SendFields({kw::Sync, kw::Folders, kw::Refresh, groupField});
    } else if (kind == kw::Document) {
      const TGUID group = Base64ToGUID(Field(fields, 2));
      const TGUID folder = Base64ToGUID(Field(fields, 3));
      const TGUID document = Base64ToGUID(Field(fields, 4));
      const std::string name = Base64Decode(Field(fields, 5));
      Documents.AddDocumentInfo(document, folder, name, nullptr);
      if (OnDocument) OnDocument(group, folder, document, name);
    } else if (kind == kw::Folder) {
      const TGUID group = Base64ToGUID(Field(fields, 2));
      const TGUID parent = Base64ToGUID(Field(fields, 3));
      const TGUID folder = Base64ToGUID(Field(fields, 4));
      const std::string name = Base64Decode(Field(fields, 5));
      Folders.AddFolderInfo(parent, folder, name, nullptr);
      if (OnFolder) OnFolder(group, parent, folder, name);
    } else if (kind == kw::Folders) {
      const std::string& stage = Field(fields, 2);
      if (stage == kw::Start) {
        if (OnFolderListStart) OnFolderListStart(this);
      } else if (stage == kw::End) {
        if (OnFolderListEnd) OnFolderListEnd(this);
      }
    }
  }
}

// ---- Sending ---------------------------------------------------------------

void TMerovixClient::SendFields(std::initializer_list<std::string_view> Fields) {
  if (!connection_) return;
  std::string line = JoinFields(Fields);
  line.append(kLineEnd);
  connection_->Send(line);
}

void TMerovixClient::SendLine(std::string_view Name, std::string_view Data) { SendFields({Name, Data}); }

void TMerovixClient::Subscribe(std::string_view Name) {
  if (!connection_) return;
  connection_->Send(SubscribeLine(Name).append(kLineEnd));
}

void TMerovixClient::SendDelta(TMessengingManager* Manager, const TMXDelta& Delta) {
  if (!connection_ || !Manager) return;
  outgoing_.clear();
  outgoing_.append(GUIDToString(Manager->DocumentID));
  outgoing_.push_back(':');
  Delta.EncodeTo(outgoing_);
  outgoing_.append(kLineEnd);
  connection_->Send(outgoing_);
}

TDeltaEvent TMerovixClient::DeltaSender() {
  return [this](TMessengingManager* Manager, const TMXDelta& Delta) { SendDelta(Manager, Delta); };
}

void TMerovixClient::RequestDocument(const TGUID& FolderID, const TGUID& DocumentID) {
  SendFields({kw::Sync, kw::Documents, kw::Refresh, GUIDToBase64(FolderID), GUIDToBase64(DocumentID), SessionText});
}

void TMerovixClient::RequestGroupListing() { RequestFolderListing(GroupID); }

void TMerovixClient::RequestFolderListing(const TGUID& FolderID) {
  SendFields({kw::Sync, kw::Folders, kw::Refresh, GUIDToBase64(FolderID), SessionText});
}

void TMerovixClient::SendCreateDocument(const TGUID& FolderID, std::string_view Name) {
  SendFields({kw::Sync, kw::Documents, kw::Create, GUIDToBase64(FolderID), Base64Encode(Name), SessionText});
}

void TMerovixClient::SendRenameDocument(const TGUID& DocumentID, std::string_view NewName) {
  SendFields({kw::Sync, kw::Documents, kw::Rename, GUIDToBase64(DocumentID), Base64Encode(NewName), SessionText});
}

void TMerovixClient::SendDeleteDocument(const TGUID& DocumentID) {
  SendFields({kw::Sync, kw::Documents, kw::Delete, GUIDToBase64(DocumentID), SessionText});
}

void TMerovixClient::SendCommit(const TGUID& DocumentID) {
  SendFields({kw::Sync, kw::Commit, GUIDToBase64(DocumentID), SessionText});
}

void TMerovixClient::SendCloseDocument(const TGUID& DocumentID) {
  SendFields({kw::Sync, kw::Disconnect, GUIDToBase64(DocumentID), SessionText});
}

void TMerovixClient::SendChatMessage(std::string_view SenderName, std::string_view Text) {
  SendFields({GroupEventName(), kw::Chat, SenderName, Base64Encode(Text)});
}

void TMerovixClient::SendChatTyping(std::string_view Name) {
  SendFields({GroupEventName(), kw::ChatTyping, Base64Encode(Name)});
}

void TMerovixClient::SendChatStopped(std::string_view Name) {
  SendFields({GroupEventName(), kw::ChatStopped, Base64Encode(Name)});
}

}  // namespace merovix
