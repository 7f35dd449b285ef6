/*
 * Builds every protocol line as text. JoinFields puts ':' between fields in the order given. Each
 * builder fixes one line's keyword and field order, turning ids into GUID text through G, free
 * text into Base64 through B, and group or document ids into event names through GUIDToString. The
 * strings from G and B live until the end of the full expression, so the string_views JoinFields
 * reads from them stay valid for the whole call.
 */
#include "WireLines.h"

#include "core/Base64.h"

namespace merovix {

std::string JoinFields(std::initializer_list<std::string_view> fields) {
  // One byte per field is reserved beyond the texts, one more than the separators need: for
  // {"ERR", "LOGIN", "abc"} this reserves 11 + 3 = 14, and the line "ERR:LOGIN:abc" has 13 bytes.
  size_t size = fields.size();
  for (auto f : fields) size += f.size();
  std::string line;
  line.reserve(size);
  bool first = true;
  for (auto f : fields) {
    // The separator goes before each field but the first, so an empty field still gets its colons:
    // {"a", "", "b"} gives "a::b", which the field splitter reads back with an empty middle field.
    // An empty list gives an empty line.
    if (!first) line.push_back(':');
    first = false;
    line.append(f);
  }
  return line;
}

namespace {
// GUID text of an id, as a value that outlives the JoinFields call.
std::string G(const TGUID& id) { return GUIDToBase64(id); }
// The Base64 alphabet holds no ':', quote or control character, so encoded free text cannot split
// or end the line.
std::string B(std::string_view text) { return Base64Encode(text); }
}  // namespace

// The keyword leads here, while replies to a session lead with the session id.
std::string SessionLine(const TGUID& session) { return JoinFields({kw::Session, G(session)}); }

std::string ErrorLine(std::string_view command, std::string_view message) {
  // The command goes out as given and only the message is encoded: ErrorLine("LOGIN",
  // kErrLoginFailed) gives "ERR:LOGIN:" followed by the Base64 of that sentence.
  return JoinFields({kw::Err, command, B(message)});
}

std::string LoginReplyLine(const TGUID& session, const TGUID& user, const TGUID& group) {
  // Replies to a session put the session id first and the keyword second, as do the folder,
  // document and data lines below.
  return JoinFields({G(session), kw::Login, G(user), G(group)});
}

std::string FoldersStartLine(const TGUID& session, const TGUID& group) {
  // START and END lines carry the same fields and differ only in the third, so a peer can pair
  // them around the FOLDER lines of one group.
  return JoinFields({G(session), kw::Folders, kw::Start, G(group)});
}

std::string FoldersEndLine(const TGUID& session, const TGUID& group) {
  return JoinFields({G(session), kw::Folders, kw::End, G(group)});
}

std::string FolderLine(const TGUID& session, const TGUID& group, const TGUID& parent, const TGUID& folder,
                       std::string_view name) {
  return JoinFields({G(session), kw::Folder, G(group), G(parent), G(folder), B(name)});
}

std::string DocumentLine(const TGUID& session, const TGUID& group, std::string_view listedFolder,
                         const TGUID& document, std::string_view name) {
  // listedFolder is echoed without re-encoding, so the peer finds its own request's text in the
  // reply.
  return JoinFields({G(session), kw::Document, G(group), listedFolder, G(document), B(name)});
}

std::string DataLine(const TGUID& session, std::string_view documentField, std::string_view snapshot) {
  // Only the snapshot is Base64. The document field goes back exactly as it was received.
  return JoinFields({G(session), kw::Data, documentField, B(snapshot)});
}

std::string RelayLine(std::string_view eventName, std::string_view payload) {
  // The payload is appended unchanged after the event name, so any fields inside it reach the
  // receiver as the fields after the first.
  return JoinFields({eventName, payload});
}

// A subscription holds one name behind a '+' or '-' sign and no ':', so these two builders do not
// use JoinFields.
std::string SubscribeLine(std::string_view eventName) { return "+" + std::string(eventName); }
std::string UnsubscribeLine(std::string_view eventName) { return "-" + std::string(eventName); }

std::string LoginLine(const TGUID& session, std::string_view userName, std::string_view passwordHash) {
  // The user name and password hash are sent as given, without Base64.
  return JoinFields({kw::Login, G(session), userName, passwordHash});
}

std::string SyncFoldersRefreshLine(const TGUID& folder) {
  return JoinFields({kw::Sync, kw::Folders, kw::Refresh, G(folder)});
}

std::string SyncFoldersRefreshLine(const TGUID& folder, const TGUID& session) {
  // This overload differs from the one above only by the trailing session field.
  return JoinFields({kw::Sync, kw::Folders, kw::Refresh, G(folder), G(session)});
}

std::string SyncDocumentRefreshLine(const TGUID& folder, const TGUID& document, const TGUID& session) {
  // SYNC requests lead with the keyword and end with the session id, with the ids that name their
  // target in between.
  return JoinFields({kw::Sync, kw::Documents, kw::Refresh, G(folder), G(document), G(session)});
}

std::string SyncDocumentCreateLine(const TGUID& folder, std::string_view name, const TGUID& session) {
  // The new document's name is Base64 and sits between the folder id and the session id.
  return JoinFields({kw::Sync, kw::Documents, kw::Create, G(folder), B(name), G(session)});
}

std::string SyncDocumentRenameLine(const TGUID& document, std::string_view name, const TGUID& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Rename, G(document), B(name), G(session)});
}

std::string SyncDocumentDeleteLine(const TGUID& document, const TGUID& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Delete, G(document), G(session)});
}

std::string SyncCommitLine(const TGUID& document, const TGUID& session) {
  return JoinFields({kw::Sync, kw::Commit, G(document), G(session)});
}

std::string SyncDisconnectLine(const TGUID& document, const TGUID& session) {
  return JoinFields({kw::Sync, kw::Disconnect, G(document), G(session)});
}

// documentField is echoed as it came in the DATA line, not rebuilt from a GUID.
std::string SyncReadyLine(std::string_view documentField, const TGUID& session) {
  return JoinFields({kw::Sync, kw::Ready, documentField, G(session)});
}

// Event names use GUIDToString, not the Base64 GUID text of the other fields, and groups and
// documents use the same form.
std::string GroupEventName(const TGUID& group) { return GUIDToString(group); }
std::string DocumentEventName(const TGUID& document) { return GUIDToString(document); }

// Publications lead with the event name, so the relay can route them by their first field.
std::string ShutdownLine(const TGUID& group) { return JoinFields({GroupEventName(group), kw::Shutdown}); }

std::string ChatLine(const TGUID& group, std::string_view sender, std::string_view text) {
  // The sender goes out raw, and only the chat text is Base64.
  return JoinFields({GroupEventName(group), kw::Chat, sender, B(text)});
}

std::string ChatTypingLine(const TGUID& group, std::string_view name) {
  return JoinFields({GroupEventName(group), kw::ChatTyping, B(name)});
}

std::string ChatStoppedLine(const TGUID& group, std::string_view name) {
  return JoinFields({GroupEventName(group), kw::ChatStopped, B(name)});
}

std::string DeltaLine(const TGUID& document, std::string_view encodedDelta) {
  // The delta's text form goes out unencoded after the document's event name.
  return JoinFields({DocumentEventName(document), encodedDelta});
}

}  // namespace merovix
