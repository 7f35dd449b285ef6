#include "protocol/MerovixClient.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/Base64.h"
#include "core/Md5.h"
#include "wire/WireFields.h"

namespace merovix {

namespace {
// Every version of the banner starts so.
constexpr std::string_view kBannerHead = "MEROVIXSERVER";

// Whether the text can stand as a field's whole rest: nothing in it ends an
// unquoted field.
bool PlainFieldRest(std::string_view text) { return UnquotedFieldLength(text) == text.size(); }
}  // namespace

TMerovixClient::TMerovixClient(TTransport& Transport) : transport_(Transport) {}

TMerovixClient::~TMerovixClient() {
  // Notifications after this point would reach a client that is gone, so
  // the connection is detached before it is closed.
  DetachConnection();
}

template <typename F>
void TMerovixClient::Notify(const char* what, F&& notify) {
  // An owner's handler failing must not reach the event loop.
  try {
    notify();
  } catch (const std::exception& e) {
    Log.Error(std::string("The ") + what + " handler failed: " + e.what());
  }
}

void TMerovixClient::DetachConnection() {
  refusedPort_.Cancel();
  bannerWait_.Cancel();
  if (!connection_) return;
  std::shared_ptr<TConnection> connection = std::move(connection_);
  spareBody_ = TByteBuffer();
  connection->OnConnected = nullptr;
  connection->OnReadable = nullptr;
  connection->OnDisconnected = nullptr;
  connection->OnError = nullptr;
  connection->Close();
}

void TMerovixClient::SetActive(bool On) {
  refusedPort_.Cancel();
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
  incoming_ = {};
  pipe_ = {};
  closing_ = false;
  refusal_.clear();
  if (Port <= 0 || Port > 65535) {
    // No attempt can be made; the owner hears of it as of any failed one,
    // from the loop. A later SetActive (or the destructor) cancels the notice.
    if (OnConnectFailed)
      refusedPort_ = transport_.Schedule(0, [this, port = Port] {
        Notify("connection failure", [&] {
          if (OnConnectFailed) OnConnectFailed(this, "the port " + std::to_string(port) + " is outside 1 to 65535");
        });
      });
    return;
  }
  connection_ = transport_.Connect(Host, static_cast<uint16_t>(Port));
  TConnection* connection = connection_.get();
  connection->OnConnected = [this] {
    connected_ = true;
    bannerWait_ = transport_.Schedule(kBannerTimeoutMs, [this] { NoBanner(); });
    Notify("status", [&] {
      if (OnStatus) OnStatus(this, std::string(kConnectedStatus));
    });
  };
  connection->OnDisconnected = [this] {
    // SetActive(false) marks the close as the owner's own; anything else
    // that ends an established connection is a loss.
    const bool lost = connected_ && !closing_;
    connected_ = false;
    bannerWait_.Cancel();
    if (lost)
      Notify("connection loss", [&] {
        if (OnConnectionLost) OnConnectionLost(this);
      });
  };
  connection->OnReadable = [this] { HandleReadable(); };
  // An error before the connection was made is a failed attempt (nothing
  // else follows it); on an established connection the disconnect that
  // follows tells the rest.
  connection->OnError = [this](TSocketError, const std::string& message) {
    if (connected_) return;
    Notify("connection failure", [&] {
      if (OnConnectFailed) OnConnectFailed(this, message);
    });
  };
}

void TMerovixClient::NoBanner() {
  // Whatever listens there is not a share: the attempt ends as a failed one.
  DetachConnection();
  connected_ = false;
  Documents.Clear();
  Folders.Clear();
  Log.Error("No Merovix banner came from " + Host + ":" + std::to_string(Port) + " within " +
            std::to_string(kBannerTimeoutMs / 1000) + " s.");
  Notify("connection failure", [&] {
    if (OnConnectFailed)
      OnConnectFailed(this, "it is not a Merovix share (no Merovix banner came within " +
                                std::to_string(kBannerTimeoutMs / 1000) + " s)");
  });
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
    } catch (const std::exception& e) {
      Log.Error(std::string("A line from the server was dropped: ") + e.what());
      chunk.clear();
    }
  }
}

void TMerovixClient::ProcessReceived(std::string_view Chunk) {
  receiveBuffer_.Append(Chunk);
  std::string line;
  while (!closing_ && receiveBuffer_.NextLine(line)) {
    incoming_ = {};
    completed_ = std::exchange(pipe_, TBodyPipe{});
    // ProcessLine may run the event loop; the line is already off the buffer.
    std::string current = std::move(line);
    line.clear();
    ProcessLine(current);
    completed_ = {};
  }
  if (OnDocumentProgress && !closing_) ReportIncomingBody();
  if (!closing_) AdvanceIncomingBody();
}

void TMerovixClient::AdvanceIncomingBody() {
  // The receive buffer holds the line from byte pipe_.Dropped on.
  const std::string_view pending = receiveBuffer_.Pending();
  if (!pipe_.Active) {
    if (pipe_.Looked || pending.size() < kPipedBodyBytes) return;
    pipe_.Looked = true;
    // S:DATA:document: and the body, exactly so; any other line is read
    // once it is complete.
    constexpr size_t kHeadBytes = 256;
    const std::string_view head = pending.substr(0, kHeadBytes);
    const std::vector<std::string> fields = SplitFields(head);
    if (SessionText.empty() || fields.size() < 4 || fields[0] != SessionText || fields[1] != kw::Data) return;
    const std::string start = fields[0] + ":" + fields[1] + ":" + fields[2] + ":";
    if (head.substr(0, start.size()) != start) return;
    try {
      pipe_.Document = TIdField::Received(fields[2]).Id();
    } catch (const EWireFormatError&) {
      return;
    }
    pipe_.Active = true;
    pipe_.Decoded = std::move(spareBody_);
    pipe_.BodyStart = start.size();
    pipe_.DocumentField = fields[2];
    // A quoted body is read from the complete line.
    pipe_.Plain = pending[pipe_.BodyStart] != '"';
  }
  if (!pipe_.Plain) return;
  // Every whole group but the last one that arrived: that one may be the
  // body's last, which has rules of its own.
  const size_t arrived = (pipe_.Dropped + pending.size() - pipe_.BodyStart) / 4 * 4;
  if (arrived < 4 + pipe_.Taken + 4) return;
  const size_t upTo = arrived - 4;
  const std::string_view groups =
      pending.substr(pipe_.BodyStart + pipe_.Taken - pipe_.Dropped, upTo - pipe_.Taken);
  if (!PlainFieldRest(groups)) {
    // The body field ends in there: the complete line decides what it is.
    pipe_.Plain = false;
    return;
  }
  Base64DecodeFrontTo(groups, pipe_.Decoded.Grow(groups.size() / 4 * 3));
  pipe_.Taken = upTo;
  // What was decoded is not looked at again: the buffer keeps only the rest,
  // so a body of tens of megabytes is never held (and regrown) whole.
  receiveBuffer_.DropPending(pipe_.BodyStart + pipe_.Taken - pipe_.Dropped);
  pipe_.Dropped = pipe_.BodyStart + pipe_.Taken;
  if (!pipe_.Failure.empty() || !Proxies) return;
  TMerovixProxy* proxy = Proxies->FindByDocument(pipe_.Document);
  if (pipe_.Loaded == 0) pipe_.Proxy = proxy;
  if (!proxy || proxy != pipe_.Proxy) return;
  const size_t end = pipe_.Decoded.View().rfind('\n');
  if (end == std::string::npos || end < pipe_.Loaded) return;
  try {
    proxy->LoadTextFront(pipe_.Decoded.View().substr(pipe_.Loaded, end + 1 - pipe_.Loaded));
  } catch (const std::exception& e) {
    pipe_.Failure = e.what();
  }
  pipe_.Loaded = end + 1;
}

void TMerovixClient::DocumentDataArrived(const TIdField& Field, const TBodyField& Body) {
  const TGUID document = Field.Id();
  TByteBuffer body = FinishIncomingBody(Body, document);
  if (OnDocumentData) OnDocumentData(document, body.View());
  // Refreshing or opening a long document again fills the same room (while
  // the handler did not end the connection).
  if (connection_ && body.Size() >= kPipedBodyBytes) {
    body.EmptyKeepingRoom();
    spareBody_ = std::move(body);
  }
  if (receivedIndex_.insert(document).second) receivedDocuments_.push_back(DocumentEventName(document));
  Send(SyncReadyLine(Field, SessionField()));
}

void TMerovixClient::BodyArrived(const TIdField& Field, const TBodyField& Body) {
  try {
    DocumentDataArrived(Field, Body);
  } catch (const std::exception& e) {
    // The owner waits for this body (a busy cursor, a progress bar): it
    // learns that none comes, and why.
    if (!OnError) throw;
    Log.Error(std::string("A document body could not be read: ") + e.what());
    std::string name;
    try {
      if (const TDOCUMENTINFO* record = Documents.FindDocumentInfo(Field.Id())) name = record->Name;
    } catch (const std::exception&) {
    }
    std::string reason = e.what();
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    OnError(this, std::string(kw::Data),
            (name.empty() ? std::string("A document") : name) + " could not be read: " + reason + ".");
  }
}

bool TMerovixClient::PipedBodyIsTheRest(std::string_view Line) const {
  if (!completed_.Active || !completed_.Plain || Line.size() <= completed_.BodyStart) return false;
  // What the pipe took was looked at then.
  return PlainFieldRest(Line.substr(completed_.BodyStart + completed_.Taken));
}

void TMerovixClient::PipedBodyArrived(std::string_view Line) {
  // Line lacks the completed_.Dropped bytes the pipe consumed: the head and
  // the front of the body. The body field runs on to the first character
  // that ends a field, as in any line.
  const std::string_view undecoded = Line.substr(completed_.BodyStart + completed_.Taken - completed_.Dropped);
  const size_t end = UnquotedFieldLength(undecoded);
  const TIdField field = TIdField::Received(completed_.DocumentField);
  refusal_.clear();
  BodyArrived(field, {undecoded.substr(0, end), true, end == undecoded.size()});
}

TByteBuffer TMerovixClient::FinishIncomingBody(const TBodyField& Body, const TGUID& Document) {
  TBodyPipe pipe = std::exchange(completed_, TBodyPipe{});
  TMerovixProxy* proxy = Proxies ? Proxies->FindByDocument(Document) : nullptr;
  const bool piped = Body.AfterPipe && pipe.Active && pipe.Document == Document;
  if (!piped || !Body.RunsToEnd) {
    if (pipe.Loaded > 0) {
      if (proxy && proxy == pipe.Proxy) proxy->CatchUpEditor();
      throw EWireFormatError("the document body is not the rest of its line");
    }
    TByteBuffer body;
    if (piped) body = std::move(pipe.Decoded);
    body.Append(DecodeField(Body.Text));
    if (proxy) proxy->LoadText(body.View());
    return body;
  }
  pipe.Decoded.Append(Base64Decode(Body.Text));
  const std::string_view body = pipe.Decoded.View();
  if (proxy && proxy == pipe.Proxy && pipe.Loaded > 0) {
    // The binding loaded the front already: the rest, or its failure.
    if (!pipe.Failure.empty()) throw std::runtime_error(pipe.Failure);
    proxy->LoadText(body.substr(pipe.Loaded));
  } else if (proxy) {
    proxy->LoadText(body);
  }
  return std::move(pipe.Decoded);
}

void TMerovixClient::ReportIncomingBody() {
  // The bytes of the line so far, the ones the pipe consumed included.
  const size_t pending = receiveBuffer_.PendingBytes() + pipe_.Dropped;
  if (pending < incoming_.NextReport) return;
  if (!incoming_.HeadRead && pipe_.Active) {
    // The pipe read the head already (and may have let it go).
    incoming_.HeadRead = true;
    incoming_.Document = pipe_.Document;
  }
  if (!incoming_.HeadRead) {
    // S, "DATA", document, body: the head is long complete by the first
    // step, and read once per line.
    incoming_.HeadRead = true;
    constexpr size_t kHeadBytes = 256;
    const std::string_view head = receiveBuffer_.Pending().substr(0, kHeadBytes);
    const std::vector<std::string> fields = SplitFields(head);
    if (SessionText.empty() || fields.size() < 4 || fields[0] != SessionText || fields[1] != kw::Data) return;
    try {
      incoming_.Document = TIdField::Received(fields[2]).Id();
    } catch (const EWireFormatError&) {
      return;  // the whole line fails the same way once it is complete
    }
  }
  if (incoming_.Document.IsNull()) return;
  incoming_.NextReport = pending - pending % kBodyProgressStep + kBodyProgressStep;
  const TGUID document = incoming_.Document;
  Notify("document progress", [&] { OnDocumentProgress(document, pending); });
}

const std::string& TMerovixClient::GroupEventName() {
  if (groupEventName_.empty() || !(groupEventFor_ == GroupID)) {
    groupEventFor_ = GroupID;
    groupEventName_ = GUIDToString(GroupID);
  }
  return groupEventName_;
}

void TMerovixClient::ProcessLine(std::string_view Line) {
  if (completed_.Dropped > 0 || PipedBodyIsTheRest(Line)) {
    // A body of this session that was decoded as it arrived: its head
    // was read then; nothing else in this line can concern the client.
    PipedBodyArrived(Line);
    return;
  }
  const TWireFields fields(Line);
  if (fields.Count() == 0) return;
  const std::string_view head = fields.Text(0);
  if (head == kw::Session || Line.substr(0, kBannerHead.size()) == kBannerHead) bannerWait_.Cancel();
  if (head == kw::Err && (fields.Text(1) == kw::Connect || fields.Text(1) == kw::Login))
    refusal_ = fields.Text(1);
  else
    refusal_.clear();

  // 1. The server gave this connection a session: log in.
  if (head == kw::Session) {
    SessionText = ParseSessionLine(fields).Session.Text();
    Subscribe(kw::Sync);
    Subscribe(SessionText);
    Send(LoginLine(SessionField(), LoginName, Base64Encode(PasswordDigest(Password))));
  }

  // 2. A delta of a document whose body arrived here (its event name in
  // either letter case).
  if (!receivedIndex_.empty()) {
    const std::optional<TGUID> document = StringToGUID(head);
    if (document && receivedIndex_.count(*document)) {
      if (TMerovixProxy* proxy = Proxies ? Proxies->FindByDocument(*document) : nullptr) {
        // Its event name is read: only the delta field is left.
        TMXDelta delta;
        delta.Decode(fields.Text(1));
        proxy->ApplyDelta(delta);
      }
    }
  }

  // 3. An error line.
  if (head == kw::Err) {
    const TErrorLine error = ParseErrorLine(fields);
    if (OnChangedOnDisk) {
      if (const std::optional<TChangedOnDiskLine> changed = ParseChangedOnDiskLine(fields)) {
        OnChangedOnDisk(changed->Document.Id(), error.Message, changed->Version);
        return;
      }
    }
    if (!OnError) throw EMerovixServerError(error.Command, error.Message);
    OnError(this, error.Command, error.Message);
  }

  // 4. A notice on the group's event.
  if (head == GroupEventName()) {
    const std::string_view kind = fields.Text(1);
    if (kind == kw::Shutdown) {
      if (OnShutdown) OnShutdown(this);
    } else if (kind == kw::Chat) {
      const TChatLine chat = ParseChatLine(fields);
      if (OnChat) OnChat(GroupID, chat.Sender, chat.Text);
    } else if (const std::optional<TDocumentNoticeLine> changed = ParseDocumentNoticeLine(fields)) {
      const TGUID document = changed->Document.Id();
      if (kind == kw::Renamed) {
        if (TDOCUMENTINFO* record = Documents.FindDocumentInfo(document)) record->Name = changed->Name;
        if (OnDocumentRenamed) OnDocumentRenamed(document, changed->Name);
      } else if (OnDocumentDeleted) {
        OnDocumentDeleted(document, changed->Name);
      }
    } else {
      const TGroupNoticeLine notice = ParseGroupNoticeLine(fields);
      if (OnGroupNotice) OnGroupNotice(GroupID, notice.Kind, notice.Text);
    }
  }

  // 5. Lines addressed to this session.
  if (head == SessionText) {
    const std::string_view kind = fields.Text(1);
    if (kind == kw::Data) {
      const TIdField field = TIdField::Received(fields.Text(2));
      BodyArrived(field, {fields.Text(3), false, false});
    } else if (kind == kw::Login) {
      const TLoginReplyLine reply = ParseLoginReplyLine(fields);
      GroupID = reply.Group.Id();
      UserID = reply.User.Id();
      if (OnLogin) OnLogin(this, Base64ToGUID(SessionText), UserID, GroupID);
      Subscribe(reply.User.Text());
      Send(SyncFoldersRefreshLine(reply.Group));
    } else if (kind == kw::Document) {
      const TDocumentLine listed = ParseDocumentLine(fields);
      const TGUID group = listed.Group.Id();
      const TGUID folder = listed.ListedFolder.Id();
      const TGUID document = listed.Document.Id();
      Documents.AddDocumentInfo(document, folder, listed.Name, nullptr);
      if (OnDocument) OnDocument(group, folder, document, listed.Name);
    } else if (kind == kw::Folder) {
      const TFolderLine listed = ParseFolderLine(fields);
      const TGUID group = listed.Group.Id();
      const TGUID parent = listed.Parent.Id();
      const TGUID folder = listed.Folder.Id();
      Folders.AddFolderInfo(parent, folder, listed.Name, nullptr);
      if (OnFolder) OnFolder(group, parent, folder, listed.Name);
    } else if (kind == kw::Committed) {
      const TGUID document = ParseCommittedLine(fields).Document.Id();
      if (OnCommitted) OnCommitted(document);
    } else if (kind == kw::Folders) {
      const std::string& stage = ParseFoldersLine(fields).Stage;
      if (stage == kw::Start) {
        if (OnFolderListStart) OnFolderListStart(this);
      } else if (stage == kw::End) {
        if (OnFolderListEnd) OnFolderListEnd(this);
      }
    }
  }
}

// ---- Sending ---------------------------------------------------------------

void TMerovixClient::Send(std::string_view Line) {
  if (connection_) merovix::SendLine(*connection_, Line);
}

TIdField TMerovixClient::SessionField() const { return TIdField::Received(SessionText); }

void TMerovixClient::SendLine(std::string_view Name, std::string_view Data) { Send(RelayLine(Name, Data)); }

void TMerovixClient::Subscribe(std::string_view Name) { Send(SubscribeLine(Name)); }

void TMerovixClient::SendDelta(TMessengingManager* Manager, const TMXDelta& Delta) {
  if (!connection_ || !Manager || !connection_->Connected()) return;
  // Every edit passes here: both buffers are kept between calls.
  encoded_.clear();
  Delta.EncodeTo(encoded_);
  outgoing_.clear();
  AppendDeltaLine(outgoing_, Manager->DocumentID, encoded_);
  connection_->Send(outgoing_);
}

TDeltaEvent TMerovixClient::DeltaSender() {
  return [this](TMessengingManager* Manager, const TMXDelta& Delta) { SendDelta(Manager, Delta); };
}

void TMerovixClient::RequestDocument(const TGUID& FolderID, const TGUID& DocumentID) {
  Send(SyncDocumentRefreshLine(FolderID, DocumentID, SessionField()));
}

void TMerovixClient::RequestGroupListing() { RequestFolderListing(GroupID); }

void TMerovixClient::RequestFolderListing(const TGUID& FolderID) {
  Send(SyncFoldersRefreshLine(FolderID, SessionField()));
}

void TMerovixClient::SendCreateDocument(const TGUID& FolderID, std::string_view Name) {
  Send(SyncDocumentCreateLine(FolderID, Name, SessionField()));
}

void TMerovixClient::SendRenameDocument(const TGUID& DocumentID, std::string_view NewName) {
  Send(SyncDocumentRenameLine(DocumentID, NewName, SessionField()));
}

void TMerovixClient::SendDeleteDocument(const TGUID& DocumentID) {
  Send(SyncDocumentDeleteLine(DocumentID, SessionField()));
}

void TMerovixClient::SendCommit(const TGUID& DocumentID) { Send(SyncCommitLine(DocumentID, SessionField())); }

void TMerovixClient::SendCommitOverwrite(const TGUID& DocumentID, const std::string& Version) {
  Send(SyncCommitOverwriteLine(DocumentID, SessionField(), Version));
}

void TMerovixClient::SendReloadDocument(const TGUID& DocumentID) {
  Send(SyncDocumentReloadLine(DocumentID, SessionField()));
}

void TMerovixClient::SendCloseDocument(const TGUID& DocumentID) {
  Send(SyncDisconnectLine(DocumentID, SessionField()));
}

void TMerovixClient::SendChatMessage(std::string_view SenderName, std::string_view Text) {
  Send(ChatLine(GroupID, SenderName, Text));
}

void TMerovixClient::SendChatTyping(std::string_view Name) { Send(ChatTypingLine(GroupID, Name)); }

void TMerovixClient::SendChatStopped(std::string_view Name) { Send(ChatStoppedLine(GroupID, Name)); }

}  // namespace merovix
