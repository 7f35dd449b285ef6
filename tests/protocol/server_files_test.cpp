// The sharer's files through the server's real path: a real shared folder,
// peers on the in-memory transport. Whatever a file holds, opening and
// committing it without an edit leaves its bytes as they were, an edit
// changes only its line's bytes, a file that is not text is refused and
// never written, a file changed on disk is not overwritten unasked, and a
// listing made while descriptors are short forgets nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collab/Delta.h"
#include "core/Base64.h"
#include "core/Md5.h"
#include "log_test_support.h"
#include "protocol/MemoryTransport.h"
#include "protocol/MerovixServer.h"
#include "server_test_support.h"
#include "store/MFSPhysical.h"
#include "store/StoreTestSupport.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix::server_test {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

// A peer that keeps every line but document bodies, which it only counts:
// a 64 MiB document's body is not worth holding in a test.
struct Peer {
  std::shared_ptr<TConnection> connection;
  std::vector<std::string> lines;  // "<DATA>" for each body
  size_t taken = 0;
  std::string pending;
  bool inBody = false, skipLF = false;
  TGUID session, user, group;

  void Wire(std::shared_ptr<TConnection> c) {
    connection = std::move(c);
    connection->OnReadable = [this] { Feed(connection->Receive()); };
  }
  void Feed(const std::string& chunk) {
    size_t at = 0;
    if (skipLF && !chunk.empty()) {
      skipLF = false;
      if (chunk[0] == '\n') at = 1;
    }
    while (at < chunk.size()) {
      if (inBody) {
        // A body is Base64 text: the first CR ends it.
        const size_t cr = chunk.find('\r', at);
        if (cr == std::string::npos) return;
        inBody = false;
        lines.push_back("<DATA>");
        at = cr + 1;
        if (at < chunk.size() && chunk[at] == '\n') ++at;
        else if (at == chunk.size()) skipLF = true;
        continue;
      }
      pending.append(chunk, at, std::string::npos);
      at = chunk.size();
      for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (line.rfind("SESSION:", 0) == 0) session = Base64ToGUID(line.substr(8));
        const std::vector<std::string> f = SplitFields(line);
        lines.push_back(f.size() > 1 && f[1] == "DATA" ? "<DATA>" : line);
      }
      const std::vector<std::string> f = SplitFields(pending);
      if (f.size() > 2 && f[1] == "DATA") {
        pending.clear();
        inBody = true;
      }
    }
  }
  void Send(const std::string& line) { SendLine(*connection, line); }
  std::vector<std::string> Take() {
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(taken), lines.end());
    taken = lines.size();
    return fresh;
  }
};

class SharedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts.Add("ann", "pw");
    accounts.Add("bob", "pw");
    std::filesystem::create_directories(share / "src");
  }
  void TearDown() override {
    peers.clear();
    server.reset();
  }

  // The store over the folder as it is now, and the server over the store.
  void Start() {
    store = std::make_unique<TMFSPhysical>(accounts.defaultGroup, share.Path());
    server = std::make_unique<TMerovixServer>(transport, *store, accounts);
    server->MaxConnections = -1;
    server->Log.Sink = &log;
    server->SetActive(true);
    ASSERT_TRUE(server->Active());
  }
  // Runs everything due, the pauses after bodies and the steps of large
  // documents included.
  static constexpr int64_t kLongestWait = 10000;
  void Settle() {
    for (int round = 0; round < 100000; ++round) {
      transport.RunPending();
      const int64_t next = transport.NextTimerInMs();
      // A commit may wait a few times what the last write took.
      if (next < 0 || next > kLongestWait) return;
      transport.Advance(next);
    }
  }
  Peer& LoggedIn(const std::string& name = "ann") {
    peers.push_back(std::make_unique<Peer>());
    Peer& peer = *peers.back();
    peer.Wire(transport.Connect("localhost", server->ListeningPort()));
    Settle();
    peer.Send(SubscribeLine("SYNC"));
    peer.Send(SubscribeLine(GUIDToBase64(peer.session)));
    peer.Send(LoginLine(peer.session, name, Base64Encode(PasswordDigest("pw"))));
    Settle();
    for (const std::string& line : peer.Take()) {
      const std::vector<std::string> f = SplitFields(line);
      if (f.size() == 4 && f[1] == "LOGIN") {
        peer.user = Base64ToGUID(f[2]);
        peer.group = Base64ToGUID(f[3]);
      }
    }
    EXPECT_FALSE(peer.user.IsNull());
    return peer;
  }
  // The group's listing: folder names and document names to their ids;
  // the error lines it brought in *errors.
  std::map<std::string, TGUID> List(Peer& peer, std::vector<std::string>* errors = nullptr) {
    peer.Take();
    peer.Send(SyncFoldersRefreshLine(peer.group));
    Settle();
    std::map<std::string, TGUID> ids;
    for (const std::string& line : peer.Take()) {
      const std::vector<std::string> f = SplitFields(line);
      if (f.size() == 6 && f[1] == "FOLDER") ids["folder " + Base64Decode(f[5])] = Base64ToGUID(f[4]);
      if (f.size() == 6 && f[1] == "DOCUMENT") ids[Base64Decode(f[5])] = Base64ToGUID(f[4]);
      if (errors && f.size() >= 3 && f[0] == "ERR") errors->push_back(f[1] + ": " + Base64Decode(f[2]));
    }
    return ids;
  }
  // Opens the document; the lines answered ("<DATA>" for its body).
  std::vector<std::string> Open(Peer& peer, const TGUID& document) {
    peer.Take();
    peer.Send(SyncDocumentRefreshLine(folder, document, peer.session));
    Settle();
    return peer.Take();
  }
  // What the commit was answered with besides the word that it is done.
  std::vector<std::string> Commit(Peer& peer, const TGUID& document) {
    peer.Take();
    peer.Send(SyncCommitLine(document, peer.session));
    Settle();
    std::vector<std::string> answers = peer.Take();
    // A commit waits a few times what the last write took, and a large write
    // on a loaded machine can take longer than Settle looks ahead: every
    // commit is answered, so wait for the answer.
    for (int round = 0; round < 1000 && answers.empty(); ++round) {
      transport.Advance(kLongestWait);
      Settle();
      answers = peer.Take();
    }
    std::erase(answers, CommittedLine(peer.session, document));
    return answers;
  }
  // Releases a line the peer holds with its new text.
  void SendRelease(Peer& peer, const TGUID& document, const TGUID& line, const std::string& text) {
    TMXDelta d;
    d.Kind = mxChange;
    d.DocumentID = document;
    d.LineID = line;
    d.DeltaID = NewGUID();
    d.OldType = qlLocked;
    d.NewType = qlNone;
    d.Text = text;
    peer.Send(DeltaLine(document, d.Encode()));
  }
  // Locks the line, retypes it and releases it, as a peer does.
  void Edit(Peer& peer, const TGUID& document, int index, const std::string& text) {
    TMessengingManager& live = *server->FindDocument(document);
    TMXDelta d;
    d.Kind = mxChange;
    d.DocumentID = document;
    ASSERT_TRUE(live.LineIDAt(index, d.LineID));
    d.DeltaID = NewGUID();
    d.UserID = peer.user;
    d.OldType = qlNone;
    d.NewType = qlLocked;
    d.Text = live.GetText(index);
    peer.Send(DeltaLine(document, d.Encode()));
    SendRelease(peer, document, d.LineID, text);
    Settle();
    ASSERT_EQ(live.GetText(index), text) << "the edit was not taken";
  }
  std::vector<std::string> LiveTexts(const TGUID& document) {
    std::vector<std::string> texts;
    server->FindDocument(document)->SaveToStrings(texts);
    return texts;
  }

  testing_support::TTempDir share;
  TMemoryTransport transport;
  FakeAuthentication accounts;
  RecordingLogSink log;
  std::unique_ptr<TMFSPhysical> store;
  std::unique_ptr<TMerovixServer> server;
  std::vector<std::unique_ptr<Peer>> peers;
  TGUID folder;  // not read by the server
};

// UTF-16 or UTF-32 bytes of a text of code points, with its byte-order mark.
std::string Wide(const std::u32string& text, int unit, bool little) {
  std::string out;
  auto put = [&](uint32_t value) {
    for (int i = 0; i < unit; ++i) {
      const int shift = 8 * (little ? i : unit - 1 - i);
      out += static_cast<char>(value >> shift & 0xFF);
    }
  };
  put(0xFEFF);
  for (char32_t c : text) {
    if (unit == 2 && c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

struct TRoundTrip {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;  // as peers get them
  int edited;                      // the line retyped
  std::string text;                // its new text
  std::string after;               // the file after that commit
};

std::vector<TRoundTrip> RoundTrips() {
  std::vector<TRoundTrip> cases = {
      {"lf.txt", "a\nb\nc\n", {"a", "b", "c"}, 1, "B", "a\nB\nc\n"},
      {"crlf.txt", "a\r\nb\r\nc\r\n", {"a", "b", "c"}, 1, "B", "a\r\nB\r\nc\r\n"},
      {"cr.txt", "a\rb\rc\r", {"a", "b", "c"}, 1, "B", "a\rB\rc\r"},
      {"mixed.txt", "a\r\nb\nc\n", {"a", "b", "c"}, 0, "A", "A\r\nb\nc\n"},
      {"mixed_other.txt", "a\nb\r\nc\rd", {"a", "b", "c", "d"}, 2, "C", "a\nb\r\nC\rd"},
      {"lone_cr.py", "s = \"x\ry\"\nprint(s)\n", {"s = \"x", "y\"", "print(s)"}, 2, "print(s, s)",
       "s = \"x\ry\"\nprint(s, s)\n"},
      {"blank_lines.txt", "\r\n\n\r\r\n", {"", "", "", ""}, 2, "x", "\r\n\nx\r\r\n"},
      {"no_final_break.txt", "a\nb", {"a", "b"}, 1, "B", "a\nB"},
      {"empty.txt", "", {""}, 0, "x", "x\n"},
      {"one_byte.txt", "x", {"x"}, 0, "y", "y"},
      {"one_break.txt", "\r\n", {""}, 0, "z", "z\r\n"},
      {"latin1.txt", "caf\xe9\nx\xff\xfe\xc3(\r\n", {"caf\xe9", "x\xff\xfe\xc3("}, 0, "cafe",
       "cafe\nx\xff\xfe\xc3(\r\n"},
      {"bom.txt", "\xEF\xBB\xBFhello\nworld\n", {"hello", "world"}, 0, "HELLO", "\xEF\xBB\xBFHELLO\nworld\n"},
  };
  const std::u32string before = U"line one\r\nzwei \u00fc\r\n\U0001F600 end";
  const std::u32string after = U"line one\r\ndrei \u00fc\r\n\U0001F600 end";
  const std::vector<std::string> utf8 = {"line one", "zwei \xc3\xbc", "\xf0\x9f\x98\x80 end"};
  cases.push_back({"utf16le.txt", Wide(before, 2, true), utf8, 1, "drei \xc3\xbc", Wide(after, 2, true)});
  cases.push_back({"utf16be.txt", Wide(before, 2, false), utf8, 1, "drei \xc3\xbc", Wide(after, 2, false)});
  cases.push_back({"utf32le.txt", Wide(before, 4, true), utf8, 1, "drei \xc3\xbc", Wide(after, 4, true)});
  cases.push_back({"utf32be.txt", Wide(before, 4, false), utf8, 1, "drei \xc3\xbc", Wide(after, 4, false)});
  return cases;
}

TEST_F(SharedFilesTest, EveryTextFileRoundTripsByteForByteAndAnEditChangesOnlyItsLine) {
  const std::vector<TRoundTrip> cases = RoundTrips();
  for (const TRoundTrip& c : cases) WriteBytes(share / c.name, c.bytes);
  Start();
  Peer& ann = LoggedIn();
  const std::map<std::string, TGUID> ids = List(ann);
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const TGUID document = ids.at(c.name);
    EXPECT_EQ(Open(ann, document), std::vector<std::string>{"<DATA>"});
    EXPECT_EQ(LiveTexts(document), c.lines) << "the lines peers get";
    EXPECT_EQ(Commit(ann, document), std::vector<std::string>{}) << "committed without an error";
    EXPECT_EQ(ReadBytes(share / c.name), c.bytes) << "an unchanged commit rewrote the file";
    Edit(ann, document, c.edited, c.text);
    EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(share / c.name), c.after);
  }
}

TEST_F(SharedFilesTest, ALineAUTF16FileCannotCarryFailsTheCommitAndLeavesTheFile) {
  const std::string bytes = Wide(U"one\ntwo\n", 2, true);
  WriteBytes(share / "wide.txt", bytes);
  Start();
  Peer& ann = LoggedIn();
  const TGUID document = List(ann).at("wide.txt");
  Open(ann, document);
  Edit(ann, document, 1, "caf\xe9");  // Latin-1, not UTF-8
  const std::vector<std::string> failed = Commit(ann, document);
  ASSERT_EQ(failed.size(), 1u);
  const TErrorLine error = ParseErrorLine(TWireFields(failed[0]));
  EXPECT_EQ(error.Command, "COMMIT");
  EXPECT_EQ(error.Message.rfind("Commit failed: Cannot save \"wide.txt\" as UTF-16 LE", 0), 0u) << error.Message;
  EXPECT_TRUE(ReadBytes(share / "wide.txt") == bytes);
}

TEST_F(SharedFilesTest, NewLinesTakeTheBreakOfTheLineBeforeThem) {
  WriteBytes(share / "mixed.txt", "a\r\nb\rc");
  Start();
  Peer& ann = LoggedIn();
  const TGUID document = List(ann).at("mixed.txt");
  Open(ann, document);
  // New lines behind "b" (CR), behind "c" (the last line, without a break)
  // and before everything (the usual break).
  TMessengingManager& live = *server->FindDocument(document);
  auto insert = [&](int after, const std::string& text) {
    TMXDelta d;
    d.Kind = mxInsert;
    d.DocumentID = document;
    d.DeltaID = NewGUID();
    d.LineID = NewGUID();
    d.UserID = ann.user;
    d.NewType = qlLocked;
    if (after >= 0) {
      ASSERT_TRUE(live.LineIDAt(after, d.PrevLineID));
    }
    ann.Send(DeltaLine(document, d.Encode()));
    SendRelease(ann, document, d.LineID, text);
    Settle();
  };
  insert(1, "after b");
  insert(3, "after c");
  insert(-1, "first");
  ASSERT_EQ(LiveTexts(document), (std::vector<std::string>{"first", "a", "b", "after b", "c", "after c"}));
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(share / "mixed.txt"), "first\r\na\r\nb\rafter b\rc\r\nafter c");
}

TEST_F(SharedFilesTest, AFileOfTheLargestSizeRoundTrips) {
  // 64 MiB exactly: 65,536 lines of 1 KiB, CR LF and LF in turn.
  const size_t size = 64u * 1024 * 1024;
  std::string bytes;
  bytes.reserve(size);
  for (size_t line = 0; bytes.size() < size; ++line) {
    const bool crlf = line % 2 == 0;
    bytes.append(crlf ? 1022 : 1023, static_cast<char>('a' + line % 26));
    bytes += crlf ? "\r\n" : "\n";
  }
  ASSERT_EQ(bytes.size(), size);
  WriteBytes(share / "big.txt", bytes);
  Start();
  Peer& ann = LoggedIn();
  const TGUID document = List(ann).at("big.txt");
  EXPECT_EQ(Open(ann, document), std::vector<std::string>{"<DATA>"});
  ASSERT_EQ(server->FindDocument(document)->Count(), 65536);
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  EXPECT_TRUE(ReadBytes(share / "big.txt") == bytes) << "an unchanged commit rewrote the file";
  Edit(ann, document, 1, "changed");
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  bytes.replace(1024, 1023, "changed");
  EXPECT_TRUE(ReadBytes(share / "big.txt") == bytes) << "more than the edited line changed";
}

TEST_F(SharedFilesTest, AFileThatIsNotTextIsRefusedWithAReasonAndNeverWritten) {
  const std::string binary = ReadBytes("/bin/true");
  ASSERT_NE(binary.find('\0'), std::string::npos);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"true", binary},
      {"nul.txt", std::string("text\0more\n", 10)},
      {"utf16_no_mark.txt", std::string("a\0b\0\r\0\n\0", 8)},
      {"utf16_odd.txt", std::string("\xFF\xFE" "a\0b", 5)},
      {"utf16_lone_surrogate.txt", std::string("\xFF\xFE" "a\0\x00\xD8" "b\0", 8)},
      {"utf32_too_high.txt", std::string("\xFF\xFE\0\0" "\0\0\x11\0", 8)},
  };
  for (const auto& [name, bytes] : cases) WriteBytes(share / name, bytes);
  Start();
  Peer& ann = LoggedIn();
  const std::map<std::string, TGUID> ids = List(ann);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const TGUID document = ids.at(name);
    const std::vector<std::string> answer = Open(ann, document);
    ASSERT_EQ(answer.size(), 1u);
    const TWireFields f(answer[0]);
    EXPECT_EQ(f.Text(0), "ERR");
    EXPECT_EQ(f.Text(1), DocumentEventName(document));
    EXPECT_NE(f.Decoded(2).find("\"" + name + "\""), std::string::npos) << f.Decoded(2);
    EXPECT_NE(f.Decoded(2).find("never rewritten"), std::string::npos) << f.Decoded(2);
    EXPECT_EQ(server->FindDocument(document), nullptr) << "no live copy";
    EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
    EXPECT_TRUE(ReadBytes(share / name) == bytes);
  }
}

// Replaces the file's content as another program would (same size, so that
// only the content and the times tell).
void ChangeOnDisk(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }

TEST_F(SharedFilesTest, ACommitNeverOverwritesAFileChangedOnDiskUnlessToldWhichVersion) {
  WriteBytes(share / "main.cpp", "int main() {}\n");
  Start();
  Peer& ann = LoggedIn();
  const TGUID document = List(ann).at("main.cpp");
  Open(ann, document);
  Edit(ann, document, 0, "int main() { return 1; }");

  ChangeOnDisk(share / "main.cpp", "int main() {2}\n");
  const std::vector<std::string> refused = Commit(ann, document);
  ASSERT_EQ(refused.size(), 1u);
  const TWireFields f(refused[0]);
  ASSERT_GE(f.Count(), 5u);
  EXPECT_EQ(f.Text(0), "ERR");
  EXPECT_EQ(f.Text(1), "COMMIT");
  EXPECT_EQ(f.Decoded(2), "main.cpp changed on disk since it was opened.");
  EXPECT_EQ(Base64ToGUID(f.Text(3)), document);
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() {2}\n") << "the disk edit was overwritten";
  EXPECT_EQ(server->ChangedDocuments(), std::vector<TGUID>{document}) << "the live copy stays uncommitted";

  // Changed again after the refusal: overwriting the version named then is refused too.
  const std::string version(f.Text(4));
  ChangeOnDisk(share / "main.cpp", "int main() {3}\n");
  ann.Send(SyncCommitOverwriteLine(document, ann.session, version));
  Settle();
  const std::vector<std::string> again = ann.Take();
  ASSERT_EQ(again.size(), 1u);
  const TWireFields g(again[0]);
  EXPECT_EQ(g.Decoded(2), "main.cpp changed on disk since it was opened.");
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() {3}\n");

  // Overwriting the version on disk now, as the user confirmed, writes.
  ann.Send(SyncCommitOverwriteLine(document, ann.session, g.Text(4)));
  Settle();
  EXPECT_EQ(ann.Take(), std::vector<std::string>{CommittedLine(ann.session, document)});
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() { return 1; }\n");
  EXPECT_TRUE(server->ChangedDocuments().empty());

  // What was written is what the server knows now: the next commit goes.
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  // A file only touched, its content the same, is not a change.
  const auto stamp = std::filesystem::last_write_time(share / "main.cpp");
  std::filesystem::last_write_time(share / "main.cpp", stamp + std::chrono::seconds(5));
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  // A deleted file is written again: nothing on disk is lost by that.
  std::filesystem::remove(share / "main.cpp");
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() { return 1; }\n");
  // Something else in its place is no file to write: the commit fails as such.
  std::filesystem::remove(share / "main.cpp");
  std::filesystem::create_directories(share / "main.cpp/inside");
  const std::vector<std::string> blocked = Commit(ann, document);
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(TWireFields(blocked[0]).Decoded(2), "Commit failed: \"main.cpp\" is not a regular file");
}

TEST_F(SharedFilesTest, ARefusedCommitReachesThePeersChangedOnDiskEventOrItsErrorBox) {
  WriteBytes(share / "main.cpp", "int main() {}\n");
  Start();
  Peer& ann = LoggedIn();
  const TGUID document = List(ann).at("main.cpp");
  Open(ann, document);
  ChangeOnDisk(share / "main.cpp", "int main() {1}\n");
  std::vector<std::string> hooks;
  server->OnChangedOnDisk = [&](const TGUID& d, const TGUID& user, const std::string& name, const std::string& who) {
    hooks.push_back(name + " " + who + (d == document && user == ann.user ? "" : " ?"));
  };
  const std::vector<std::string> refused = Commit(ann, document);
  EXPECT_EQ(hooks, std::vector<std::string>{"main.cpp ann"}) << "the sharing window hears of it";
  ASSERT_EQ(refused.size(), 1u);
  // An older peer reads command and message only.
  const TErrorLine error = ParseErrorLine(TWireFields(refused[0]));
  EXPECT_EQ(error, (TErrorLine{"COMMIT", "main.cpp changed on disk since it was opened."}));
  const std::optional<TChangedOnDiskLine> changed = ParseChangedOnDiskLine(TWireFields(refused[0]));
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->Document.Id(), document);
  EXPECT_FALSE(changed->Version.empty());
  EXPECT_EQ(ParseChangedOnDiskLine(TWireFields(ErrorLine("COMMIT", "Commit failed: disk full"))), std::nullopt);
}

TEST_F(SharedFilesTest, AReloadTakesWhatIsOnDiskOnceNobodyElseHoldsTheDocument) {
  WriteBytes(share / "main.cpp", "int main() {}\n");
  Start();
  Peer& ann = LoggedIn("ann");
  Peer& bob = LoggedIn("bob");
  const TGUID document = List(ann).at("main.cpp");
  Open(ann, document);
  Open(bob, document);
  Edit(ann, document, 0, "int main() { return 1; }");
  ChangeOnDisk(share / "main.cpp", "int main() { return 2; }\n");
  ASSERT_EQ(Commit(ann, document).size(), 1u) << "refused";

  // Bob has it open: what he has would be lost.
  ann.Send(SyncDocumentReloadLine(document, ann.session));
  Settle();
  const std::vector<std::string> refused = ann.Take();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(ParseErrorLine(TWireFields(refused[0])),
            (TErrorLine{DocumentEventName(document), "Cannot reload main.cpp: another user has it open."}));
  ASSERT_NE(server->FindDocument(document), nullptr);

  bob.Send(SyncDisconnectLine(document, bob.session));
  ann.Send(SyncDocumentReloadLine(document, ann.session));
  Settle();
  EXPECT_EQ(ann.Take(), std::vector<std::string>{});
  EXPECT_EQ(server->FindDocument(document), nullptr) << "the live copy is forgotten";
  EXPECT_EQ(Open(ann, document), std::vector<std::string>{"<DATA>"});
  EXPECT_EQ(LiveTexts(document), std::vector<std::string>{"int main() { return 2; }"}) << "read from disk again";
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() { return 2; }\n");
}

// Holds every free descriptor of the process while it lives, so that the
// next open fails with EMFILE.
class TDescriptorShortage {
 public:
  TDescriptorShortage() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // A low limit, so that filling it takes few descriptors.
    struct rlimit low = saved_;
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 64);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(0)) >= 0;) held_.push_back(fd);
  }
  ~TDescriptorShortage() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  TDescriptorShortage(const TDescriptorShortage&) = delete;
  TDescriptorShortage& operator=(const TDescriptorShortage&) = delete;

 private:
  struct rlimit saved_ {};
  std::vector<int> held_;
};

TEST_F(SharedFilesTest, AListingWhileDescriptorsAreShortForgetsNothingAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime probes memory through a pipe: a process out of
  // descriptors fails their checks where nothing is wrong.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  std::filesystem::create_directories(share / "src/deep");
  std::filesystem::create_directories(share / "doc");
  WriteBytes(share / "main.cpp", "int main() {}\n");
  WriteBytes(share / "src/util.cpp", "int x;\n");
  Start();
  Peer& ann = LoggedIn();
  std::vector<std::string> errors;
  const std::map<std::string, TGUID> before = List(ann, &errors);
  ASSERT_TRUE(errors.empty());
  ASSERT_TRUE(before.count("folder " + std::filesystem::path(share.Path()).filename().string() + "/src/deep"));
  const TGUID document = before.at("main.cpp");
  Open(ann, document);
  Edit(ann, document, 0, "int main() { return 2; }");

  std::map<std::string, TGUID> during;
  {
    TDescriptorShortage shortage;
    during = List(ann, &errors);
  }
  EXPECT_EQ(during, before) << "a folder that could not be read lost its records";
  ASSERT_FALSE(errors.empty()) << "the listing did not say it is incomplete";
  EXPECT_NE(errors[0].find("FOLDERS: Cannot read the folder"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("Too many open files"), std::string::npos) << errors[0];

  errors.clear();
  EXPECT_EQ(List(ann, &errors), before) << "ids changed once descriptors were back";
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Commit(ann, document), std::vector<std::string>{}) << "the open document can still be committed";
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() { return 2; }\n");
}

TEST_F(SharedFilesTest, ADocumentThatCannotBeOpenedForAMomentIsToldAndKeepsItsId) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime probes memory through a pipe: a process out of
  // descriptors fails their checks where nothing is wrong.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  WriteBytes(share / "main.cpp", "int main() {}\n");
  Start();
  Peer& ann = LoggedIn();
  const TGUID document = List(ann).at("main.cpp");
  std::vector<std::string> answer;
  {
    TDescriptorShortage shortage;
    answer = Open(ann, document);
  }
  ASSERT_EQ(answer.size(), 1u);
  const TWireFields f(answer[0]);
  EXPECT_EQ(f.Text(0), "ERR");
  EXPECT_EQ(f.Text(1), DocumentEventName(document));
  EXPECT_NE(f.Decoded(2).find("Too many open files"), std::string::npos) << f.Decoded(2);
  EXPECT_EQ(List(ann).at("main.cpp"), document);
  EXPECT_EQ(Open(ann, document), std::vector<std::string>{"<DATA>"}) << "a second try opens it";
}

}  // namespace
}  // namespace merovix::server_test
