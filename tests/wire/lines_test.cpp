/*
 * Checks the wire lines from both ends: each builder's output must split into the exact fields
 * listed, and its reader must give back the values it was built from. Short or malformed lines
 * must fail with EWireFormatError whichever reader gets them, while readers accept what the server
 * leaves out, and AbridgedLine must hide the login hash and shorten long fields. Free text that
 * may hold ':' or blanks, such as names, chat text and bodies, travels Base64 encoded, so it
 * always stays one field.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Md5.h"
#include "wire/AbridgedLine.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix {
namespace {

using Fields = std::vector<std::string>;

// One line type: the line its builder makes, the fields that must travel,
// and whether its reader gives back the values it was built from.
struct LineCase {
  // Label shown when a case fails.
  std::string name;
  std::string line;
  // The exact result SplitFields must give for the line; a wrong field count or order fails the
  // case.
  Fields fields;
  // True when the reader, given the line, returns values equal to those the builder was given.
  std::function<bool(const std::string&)> readsBack;
};

// For readers that take split fields and return a value: splits the line with TWireFields and
// compares with ==, so T needs operator==.
template <typename T>
std::function<bool(const std::string&)> Reads(T (*parse)(const TWireFields&), T expected) {
  return [parse, expected](const std::string& line) { return parse(TWireFields(line)) == expected; };
}

// For readers that take the raw line and return an optional: an empty optional fails the check,
// and the value is converted to T before comparing, as with the string_view cases.
template <typename T>
std::function<bool(const std::string&)> ReadsRaw(std::optional<T> (*parse)(std::string_view), T expected) {
  return [parse, expected](const std::string& line) {
    const auto read = parse(line);
    return read && T(*read) == expected;
  };
}

TEST(WireLines, EveryLineReadsBackTheValuesItWasBuiltFrom) {
  // Fresh random ids on each run, so no case depends on particular id values.
  const TGUID s = NewGUID(), u = NewGUID(), g = NewGUID(), f = NewGUID(), p = NewGUID(), d = NewGUID();
  const std::string S = GUIDToBase64(s), U = GUIDToBase64(u), G = GUIDToBase64(g), F = GUIDToBase64(f),
                    P = GUIDToBase64(p), D = GUIDToBase64(d);
  // Group-addressed lines (SHUTDOWN, the chat notices and delta) start with the id's GUIDToString
  // text, while session lines carry ids in Base64.
  const std::string G38 = GUIDToString(g), D38 = GUIDToString(d);
  const std::string hash = Base64Encode(PasswordDigest("secret"));
  // The client echoes ids exactly as they arrived, even when they are not
  // the canonical text of an id.
  const TIdField echoed = TIdField::Received("as-sent-text");
  const std::string snapshot = "AQID\r\nBAUG\r\n";

  // The expected fields show which values are sent Base64 encoded, such as the ERR reason, folder
  // and document names, DATA bodies and chat text, and which are sent as they are, such as
  // keywords, ids, the user name and the password hash.
  const LineCase cases[] = {
      {"SESSION", SessionLine(s), {"SESSION", S}, Reads(ParseSessionLine, TSessionLine{s})},
      {"ERR", ErrorLine(kw::Connect, kErrMaxConnections),
       {"ERR", "CONNECT", Base64Encode("Maximum number of connections exceeded.")},
       Reads(ParseErrorLine, TErrorLine{"CONNECT", "Maximum number of connections exceeded."})},
      {"LOGIN reply", LoginReplyLine(s, u, g), {S, "LOGIN", U, G},
       Reads(ParseLoginReplyLine, TLoginReplyLine{s, u, g})},
      {"FOLDERS START", FoldersStartLine(s, g), {S, "FOLDERS", "START", G},
       Reads(ParseFoldersLine, TFoldersLine{s, "START", g})},
      {"FOLDERS END", FoldersEndLine(s, g), {S, "FOLDERS", "END", G},
       Reads(ParseFoldersLine, TFoldersLine{s, "END", g})},
      {"FOLDER", FolderLine(s, g, p, f, "project/a b:c"), {S, "FOLDER", G, P, F, Base64Encode("project/a b:c")},
       Reads(ParseFolderLine, TFolderLine{s, g, p, f, "project/a b:c"})},
      {"DOCUMENT", DocumentLine(s, g, echoed, d, "x y.cpp"),
       {S, "DOCUMENT", G, "as-sent-text", D, Base64Encode("x y.cpp")},
       Reads(ParseDocumentLine, TDocumentLine{s, g, echoed, d, "x y.cpp"})},
      {"DATA", DataLine(s, echoed, snapshot), {S, "DATA", "as-sent-text", Base64Encode(snapshot)},
       Reads(ParseDataLine, TDataLine{s, echoed, snapshot})},
      {"COMMITTED", CommittedLine(s, echoed), {S, "COMMITTED", "as-sent-text"},
       Reads(ParseCommittedLine, TCommittedLine{s, echoed})},
      {"relay", RelayLine(G38, "CHAT:bob:aGk="), {G38, "CHAT", "bob", "aGk="},
       ReadsRaw(ParseRelayLine, TRelayLine{G38, "CHAT:bob:aGk="})},
      {"+", SubscribeLine("SYNC"), {"+SYNC"}, ReadsRaw(ParseSubscribeLine, std::string_view("SYNC"))},
      {"-", UnsubscribeLine(S), {"-" + S}, ReadsRaw(ParseUnsubscribeLine, std::string_view(S))},
      {"LOGIN", LoginLine(s, "alice", hash), {"LOGIN", S, "alice", hash},
       Reads(ParseLoginLine, TLoginLine{s, "alice", hash})},
      {"SYNC FOLDERS without session", SyncFoldersRefreshLine(g), {"SYNC", "FOLDERS", "REFRESH", G},
       Reads(ParseSyncFoldersRefreshLine, TSyncFoldersRefreshLine{g, std::nullopt})},
      {"SYNC FOLDERS", SyncFoldersRefreshLine(f, s), {"SYNC", "FOLDERS", "REFRESH", F, S},
       Reads(ParseSyncFoldersRefreshLine, TSyncFoldersRefreshLine{f, TIdField(s)})},
      {"SYNC DOCUMENTS REFRESH", SyncDocumentRefreshLine(f, d, s), {"SYNC", "DOCUMENTS", "REFRESH", F, D, S},
       Reads(ParseSyncDocumentRefreshLine, TSyncDocumentRefreshLine{f, d, s})},
      {"SYNC DOCUMENTS CREATE", SyncDocumentCreateLine(f, "new file.txt", s),
       {"SYNC", "DOCUMENTS", "CREATE", F, Base64Encode("new file.txt"), S},
       Reads(ParseSyncDocumentCreateLine, TSyncDocumentNameLine{f, "new file.txt", s})},
      {"SYNC DOCUMENTS RENAME", SyncDocumentRenameLine(d, "r:1.txt", s),
       {"SYNC", "DOCUMENTS", "RENAME", D, Base64Encode("r:1.txt"), S},
       Reads(ParseSyncDocumentRenameLine, TSyncDocumentNameLine{d, "r:1.txt", s})},
      {"SYNC DOCUMENTS DELETE", SyncDocumentDeleteLine(d, s), {"SYNC", "DOCUMENTS", "DELETE", D, S},
       Reads(ParseSyncDocumentDeleteLine, TSyncDocumentLine{d, s})},
      {"SYNC COMMIT", SyncCommitLine(d, s), {"SYNC", "COMMIT", D, S},
       Reads(ParseSyncCommitLine, TSyncDocumentLine{d, s})},
      {"SYNC DISCONNECT", SyncDisconnectLine(d, s), {"SYNC", "DISCONNECT", D, S},
       Reads(ParseSyncDisconnectLine, TSyncDocumentLine{d, s})},
      {"SYNC READY", SyncReadyLine(echoed, s), {"SYNC", "READY", "as-sent-text", S},
       Reads(ParseSyncReadyLine, TSyncDocumentLine{echoed, s})},
      {"SHUTDOWN", ShutdownLine(g), {G38, "SHUTDOWN"}, Reads(ParseShutdownLine, TShutdownLine{g})},
      {"CHAT", ChatLine(g, "bob", "hi: there"), {G38, "CHAT", "bob", Base64Encode("hi: there")},
       Reads(ParseChatLine, TChatLine{g, "bob", "hi: there"})},
      {"CHATTYPING", ChatTypingLine(g, "bob b"), {G38, "CHATTYPING", Base64Encode("bob b")},
       Reads(ParseGroupNoticeLine, TGroupNoticeLine{g, "CHATTYPING", "bob b"})},
      {"CHATSTOPPED", ChatStoppedLine(g, "bob"), {G38, "CHATSTOPPED", Base64Encode("bob")},
       Reads(ParseGroupNoticeLine, TGroupNoticeLine{g, "CHATSTOPPED", "bob"})},
      {"delta", DeltaLine(d, "QUJD"), {D38, "QUJD"}, Reads(ParseDeltaLine, TDeltaLine{d, "QUJD"})},
  };
  // Both checks run for every case, so a builder can't pass by pairing with a reader that only
  // matches its own mistakes.
  for (const LineCase& c : cases) {
    EXPECT_EQ(SplitFields(c.line), c.fields) << c.name;
    EXPECT_TRUE(c.readsBack(c.line)) << c.name << ": " << c.line;
  }
  // The banner text itself is part of the protocol.
  EXPECT_EQ(std::string(kBanner), "MEROVIXSERVER:VERSION:1.0");
}

// A line too short for its kind, or a field in the wrong form, fails the
// same way whichever side reads it.
TEST(WireLines, ShortOrMalformedLinesFailWithOneErrorType) {
  const std::string S = GUIDToBase64(NewGUID());
  const std::string G38 = GUIDToString(NewGUID());
  // Each case is a closure, so a throw is caught by EXPECT_THROW; several call Id(), so a bad id
  // may surface only when it is read.
  const std::vector<std::function<void()>> failing = {
      [] { ParseSessionLine(TWireFields("SESSION")); },
      [] { ParseErrorLine(TWireFields("ERR:LOGIN")); },
      [] { ParseErrorLine(TWireFields("ERR:LOGIN:abc")); },  // not Base64: length 3
      [&] { ParseFolderLine(TWireFields(S + ":FOLDER:a:b:c")); },
      [&] { ParseDataLine(TWireFields(S + ":DATA:" + S + ":QUJ")); },
      [&] { ParseLoginLine(TWireFields("LOGIN:" + S + ":alice")); },
      [&] { ParseLoginReplyLine(TWireFields(S + ":LOGIN:x")).User.Id(); },
      [] { ParseSyncCommitLine(TWireFields("SYNC:COMMIT")); },
      [] { ParseSyncCommitLine(TWireFields("SYNC:COMMIT:abc:S")).Document.Id(); },
      [] { ParseDeltaLine(TWireFields("{not-a-guid}:QUJD")); },
      [&] { ParseDeltaLine(TWireFields(G38)); },
      [&] { ParseChatLine(TWireFields(G38 + ":CHAT:bob")); },
  };
  // The index in the message identifies the failing case, since the closures have no names.
  for (size_t i = 0; i < failing.size(); ++i) EXPECT_THROW(failing[i](), EWireFormatError) << "case " << i;
}

// The readers accept lines the server may send in shorter or looser forms.
TEST(WireLines, ReadersTakeWhatTheServerDoesNotNeedAsOptional) {
  const TGUID d = NewGUID();
  // The server ignores the trailing session id of "SYNC" lines.
  const TSyncDocumentLine commit = ParseSyncCommitLine(TWireFields("SYNC:COMMIT:" + GUIDToBase64(d)));
  EXPECT_EQ(commit.Document.Id(), d);
  // With no trailing session field the reader leaves Session empty instead of failing.
  EXPECT_TRUE(commit.Session.Text().empty());
  // Only the first 24 characters of an id field are decoded.
  EXPECT_EQ(TIdField::Received(GUIDToBase64(d) + "trailing").Id(), d);
  // Event names are read in either letter case.
  std::string lower = GUIDToString(d);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A lower-case group id must give the same id as the upper-case text.
  EXPECT_EQ(ParseShutdownLine(TWireFields(lower + ":SHUTDOWN")).Group, d);
  // The raw readers return an empty optional, not an exception, for a line they do not take: a
  // relay line needs a ':', and a subscribe line must start with '+'.
  EXPECT_FALSE(ParseRelayLine("no colon"));
  EXPECT_FALSE(ParseSubscribeLine("-SYNC"));
}

// Checks what the log shows of a line, so the password hash is not written out and large bodies
// stay short.
TEST(AbridgedLine, HidesTheHashAndCutsLongFields) {
  const std::string hash = Base64Encode(PasswordDigest("secret"));
  const std::string body(200, 'Q');
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"LOGIN:S:alice:" + hash, "LOGIN:S:alice:<hash>"},
      {"  LOGIN S alice " + hash, "LOGIN:S:alice:<hash>"},  // blanks separate fields too
      {"LOGIN:S:john smith:" + hash, "LOGIN:S:john:<hash>"},
      {"LOGIN:S", "LOGIN:S"},
      {"LOGINS:x:y:" + hash, "LOGINS:x:y:" + hash},  // another keyword: nothing is hidden
      {"S:DATA:D:" + body, "S:DATA:D:" + body.substr(0, 24) + "...<200 bytes>"},
      {"SYNC:COMMIT:D:S", "SYNC:COMMIT:D:S"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AbridgedLine(c.line), c.shown) << c.line;
}

}  // namespace
}  // namespace merovix
