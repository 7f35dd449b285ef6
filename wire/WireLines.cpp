/*
 * Builds and parses the protocol lines between peer and server. Each builder joins keyword
 * constants, id texts and Base64-encoded names or bodies with ':'. Each parser reads the same
 * positions back out of a TWireFields. Ids travel as TIdField, which keeps the GUID's Base64 text
 * and decodes it only when Id() is called, so a received id is carried unchecked until then. A
 * missing field or non-Base64 text surfaces as EWireFormatError; the parsers that return optional
 * yield nullopt for a line of another shape instead.
 */
#include "wire/WireLines.h"

#include <initializer_list>

#include "core/Base64.h"

namespace merovix {

namespace {

// Joins fields with ':' (no quoting: no field built here can hold a ':').
std::string JoinFields(std::initializer_list<std::string_view> fields) {
  // One byte per field covers the colons with one to spare: fields of 4, 2 and 24 bytes reserve 33
  // and use 32.
  size_t size = fields.size();
  for (auto f : fields) size += f.size();
  std::string line;
  line.reserve(size);
  bool first = true;
  for (auto f : fields) {
    if (!first) line.push_back(':');
    first = false;
    line.append(f);
  }
  return line;
}

std::string B(std::string_view text) { return Base64Encode(text); }

// The text is kept as received and checked only when Id() is called on the result; a missing index
// throws EWireFormatError from Text.
TIdField Id(const TWireFields& line, size_t index) { return TIdField::Received(line.Text(index)); }
// The trailing session id of a "SYNC" line, which the server does not need.
TIdField OptionalId(const TWireFields& line, size_t index) {
  // An absent field gives a default TIdField instead of throwing.
  return line.Has(index) ? Id(line, index) : TIdField();
}

// A prefix character directly followed by a name. Built by appending: GCC 12
// reports a false -Wrestrict for "+" + std::string at -O3 (GCC bug 105329).
std::string Prefixed(char prefix, std::string_view name) {
  std::string line;
  line.reserve(name.size() + 1);
  line.push_back(prefix);
  line.append(name);
  return line;
}

// A lone prefix gives an empty view; an empty line or another first character gives nullopt.
std::optional<std::string_view> AfterPrefix(char prefix, std::string_view line) {
  if (line.empty() || line[0] != prefix) return std::nullopt;
  return line.substr(1);
}

}  // namespace

TIdField::TIdField(const TGUID& id) : text_(GUIDToBase64(id)) {}

TIdField TIdField::Received(std::string_view text) {
  TIdField field;
  field.text_ = text;
  return field;
}

// A Base64 failure becomes EWireFormatError quoting at most 40 characters of the text.
TGUID TIdField::Id() const {
  try {
    return Base64ToGUID(text_);
  } catch (const EBase64Error&) {
    throw EWireFormatError("the id field \"" + text_.substr(0, 40) + "\" is not GUID text");
  }
}

// Group and document events are both named by GUIDToString text, which TWireFields::EventID reads
// back.
std::string GroupEventName(const TGUID& group) { return GUIDToString(group); }
std::string DocumentEventName(const TGUID& document) { return GUIDToString(document); }

// --- server to peer ---------------------------------------------------------

std::string SessionLine(const TIdField& session) { return JoinFields({kw::Session, session.Text()}); }
TSessionLine ParseSessionLine(const TWireFields& line) { return {Id(line, 1)}; }

std::string ErrorLine(std::string_view command, std::string_view message) {
  return JoinFields({kw::Err, command, B(message)});
}
// The message at field 2 is decoded from Base64; the command at field 1 is taken as sent.
TErrorLine ParseErrorLine(const TWireFields& line) {
  std::string message = line.Decoded(2);
  return {std::string(line.Text(1)), std::move(message)};
}

// Starts like an ordinary error, with kw::Err and kw::Commit, and adds the document id and version
// as fields 3 and 4.
std::string ChangedOnDiskLine(std::string_view message, const TIdField& document, std::string_view version) {
  return JoinFields({kw::Err, kw::Commit, B(message), document.Text(), version});
}
// A line with fewer than five fields, not headed by kw::Err and kw::Commit, or with an empty
// version gives nullopt rather than throwing. The message at 2 is not decoded here.
std::optional<TChangedOnDiskLine> ParseChangedOnDiskLine(const TWireFields& line) {
  if (line.Count() < 5 || line.Text(0) != kw::Err || line.Text(1) != kw::Commit || line.Text(4).empty())
    return std::nullopt;
  return TChangedOnDiskLine{TIdField::Received(line.Text(3)), std::string(line.Text(4))};
}

// The reply begins with the session id, not a keyword; the user and group ids sit at 2 and 3,
// after kw::Login.
std::string LoginReplyLine(const TIdField& session, const TIdField& user, const TIdField& group) {
  return JoinFields({session.Text(), kw::Login, user.Text(), group.Text()});
}
TLoginReplyLine ParseLoginReplyLine(const TWireFields& line) {
  return {Id(line, 0), Id(line, 2), Id(line, 3)};
}

std::string FoldersStartLine(const TIdField& session, const TIdField& group) {
  return JoinFields({session.Text(), kw::Folders, kw::Start, group.Text()});
}
std::string FoldersEndLine(const TIdField& session, const TIdField& group) {
  return JoinFields({session.Text(), kw::Folders, kw::End, group.Text()});
}
// Field 2 carries kw::Start or kw::End as plain text, and the group at 3 may be absent.
TFoldersLine ParseFoldersLine(const TWireFields& line) {
  // The group is not needed to tell the start from the end.
  return {Id(line, 0), std::string(line.Text(2)), OptionalId(line, 3)};
}

std::string FolderLine(const TIdField& session, const TIdField& group, const TIdField& parent,
                       const TIdField& folder, std::string_view name) {
  // The name is Base64, so its own colons never split the line. The parser below reads ids at 0,
  // 2, 3 and 4 and the name at 5.
  return JoinFields({session.Text(), kw::Folder, group.Text(), parent.Text(), folder.Text(), B(name)});
}
TFolderLine ParseFolderLine(const TWireFields& line) {
  return {Id(line, 0), Id(line, 2), Id(line, 3), Id(line, 4), line.Decoded(5)};
}

std::string DocumentLine(const TIdField& session, const TIdField& group, const TIdField& listedFolder,
                         const TIdField& document, std::string_view name) {
  return JoinFields(
      {session.Text(), kw::Document, group.Text(), listedFolder.Text(), document.Text(), B(name)});
}
TDocumentLine ParseDocumentLine(const TWireFields& line) {
  return {Id(line, 0), Id(line, 2), Id(line, 3), Id(line, 4), line.Decoded(5)};
}

// The trailing empty field makes the result end in ':', so the Base64 body can be appended
// directly, as DataLine does.
std::string DataLineStart(const TIdField& session, const TIdField& document) {
  return JoinFields({session.Text(), kw::Data, document.Text(), ""});
}
std::string DataLine(const TIdField& session, const TIdField& document, std::string_view body) {
  std::string line = DataLineStart(session, document);
  line += B(body);
  return line;
}
TDataLine ParseDataLine(const TWireFields& line) { return {Id(line, 0), Id(line, 2), line.Decoded(3)}; }

std::string CommittedLine(const TIdField& session, const TIdField& document) {
  return JoinFields({session.Text(), kw::Committed, document.Text()});
}
TCommittedLine ParseCommittedLine(const TWireFields& line) { return {Id(line, 0), Id(line, 2)}; }

std::string RelayLine(std::string_view event, std::string_view payload) { return JoinFields({event, payload}); }
// Splits only at the first ':' and bypasses TWireFields, so the payload keeps its colons, blanks
// and quotes as sent: "ev:CHAT:x:aGk=" gives event "ev" and payload "CHAT:x:aGk=".
std::optional<TRelayLine> ParseRelayLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return TRelayLine{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

// --- peer to server ---------------------------------------------------------

std::string SubscribeLine(std::string_view event) { return Prefixed('+', event); }
std::string UnsubscribeLine(std::string_view event) { return Prefixed('-', event); }
std::optional<std::string_view> ParseSubscribeLine(std::string_view line) { return AfterPrefix('+', line); }
std::optional<std::string_view> ParseUnsubscribeLine(std::string_view line) { return AfterPrefix('-', line); }

// The hash goes as field 3 unencoded; AbridgedLine replaces it with "<hash>" in logs.
std::string LoginLine(const TIdField& session, std::string_view userName, std::string_view passwordHash) {
  return JoinFields({kw::Login, session.Text(), userName, passwordHash});
}
TLoginLine ParseLoginLine(const TWireFields& line) { return {Id(line, 1), std::string(line.Text(2)), std::string(line.Text(3))}; }

std::string SyncFoldersRefreshLine(const TIdField& folder) {
  return JoinFields({kw::Sync, kw::Folders, kw::Refresh, folder.Text()});
}
// This form adds the session as field 4; the parser reads it only when the line has that field.
std::string SyncFoldersRefreshLine(const TIdField& folder, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Folders, kw::Refresh, folder.Text(), session.Text()});
}
TSyncFoldersRefreshLine ParseSyncFoldersRefreshLine(const TWireFields& line) {
  TSyncFoldersRefreshLine request{Id(line, 3), std::nullopt};
  if (line.Has(4)) request.Session = Id(line, 4);
  return request;
}

std::string SyncDocumentRefreshLine(const TIdField& folder, const TIdField& document, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Refresh, folder.Text(), document.Text(), session.Text()});
}
TSyncDocumentRefreshLine ParseSyncDocumentRefreshLine(const TWireFields& line) {
  return {Id(line, 3), Id(line, 4), OptionalId(line, 5)};
}

// Create and rename share one parse shape: the id at 3 is the folder for a create and the document
// for a rename, with the Base64 name at 4.
std::string SyncDocumentCreateLine(const TIdField& folder, std::string_view name, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Create, folder.Text(), B(name), session.Text()});
}
std::string SyncDocumentRenameLine(const TIdField& document, std::string_view name, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Rename, document.Text(), B(name), session.Text()});
}
TSyncDocumentNameLine ParseSyncDocumentCreateLine(const TWireFields& line) {
  return {Id(line, 3), line.Decoded(4), OptionalId(line, 5)};
}
TSyncDocumentNameLine ParseSyncDocumentRenameLine(const TWireFields& line) {
  return {Id(line, 3), line.Decoded(4), OptionalId(line, 5)};
}

std::string SyncDocumentDeleteLine(const TIdField& document, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Delete, document.Text(), session.Text()});
}
// Commit, disconnect and ready lines put the document at field 2, one earlier than the
// kw::Documents lines, whose sub-command sits at 2.
std::string SyncCommitLine(const TIdField& document, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Commit, document.Text(), session.Text()});
}
std::string SyncDisconnectLine(const TIdField& document, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Disconnect, document.Text(), session.Text()});
}
std::string SyncReadyLine(const TIdField& document, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Ready, document.Text(), session.Text()});
}
TSyncDocumentLine ParseSyncDocumentDeleteLine(const TWireFields& line) {
  return {Id(line, 3), OptionalId(line, 4)};
}
TSyncDocumentLine ParseSyncCommitLine(const TWireFields& line) { return {Id(line, 2), OptionalId(line, 3)}; }
TSyncDocumentLine ParseSyncDisconnectLine(const TWireFields& line) {
  return {Id(line, 2), OptionalId(line, 3)};
}
TSyncDocumentLine ParseSyncReadyLine(const TWireFields& line) { return {Id(line, 2), OptionalId(line, 3)}; }
// Appends kw::Overwrite and the version as fields 4 and 5 after a plain commit's fields.
std::string SyncCommitOverwriteLine(const TIdField& document, const TIdField& session, std::string_view version) {
  return JoinFields({kw::Sync, kw::Commit, document.Text(), session.Text(), kw::Overwrite, version});
}
std::string SyncDocumentReloadLine(const TIdField& document, const TIdField& session) {
  return JoinFields({kw::Sync, kw::Documents, kw::Reload, document.Text(), session.Text()});
}
TSyncDocumentLine ParseSyncDocumentReloadLine(const TWireFields& line) { return {Id(line, 3), OptionalId(line, 4)}; }
// A plain commit (fewer than six fields, or field 4 not kw::Overwrite) gives an empty string.
std::string ParseCommitOverwrite(const TWireFields& line) {
  if (line.Count() < 6 || line.Text(4) != kw::Overwrite) return std::string();
  return std::string(line.Text(5));
}

// --- publications on a group's or a document's event -----------------------

std::string ShutdownLine(const TGUID& group) { return JoinFields({GroupEventName(group), kw::Shutdown}); }
// Field 0 must be a braced GUID; the keyword at 1 is not checked here.
TShutdownLine ParseShutdownLine(const TWireFields& line) { return {line.EventID(0)}; }

std::string ChatLine(const TGUID& group, std::string_view sender, std::string_view text) {
  return JoinFields({GroupEventName(group), kw::Chat, sender, B(text)});
}
// The sender at 2 is taken as sent; only the text at 3 is Base64.
TChatLine ParseChatLine(const TWireFields& line) {
  return {line.EventID(0), std::string(line.Text(2)), line.Decoded(3)};
}

std::string GroupNoticeLine(const TGUID& group, std::string_view kind, std::string_view text) {
  return JoinFields({GroupEventName(group), kind, B(text)});
}
// Typing and stopped notices carry the name Base64-encoded under their kind.
std::string ChatTypingLine(const TGUID& group, std::string_view name) {
  return GroupNoticeLine(group, kw::ChatTyping, name);
}
std::string ChatStoppedLine(const TGUID& group, std::string_view name) {
  return GroupNoticeLine(group, kw::ChatStopped, name);
}
TGroupNoticeLine ParseGroupNoticeLine(const TWireFields& line) {
  return {line.EventID(0), std::string(line.Text(1)), line.Decoded(2)};
}

// The same fields as DocumentNoticeLine without the group's event name in front.
std::string DocumentNoticePayload(std::string_view kind, std::string_view name, const TIdField& document) {
  return JoinFields({kind, B(name), document.Text()});
}
std::string DocumentNoticeLine(const TGUID& group, std::string_view kind, std::string_view name,
                               const TIdField& document) {
  return JoinFields({GroupEventName(group), kind, B(name), document.Text()});
}
std::optional<TDocumentNoticeLine> ParseDocumentNoticeLine(const TWireFields& line) {
  // Only kw::Renamed and kw::Deleted parse; other kinds and short lines give nullopt rather than
  // throwing.
  if (line.Count() < 4 || (line.Text(1) != kw::Renamed && line.Text(1) != kw::Deleted)) return std::nullopt;
  return TDocumentNoticeLine{std::string(line.Text(1)), line.Decoded(2), TIdField::Received(line.Text(3))};
}

std::string DeltaLine(const TGUID& document, std::string_view encodedDelta) {
  return JoinFields({DocumentEventName(document), encodedDelta});
}
// Writes DeltaLine's text followed by kLineEnd straight into out, with no temporary line.
void AppendDeltaLine(std::string& out, const TGUID& document, std::string_view encodedDelta) {
  out.append(DocumentEventName(document));
  out.push_back(':');
  out.append(encodedDelta);
  out.append(kLineEnd);
}
// The delta at field 1 is not decoded here.
TDeltaLine ParseDeltaLine(const TWireFields& line) { return {line.EventID(0), line.Text(1)}; }

}  // namespace merovix
