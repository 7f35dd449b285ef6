#pragma once
// One connection from this program to a server, remote or the program's own.
// It logs in by itself as soon as the server hands it a session, turns every
// received line into record updates and events for its owner, routes
// document bodies and deltas to the bindings of their documents, and offers
// one send operation per request of the wire protocol.
//
// Everything runs on the transport's thread. Event handlers run inside the
// processing of a received line; each line is cut off the receive buffer
// before it is processed, so a handler that runs the event loop may see the
// next lines handled inside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "collab/ProxyList.h"
#include "core/ByteBuffer.h"
#include "core/Guid.h"
#include "core/Log.h"
#include "core/Records.h"
#include "protocol/Transport.h"
#include "wire/LineFramer.h"
#include "wire/WireLines.h"

namespace merovix {

inline constexpr int32_t kDefaultPort = 9090;
inline constexpr std::string_view kConnectedStatus = "Connected.";

// An error line ("ERR") arrived while no OnError handler was set. The
// message is the server's decoded text; Command is the command keyword.
class EMerovixServerError : public std::runtime_error {
 public:
  EMerovixServerError(std::string command, const std::string& message)
      : std::runtime_error(message), Command(std::move(command)) {}
  std::string Command;
};

class TMerovixClient {
 public:
  using TNotifyEvent = std::function<void(TMerovixClient* Sender)>;
  using TStatusEvent = std::function<void(TMerovixClient* Sender, const std::string& Text)>;
  using TErrorEvent =
      std::function<void(TMerovixClient* Sender, const std::string& Command, const std::string& Message)>;
  using TLoginEvent = std::function<void(TMerovixClient* Sender, const TGUID& SessionID, const TGUID& UserID,
                                         const TGUID& GroupID)>;
  using TChatEvent =
      std::function<void(const TGUID& GroupID, const std::string& SenderName, const std::string& Text)>;
  using TDocumentDataEvent = std::function<void(const TGUID& DocumentID, std::string_view Body)>;
  using TDocumentProgressEvent = std::function<void(const TGUID& DocumentID, size_t BytesSoFar)>;
  using TDocumentEvent = std::function<void(const TGUID& GroupID, const TGUID& FolderID, const TGUID& DocumentID,
                                            const std::string& Name)>;
  using TFolderEvent = std::function<void(const TGUID& GroupID, const TGUID& ParentID, const TGUID& FolderID,
                                          const std::string& Name)>;
  using TGroupNoticeEvent =
      std::function<void(const TGUID& GroupID, const std::string& Kind, const std::string& Text)>;
  using TConnectFailedEvent = std::function<void(TMerovixClient* Sender, const std::string& Reason)>;
  using TChangedOnDiskEvent = std::function<void(const TGUID& DocumentID, const std::string& Message,
                                                 const std::string& Version)>;

  // The transport is not owned and must outlive the client.
  explicit TMerovixClient(TTransport& Transport);
  TMerovixClient(const TMerovixClient&) = delete;
  TMerovixClient& operator=(const TMerovixClient&) = delete;
  // Closes the connection (without notifying anyone) and releases it.
  ~TMerovixClient();

  std::string Host;
  // Ports outside 1..65535 make a connection attempt that fails silently,
  // like any other attempt that cannot be made.
  int32_t Port = kDefaultPort;
  // True from the connect notification until the disconnect notification.
  bool Connected() const { return connected_; }

  TStatusEvent OnStatus;
  // An error line arrived. When unset, the line's processing throws
  // EMerovixServerError instead (see ProcessReceived).
  TErrorEvent OnError;
  // A commit was refused because the document's file changed on disk since
  // the server read it; Version names what is on disk now, for
  // SendCommitOverwrite once the user agreed. When unset, OnError gets the
  // message as for any other error line.
  TChangedOnDiskEvent OnChangedOnDisk;
  // The server wrote the document this client asked to commit (or found
  // nothing to write). Servers that do not answer commits never raise it.
  std::function<void(const TGUID& DocumentID)> OnCommitted;
  TLoginEvent OnLogin;
  TChatEvent OnChat;
  TDocumentDataEvent OnDocumentData;
  // A long body is on its way: BytesSoFar bytes of its line (Base64, about
  // 4/3 of the body) have arrived and the line is not complete yet. Raised
  // as the pieces come in, once per kBodyProgressStep bytes, never for a
  // line shorter than that; OnDocumentData follows when the line is whole
  // (nothing more when the connection ends first).
  TDocumentProgressEvent OnDocumentProgress;
  static constexpr size_t kBodyProgressStep = 256 * 1024;
  // A body of this session is decoded, and loaded into its document's
  // binding, while it arrives, once this much of its line is in; a shorter
  // one once it is complete.
  static constexpr size_t kPipedBodyBytes = 64 * 1024;
  TDocumentEvent OnDocument;
  TFolderEvent OnFolder;
  // The server told the group that a document was renamed (Name: the new
  // name, already in its record) or deleted (Name: the name it had; its
  // record stays until the connection closes, as every record does).
  using TDocumentNoticeEvent = std::function<void(const TGUID& DocumentID, const std::string& Name)>;
  TDocumentNoticeEvent OnDocumentRenamed;
  TDocumentNoticeEvent OnDocumentDeleted;
  // Every notice on the group's event other than "SHUTDOWN" and "CHAT"
  // ("CHATTYPING", "CHATSTOPPED", ...); Text is the decoded third field.
  TGroupNoticeEvent OnGroupNotice;

  // The owner's bindings; not owned. Bodies and deltas of documents without
  // a binding here are not applied (OnDocumentData still fires).
  TMerovixProxyList* Proxies = nullptr;
  TGUID UserID;           // from the login reply; null before
  std::string LoginName;  // sent raw at login: no ':', spaces or control characters
  std::string Password;   // only its digest is ever sent
  TGUID GroupID;          // from the login reply; null before
  // The session id exactly as the "SESSION" line carried it; every request
  // that names the session echoes this text.
  std::string SessionText;
  TPEERGROUPFOLDERS Folders;      // records of the listings; kept until SetActive(false)
  TPEERGROUPDOCUMENTS Documents;  // records of the listings; kept until SetActive(false)

  TNotifyEvent OnFolderListStart;
  TNotifyEvent OnFolderListEnd;
  TNotifyEvent OnShutdown;

  // How a connection ends when the owner did not end it. Both come from the
  // event loop, never from inside SetActive, and neither fires for an
  // attempt or a connection that SetActive(false) or the destructor ended.
  // Unset, the client stays as silent about them as it always was.
  // The attempt failed: Reason is the transport's text ("Connection
  // refused"); a port outside 1..65535 fails this way too.
  TConnectFailedEvent OnConnectFailed;
  // An established connection ended: the far end closed it or it broke.
  TNotifyEvent OnConnectionLost;
  // A server sends its banner first; an established connection that brings
  // no banner (nor session) this long is something else listening on the
  // port: the attempt ends as a failed one, OnConnectFailed saying so.
  static constexpr int kBannerTimeoutMs = 10000;
  // The last line before the connection ended was the server turning this
  // peer away ("ERR" for "CONNECT" or "LOGIN"): that error line says why,
  // and nothing needs to say it was lost.
  bool RefusedByServer() const { return !refusal_.empty(); }

  // Where the errors that the client keeps from reaching the event loop are
  // reported (a received line it had to drop, a failing handler); none by
  // default.
  TLog Log;

  // On: connects to Host and Port (asynchronously; "Connected." follows on
  // success, nothing on failure); a pending attempt is replaced; nothing when
  // already connected. Off: when connected, clears Documents and Folders and
  // closes the connection (Connected() turns false on the disconnect
  // notification); a pending attempt is abandoned; otherwise nothing.
  void SetActive(bool On);

  // Braced GUIDs of every document whose body arrived on this client, in
  // arrival order; lines whose first field names one of them are deltas.
  const std::vector<std::string>& ReceivedDocuments() const { return receivedDocuments_; }

  // ---- Send operations: one line each, one transport write; nothing is
  // written while there is no connection.
  void SendLine(std::string_view Name, std::string_view Data);
  void Subscribe(std::string_view Name);
  // The relay line of the manager's document; install as OnDelta (see
  // DeltaSender).
  void SendDelta(TMessengingManager* Manager, const TMXDelta& Delta);
  // An OnDelta handler that sends each delta through this client.
  TDeltaEvent DeltaSender();
  void RequestDocument(const TGUID& FolderID, const TGUID& DocumentID);
  void RequestGroupListing();
  void RequestFolderListing(const TGUID& FolderID);
  void SendCreateDocument(const TGUID& FolderID, std::string_view Name);
  void SendRenameDocument(const TGUID& DocumentID, std::string_view NewName);
  void SendDeleteDocument(const TGUID& DocumentID);
  void SendCommit(const TGUID& DocumentID);
  // Commits over the version on disk that OnChangedOnDisk named (and only
  // over that one: a file changed again is refused again).
  void SendCommitOverwrite(const TGUID& DocumentID, const std::string& Version);
  // Asks the server to forget its live copy of the document, so that the
  // next request reads the file on disk; refused (an error line for the
  // document) while another user has it open or holds a line of it.
  void SendReloadDocument(const TGUID& DocumentID);
  void SendCloseDocument(const TGUID& DocumentID);
  void SendChatMessage(std::string_view SenderName, std::string_view Text);
  void SendChatTyping(std::string_view Name);
  void SendChatStopped(std::string_view Name);

  // ---- Received text (called by the read notification; public for tests
  // and for owners that feed bytes themselves).
  // Appends the chunk to the receive buffer and processes every complete
  // line in order. When a line's processing throws (an error line without
  // OnError, a missing field, an undecodable field, a handler's exception),
  // that line is already gone from the buffer, its remaining checks are
  // skipped and the exception propagates (EWireFormatError for a missing or
  // malformed field); the lines after it stay buffered and are processed by
  // the next call (an empty chunk will do).
  void ProcessReceived(std::string_view Chunk);
  // Processes one line (without CR LF).
  void ProcessLine(std::string_view Line);

 private:
  void Open();
  void Send(std::string_view Line);
  TIdField SessionField() const;
  void HandleReadable();
  // Raises OnDocumentProgress for the incomplete line in the receive buffer
  // when it is a body of this session and has grown by a step.
  void ReportIncomingBody();
  // Decodes what arrived of a body of this session, and loads its complete
  // records into the document's binding, while the rest is on its way.
  void AdvanceIncomingBody();
  // A "DATA" line's body field as the complete line gives it. After the pipe
  // (AfterPipe), Text is only the part the pipe did not decode; RunsToEnd:
  // nothing follows the field in its line.
  struct TBodyField {
    std::string_view Text;
    bool AfterPipe = false;
    bool RunsToEnd = false;
  };
  // The "DATA" line is complete: the body decoded (and loaded into the
  // binding, if any) from what was done before and its rest.
  TByteBuffer FinishIncomingBody(const TBodyField& Body, const TGUID& Document);
  // Whether the line's fields are exactly the head the pipe read and the
  // body field running to the end of the line, so that splitting the whole
  // line (and copying its body) can be skipped.
  bool PipedBodyIsTheRest(std::string_view Line) const;
  // The complete line of a body the pipe took (in part) as it arrived.
  void PipedBodyArrived(std::string_view Line);
  // The answer to a "DATA" line: the body to the binding and the owner, READY to the server.
  void DocumentDataArrived(const TIdField& Field, const TBodyField& Body);
  void DetachConnection();
  void NoBanner();
  // DocumentDataArrived, with a body that cannot be read told to OnError.
  void BodyArrived(const TIdField& Field, const TBodyField& Body);
  const std::string& GroupEventName();
  // Runs an owner's handler; what it throws goes to Log, not further.
  template <typename F>
  void Notify(const char* what, F&& notify);

  TTransport& transport_;
  std::shared_ptr<TConnection> connection_;
  bool connected_ = false;
  // Set by SetActive(false) until the next connection: lines still buffered
  // from the closed connection are not processed.
  bool closing_ = false;
  TScheduled refusedPort_;  // the failure notice of a port no attempt can use
  TScheduled bannerWait_;   // until the banner or a session arrives
  std::string refusal_;     // the command of the error line last received, until another line comes
  TLineFramer receiveBuffer_;
  // The incomplete line at the end of the receive buffer, as far as
  // ReportIncomingBody has looked at it; reset whenever a line is taken.
  struct TIncomingLine {
    bool HeadRead = false;  // its head was read: Document is the body's, or null
    TGUID Document;
    size_t NextReport = kBodyProgressStep;
  } incoming_;
  // A body that is decoded while it arrives; reset whenever a line is
  // taken (the one just taken is kept in `completed`).
  struct TBodyPipe {
    bool Looked = false;    // the line's head was looked at
    bool Active = false;    // it is a body of this session: decoding
    TGUID Document;
    std::string DocumentField;  // as received
    size_t BodyStart = 0;   // where the body field starts in the line
    size_t Taken = 0;       // characters of the body decoded
    bool Plain = true;      // none of them ends a field; false: decoding stopped
    size_t Dropped = 0;     // bytes of the line consumed and gone from the receive buffer
    TByteBuffer Decoded;    // what they gave
    size_t Loaded = 0;      // bytes of Decoded the binding has loaded
    TMerovixProxy* Proxy = nullptr;  // the binding that loaded them
    std::string Failure;    // why the binding could not load them
  } pipe_, completed_;

  // The room of the last long body, for the next one (see
  // TByteBuffer::EmptyKeepingRoom); let go with the connection.
  TByteBuffer spareBody_;

  std::vector<std::string> receivedDocuments_;
  std::unordered_set<TGUID> receivedIndex_;  // the same documents, by id
  TGUID groupEventFor_;
  std::string groupEventName_;
  std::string encoded_, outgoing_;  // reused for every delta sent
};

}  // namespace merovix
