#pragma once
// Every line that passes between a peer and the server: how it is built and
// how it is read, side by side, so that the client and the server share one
// definition of each. Builders return the line's text without its CR LF
// (SendLine adds it). Readers take the fields of a line already recognised by
// its keywords and return its values; a missing or malformed field throws
// EWireFormatError (wire/WireFields.h).
//
// Ids travel as GUID text (TIdField), the event names of groups and
// documents as braced GUIDs, free text as Base64 text. Two fields travel raw:
// the user name of "LOGIN" and the sender of "CHAT".
#include <optional>
#include <string>
#include <string_view>

#include "core/Guid.h"
#include "wire/WireFields.h"

namespace merovix {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kBanner = "MEROVIXSERVER:VERSION:1.0";

// Texts carried by error lines, before Base64.
inline constexpr std::string_view kErrMaxConnections = "Maximum number of connections exceeded.";
// Sent (after the banner) to a plain peer of a share that accepts only TLS.
inline constexpr std::string_view kErrTlsRequired =
    "This share accepts only encrypted connections. Connect again with \"Encrypt (TLS)\" checked.";
inline constexpr std::string_view kErrLoginFailed =
    "Login Failed. Please check your username and/or your password.";
inline constexpr std::string_view kErrAlreadyLoggedIn = "That user is already logged in.";
// Carried by the error line for a document (its event name as the command)
// that could not be opened, or a change refused, for the size it has or
// would have.
inline constexpr std::string_view kErrDocumentTooLarge = "Document too large.";
// The same when the document would not fit beside the others open on the server.
inline constexpr std::string_view kErrNoRoomForDocument = "Too many documents open on the server.";
// The same when the document cannot be opened (the reason follows the text).
inline constexpr std::string_view kErrCannotOpen = "Document cannot be opened: ";
// A document or folder named that the shared folder no longer holds (or
// that lies outside the peer's group, which it is not told apart from).
inline constexpr std::string_view kErrDocumentGone = "The document is no longer in the shared folder.";
inline constexpr std::string_view kErrFolderGone = "The folder is no longer in the shared folder.";

// Keywords, compared exactly.
namespace kw {
inline constexpr std::string_view Session = "SESSION";
inline constexpr std::string_view Err = "ERR";
inline constexpr std::string_view Connect = "CONNECT";
inline constexpr std::string_view Login = "LOGIN";
inline constexpr std::string_view Sync = "SYNC";
inline constexpr std::string_view Folders = "FOLDERS";
inline constexpr std::string_view Folder = "FOLDER";
inline constexpr std::string_view Documents = "DOCUMENTS";
inline constexpr std::string_view Document = "DOCUMENT";
inline constexpr std::string_view Data = "DATA";
inline constexpr std::string_view Start = "START";
inline constexpr std::string_view End = "END";
inline constexpr std::string_view Refresh = "REFRESH";
inline constexpr std::string_view Create = "CREATE";
inline constexpr std::string_view Rename = "RENAME";
inline constexpr std::string_view Delete = "DELETE";
inline constexpr std::string_view Commit = "COMMIT";
inline constexpr std::string_view Committed = "COMMITTED";
inline constexpr std::string_view Overwrite = "OVERWRITE";
inline constexpr std::string_view Reload = "RELOAD";
inline constexpr std::string_view Disconnect = "DISCONNECT";
inline constexpr std::string_view Ready = "READY";
inline constexpr std::string_view Shutdown = "SHUTDOWN";
inline constexpr std::string_view Chat = "CHAT";
inline constexpr std::string_view ChatTyping = "CHATTYPING";
inline constexpr std::string_view ChatStopped = "CHATSTOPPED";
inline constexpr std::string_view Renamed = "RENAMED";
inline constexpr std::string_view Deleted = "DELETED";
}  // namespace kw

// An id field as it travels: the GUID text of an id. Made from an id to send
// it; a field read from a line keeps its text exactly as it arrived, since
// several answers must echo a field unchanged.
class TIdField {
 public:
  TIdField() = default;
  // Implicit: most builders are handed ids.
  TIdField(const TGUID& id);  // NOLINT(google-explicit-constructor)
  static TIdField Received(std::string_view text);

  const std::string& Text() const { return text_; }
  // The id its first 24 characters encode; EWireFormatError when they are
  // not Base64 text.
  TGUID Id() const;
  friend bool operator==(const TIdField&, const TIdField&) = default;

 private:
  std::string text_;
};

// The event names of a group (chat, notices, shutdown) and of a document (deltas).
std::string GroupEventName(const TGUID& group);
std::string DocumentEventName(const TGUID& document);

// --- server to peer ---------------------------------------------------------
// Session-addressed lines start with the session id as the peer knows it.

// "SESSION", S
struct TSessionLine {
  TIdField Session;
  friend bool operator==(const TSessionLine&, const TSessionLine&) = default;
};
std::string SessionLine(const TIdField& session);
TSessionLine ParseSessionLine(const TWireFields& line);

// "ERR", command, message (Base64)
struct TErrorLine {
  std::string Command;
  std::string Message;
  friend bool operator==(const TErrorLine&, const TErrorLine&) = default;
};
std::string ErrorLine(std::string_view command, std::string_view message);
TErrorLine ParseErrorLine(const TWireFields& line);

// "ERR", "COMMIT", message (Base64), document, version: a commit refused
// because the document's file changed on disk since it was read. The two
// fields after the message are for peers that offer to overwrite; older
// peers read the first three and show the message.
struct TChangedOnDiskLine {
  TIdField Document;
  std::string Version;  // what is on disk now, to be named by an overwrite
  friend bool operator==(const TChangedOnDiskLine&, const TChangedOnDiskLine&) = default;
};
std::string ChangedOnDiskLine(std::string_view message, const TIdField& document, std::string_view version);
// The document and version of such a line; nullopt for any other error line.
std::optional<TChangedOnDiskLine> ParseChangedOnDiskLine(const TWireFields& line);

// S, "LOGIN", user, group
struct TLoginReplyLine {
  TIdField Session, User, Group;
  friend bool operator==(const TLoginReplyLine&, const TLoginReplyLine&) = default;
};
std::string LoginReplyLine(const TIdField& session, const TIdField& user, const TIdField& group);
TLoginReplyLine ParseLoginReplyLine(const TWireFields& line);

// S, "FOLDERS", "START" or "END", group
struct TFoldersLine {
  TIdField Session;
  std::string Stage;
  TIdField Group;
  friend bool operator==(const TFoldersLine&, const TFoldersLine&) = default;
};
std::string FoldersStartLine(const TIdField& session, const TIdField& group);
std::string FoldersEndLine(const TIdField& session, const TIdField& group);
TFoldersLine ParseFoldersLine(const TWireFields& line);

// S, "FOLDER", group, parent, folder, name (Base64)
struct TFolderLine {
  TIdField Session, Group, Parent, Folder;
  std::string Name;
  friend bool operator==(const TFolderLine&, const TFolderLine&) = default;
};
std::string FolderLine(const TIdField& session, const TIdField& group, const TIdField& parent,
                       const TIdField& folder, std::string_view name);
TFolderLine ParseFolderLine(const TWireFields& line);

// S, "DOCUMENT", group, listed folder, document, name (Base64). The listed
// folder is the request's folder field, echoed as the peer sent it.
struct TDocumentLine {
  TIdField Session, Group, ListedFolder, Document;
  std::string Name;
  friend bool operator==(const TDocumentLine&, const TDocumentLine&) = default;
};
std::string DocumentLine(const TIdField& session, const TIdField& group, const TIdField& listedFolder,
                         const TIdField& document, std::string_view name);
TDocumentLine ParseDocumentLine(const TWireFields& line);

// S, "DATA", document, body (Base64). The document is the request's field,
// echoed as the peer sent it; the body is the rendered snapshot.
struct TDataLine {
  TIdField Session, Document;
  std::string Body;
  friend bool operator==(const TDataLine&, const TDataLine&) = default;
};
std::string DataLine(const TIdField& session, const TIdField& document, std::string_view body);
// The same line up to its body (its last ':' included), for a body sent
// after it in slices of Base64 text, followed by CR LF.
std::string DataLineStart(const TIdField& session, const TIdField& document);
TDataLine ParseDataLine(const TWireFields& line);

// S, "COMMITTED", document: the peer's commit of the document is done (the
// file holds the shared copy). The document is the request's field, echoed
// as the peer sent it. Peers that do not know the line ignore it, as any
// line of this session of another kind.
struct TCommittedLine {
  TIdField Session, Document;
  friend bool operator==(const TCommittedLine&, const TCommittedLine&) = default;
};
std::string CommittedLine(const TIdField& session, const TIdField& document);
TCommittedLine ParseCommittedLine(const TWireFields& line);

// event name, payload: a publication as a peer sends it and as the server
// relays it. The payload is everything after the first ':' and may hold
// more; read from the raw line, not from its fields. nullopt without ':'.
struct TRelayLine {
  std::string Event;
  std::string Payload;
  friend bool operator==(const TRelayLine&, const TRelayLine&) = default;
};
std::string RelayLine(std::string_view event, std::string_view payload);
std::optional<TRelayLine> ParseRelayLine(std::string_view line);

// --- peer to server ---------------------------------------------------------
// The session id that ends most "SYNC" lines is ignored by the server; its
// readers give an empty field when it is missing.

// "+" or "-" directly followed by an event name; read from the raw line. The
// readers give the name, or nullopt for a line of another kind.
std::string SubscribeLine(std::string_view event);
std::string UnsubscribeLine(std::string_view event);
std::optional<std::string_view> ParseSubscribeLine(std::string_view line);
std::optional<std::string_view> ParseUnsubscribeLine(std::string_view line);

// "LOGIN", S, user name (raw), password hash
struct TLoginLine {
  TIdField Session;
  std::string UserName;
  std::string PasswordHash;
  friend bool operator==(const TLoginLine&, const TLoginLine&) = default;
};
std::string LoginLine(const TIdField& session, std::string_view userName, std::string_view passwordHash);
TLoginLine ParseLoginLine(const TWireFields& line);

// "SYNC", "FOLDERS", "REFRESH", folder, and S unless none is given (the
// client's own request right after login goes without it).
struct TSyncFoldersRefreshLine {
  TIdField Folder;
  std::optional<TIdField> Session;
  friend bool operator==(const TSyncFoldersRefreshLine&, const TSyncFoldersRefreshLine&) = default;
};
std::string SyncFoldersRefreshLine(const TIdField& folder);
std::string SyncFoldersRefreshLine(const TIdField& folder, const TIdField& session);
TSyncFoldersRefreshLine ParseSyncFoldersRefreshLine(const TWireFields& line);

// "SYNC", "DOCUMENTS", "REFRESH", folder, document, S
struct TSyncDocumentRefreshLine {
  TIdField Folder, Document, Session;
  friend bool operator==(const TSyncDocumentRefreshLine&, const TSyncDocumentRefreshLine&) = default;
};
std::string SyncDocumentRefreshLine(const TIdField& folder, const TIdField& document, const TIdField& session);
TSyncDocumentRefreshLine ParseSyncDocumentRefreshLine(const TWireFields& line);

// "SYNC", "DOCUMENTS", "CREATE", folder, name (Base64), S
// "SYNC", "DOCUMENTS", "RENAME", document, name (Base64), S
struct TSyncDocumentNameLine {
  TIdField Target;  // the folder to create in, or the document to rename
  std::string Name;
  TIdField Session;
  friend bool operator==(const TSyncDocumentNameLine&, const TSyncDocumentNameLine&) = default;
};
std::string SyncDocumentCreateLine(const TIdField& folder, std::string_view name, const TIdField& session);
std::string SyncDocumentRenameLine(const TIdField& document, std::string_view name, const TIdField& session);
TSyncDocumentNameLine ParseSyncDocumentCreateLine(const TWireFields& line);
TSyncDocumentNameLine ParseSyncDocumentRenameLine(const TWireFields& line);

// "SYNC", "DOCUMENTS", "DELETE", document, S
// "SYNC", "COMMIT", document, S
// "SYNC", "DISCONNECT", document, S
// "SYNC", "READY", document, S (the document field of the "DATA" line, echoed)
struct TSyncDocumentLine {
  TIdField Document, Session;
  friend bool operator==(const TSyncDocumentLine&, const TSyncDocumentLine&) = default;
};
std::string SyncDocumentDeleteLine(const TIdField& document, const TIdField& session);
std::string SyncCommitLine(const TIdField& document, const TIdField& session);
std::string SyncDisconnectLine(const TIdField& document, const TIdField& session);
std::string SyncReadyLine(const TIdField& document, const TIdField& session);
TSyncDocumentLine ParseSyncDocumentDeleteLine(const TWireFields& line);
TSyncDocumentLine ParseSyncCommitLine(const TWireFields& line);
TSyncDocumentLine ParseSyncDisconnectLine(const TWireFields& line);
TSyncDocumentLine ParseSyncReadyLine(const TWireFields& line);
// "SYNC", "COMMIT", document, S, "OVERWRITE", version: a commit over the
// version on disk that a refusal named (ChangedOnDiskLine). A server that
// does not know the two fields commits as it always did.
std::string SyncCommitOverwriteLine(const TIdField& document, const TIdField& session, std::string_view version);
// The version such a line names; "" for a plain commit.
std::string ParseCommitOverwrite(const TWireFields& line);
// "SYNC", "DOCUMENTS", "RELOAD", document, S: forget the server's live copy
// of the document, so that the next request reads its file again. A server
// that does not know it ignores it, as any unknown command.
std::string SyncDocumentReloadLine(const TIdField& document, const TIdField& session);
TSyncDocumentLine ParseSyncDocumentReloadLine(const TWireFields& line);

// --- publications on a group's or a document's event -----------------------

// G, "SHUTDOWN"
struct TShutdownLine {
  TGUID Group;
  friend bool operator==(const TShutdownLine&, const TShutdownLine&) = default;
};
std::string ShutdownLine(const TGUID& group);
TShutdownLine ParseShutdownLine(const TWireFields& line);

// G, "CHAT", sender (raw), text (Base64)
struct TChatLine {
  TGUID Group;
  std::string Sender;
  std::string Text;
  friend bool operator==(const TChatLine&, const TChatLine&) = default;
};
std::string ChatLine(const TGUID& group, std::string_view sender, std::string_view text);
TChatLine ParseChatLine(const TWireFields& line);

// G, kind, text (Base64): "CHATTYPING" and "CHATSTOPPED" with the typing
// user's name, and any other notice a peer publishes on the group.
struct TGroupNoticeLine {
  TGUID Group;
  std::string Kind;
  std::string Text;
  friend bool operator==(const TGroupNoticeLine&, const TGroupNoticeLine&) = default;
};
std::string GroupNoticeLine(const TGUID& group, std::string_view kind, std::string_view text);
std::string ChatTypingLine(const TGUID& group, std::string_view name);
std::string ChatStoppedLine(const TGUID& group, std::string_view name);
TGroupNoticeLine ParseGroupNoticeLine(const TWireFields& line);

// G, "RENAMED" or "DELETED", name (Base64), document: the server tells the
// group that a document was renamed (name: the new one) or deleted (name:
// the one it had), so that every peer's list and tabs follow. Only the
// server publishes it. A peer that knows no such notice takes it as a group
// notice of a kind it does not act on.
struct TDocumentNoticeLine {
  std::string Kind;
  std::string Name;
  TIdField Document;
  friend bool operator==(const TDocumentNoticeLine&, const TDocumentNoticeLine&) = default;
};
// What the server publishes on the group's event (the line without G).
std::string DocumentNoticePayload(std::string_view kind, std::string_view name, const TIdField& document);
std::string DocumentNoticeLine(const TGUID& group, std::string_view kind, std::string_view name,
                               const TIdField& document);
// The notice of a group line; nullopt for any other line.
std::optional<TDocumentNoticeLine> ParseDocumentNoticeLine(const TWireFields& line);

// D, delta (its text form, itself Base64). Every edit travels this way, so
// the delta is read in place: it is a view into the fields it came from.
struct TDeltaLine {
  TGUID Document;
  std::string_view Delta;
  friend bool operator==(const TDeltaLine&, const TDeltaLine&) = default;
};
std::string DeltaLine(const TGUID& document, std::string_view encodedDelta);
// The same line with its CR LF, appended to a buffer the sender reuses.
void AppendDeltaLine(std::string& out, const TGUID& document, std::string_view encodedDelta);
TDeltaLine ParseDeltaLine(const TWireFields& line);

}  // namespace merovix
