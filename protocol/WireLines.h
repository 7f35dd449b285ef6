#pragma once
// Every line that passes between a peer and the server, as built values.
// Builders return the line's text without its CR LF; the transport's line
// sender adds it. Ids travel as GUID text, event names of groups and
// documents as braced GUIDs, free text as Base64 text.
#include <string>
#include <string_view>

#include "core/Guid.h"

namespace merovix {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kBanner = "MEROVIXSERVER:VERSION:1.0";

// Texts carried by error lines, before Base64.
inline constexpr std::string_view kErrMaxConnections = "Maximum number of connections exceeded.";
inline constexpr std::string_view kErrLoginFailed =
    "Login Failed. Please check your username and/or your password.";
inline constexpr std::string_view kErrAlreadyLoggedIn = "That user is already logged in.";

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
inline constexpr std::string_view Disconnect = "DISCONNECT";
inline constexpr std::string_view Ready = "READY";
inline constexpr std::string_view Shutdown = "SHUTDOWN";
inline constexpr std::string_view Chat = "CHAT";
inline constexpr std::string_view ChatTyping = "CHATTYPING";
inline constexpr std::string_view ChatStopped = "CHATSTOPPED";
}  // namespace kw

// Joins fields with ':' (no quoting: callers pass fields that hold no ':').
std::string JoinFields(std::initializer_list<std::string_view> fields);

// --- server to peer ---------------------------------------------------------
std::string SessionLine(const TGUID& session);
std::string ErrorLine(std::string_view command, std::string_view message);
std::string LoginReplyLine(const TGUID& session, const TGUID& user, const TGUID& group);
std::string FoldersStartLine(const TGUID& session, const TGUID& group);
std::string FoldersEndLine(const TGUID& session, const TGUID& group);
std::string FolderLine(const TGUID& session, const TGUID& group, const TGUID& parent, const TGUID& folder,
                       std::string_view name);
// listedFolder is the folder field exactly as the peer sent it.
std::string DocumentLine(const TGUID& session, const TGUID& group, std::string_view listedFolder,
                         const TGUID& document, std::string_view name);
// documentField is the request's document field, echoed as received;
// snapshot is the rendered document text, sent as Base64.
std::string DataLine(const TGUID& session, std::string_view documentField, std::string_view snapshot);
// A publication as relayed: the event's name and the payload as published.
std::string RelayLine(std::string_view eventName, std::string_view payload);

// --- peer to server ---------------------------------------------------------
std::string SubscribeLine(std::string_view eventName);
std::string UnsubscribeLine(std::string_view eventName);
std::string LoginLine(const TGUID& session, std::string_view userName, std::string_view passwordHash);
std::string SyncFoldersRefreshLine(const TGUID& folder);
std::string SyncFoldersRefreshLine(const TGUID& folder, const TGUID& session);
std::string SyncDocumentRefreshLine(const TGUID& folder, const TGUID& document, const TGUID& session);
std::string SyncDocumentCreateLine(const TGUID& folder, std::string_view name, const TGUID& session);
std::string SyncDocumentRenameLine(const TGUID& document, std::string_view name, const TGUID& session);
std::string SyncDocumentDeleteLine(const TGUID& document, const TGUID& session);
std::string SyncCommitLine(const TGUID& document, const TGUID& session);
std::string SyncDisconnectLine(const TGUID& document, const TGUID& session);
// documentField is the document field received in the "DATA" line.
std::string SyncReadyLine(std::string_view documentField, const TGUID& session);

// --- publications on a group's or a document's event -----------------------
std::string GroupEventName(const TGUID& group);
std::string DocumentEventName(const TGUID& document);
std::string ShutdownLine(const TGUID& group);
std::string ChatLine(const TGUID& group, std::string_view sender, std::string_view text);
std::string ChatTypingLine(const TGUID& group, std::string_view name);
std::string ChatStoppedLine(const TGUID& group, std::string_view name);
// encodedDelta is a delta's text form.
std::string DeltaLine(const TGUID& document, std::string_view encodedDelta);

}  // namespace merovix
