#pragma once
// The server over the in-memory transport, with stores kept in memory and
// peers played by hand: each raw peer writes protocol lines and gathers the
// lines the server sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collab/Delta.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "core/Md5.h"
#include "log_test_support.h"
#include "protocol/MemoryTransport.h"
#include "protocol/MerovixServer.h"
#include "store/MerovixAuthentication.h"
#include "store/MerovixFileSystem.h"
#include "store/StoreError.h"
#include "wire/LineFramer.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix::server_test {

// A shared folder held in memory. Folder records are listed in the order added.
class FakeFileSystem : public TMerovixFileSystem {
 public:
  std::vector<std::unique_ptr<TFOLDERINFO>> folders;
  std::map<TGUID, std::vector<std::unique_ptr<TDOCUMENTINFO>>, bool (*)(const TGUID&, const TGUID&)> documents{
      &Less};
  std::map<TGUID, std::vector<std::string>, bool (*)(const TGUID&, const TGUID&)> contents{&Less};
  std::vector<std::string> calls;  // CREATE, RENAME, DELETE, SAVE, LOAD, REFRESH as text
  std::string saveError;          // when set, SaveDocument throws it
  std::string loadError;          // when set, reading a document throws it
  std::string commandError;       // when set, creating, renaming and deleting throw it

  static bool Less(const TGUID& a, const TGUID& b) { return a.Bytes() < b.Bytes(); }

  TGUID AddFolder(const TGUID& parent, const std::string& name) {
    auto f = std::make_unique<TFOLDERINFO>();
    f->ID = NewGUID();
    f->ParentID = parent;
    f->Name = name;
    folders.push_back(std::move(f));
    return folders.back()->ID;
  }
  TGUID AddDocument(const TGUID& folder, const std::string& name, std::vector<std::string> lines) {
    auto d = std::make_unique<TDOCUMENTINFO>();
    d->ID = NewGUID();
    d->FolderID = folder;
    d->Name = name;
    contents[d->ID] = std::move(lines);
    documents[folder].push_back(std::move(d));
    return documents[folder].back()->ID;
  }
  TDOCUMENTINFO* FindDocument(const TGUID& id) {
    for (auto& [folder, list] : documents)
      for (auto& d : list)
        if (d->ID == id) return d.get();
    return nullptr;
  }

  size_t FolderCount(const TGUID& parent) override {
    return std::count_if(folders.begin(), folders.end(), [&](const auto& f) { return f->ParentID == parent; });
  }
  TFOLDERINFO* FolderAt(const TGUID& parent, size_t index) override {
    for (auto& f : folders)
      if (f->ParentID == parent && index-- == 0) return f.get();
    return nullptr;
  }
  // The records' names are already what peers may see.
  std::string FolderNameForPeers(const TFOLDERINFO& folder) const override { return folder.Name; }
  size_t DocumentCount(const TGUID& folder) override {
    auto it = documents.find(folder);
    return it == documents.end() ? 0 : it->second.size();
  }
  TDOCUMENTINFO* DocumentAt(const TGUID& folder, size_t index) override {
    return documents.at(folder).at(index).get();
  }
  void SaveDocument(const TGUID& id, const std::vector<std::string>& lines) override {
    calls.push_back("SAVE");
    if (!saveError.empty()) throw std::runtime_error(saveError);
    contents[id] = lines;
  }
  void LoadDocument(const TGUID&, std::ostream&) override {}
  // The file's size as if its lines ended in CR LF.
  void LoadDocumentLines(const TGUID& id, std::vector<std::string>& lines, size_t maxBytes) override {
    ReadDocumentLines(id, maxBytes)->Read(lines, 0);
  }
  // Hands out all the lines at the first read.
  std::unique_ptr<TDocumentLinesReader> ReadDocumentLines(const TGUID& id, size_t maxBytes) override {
    calls.push_back("LOAD");
    if (!loadError.empty()) throw EStoreError(loadError);
    size_t size = 0;
    for (const std::string& line : contents.at(id)) size += line.size() + 2;
    if (size > maxBytes) throw EDocumentTooLarge("too large: " + std::to_string(size) + " bytes");
    struct Reader : TDocumentLinesReader {
      std::vector<std::string> lines;
      bool Read(std::vector<std::string>& into, size_t) override {
        into.insert(into.end(), lines.begin(), lines.end());
        return true;
      }
    };
    auto reader = std::make_unique<Reader>();
    reader->lines = contents.at(id);
    return reader;
  }
  std::string DocumentName(const TGUID& id) override {
    TDOCUMENTINFO* d = FindDocument(id);
    return d ? d->Name : "";
  }
  TGUID ParentOf(const TGUID& id) const override {
    for (const auto& f : folders)
      if (f->ID == id) return f->ParentID;
    for (const auto& [folder, list] : documents)
      for (const auto& d : list)
        if (d->ID == id) return folder;
    return NullGUID;
  }
  void Refresh() override { calls.push_back("REFRESH"); }
  void CreateDocument(const TGUID& folder, const std::string& name) override {
    if (!commandError.empty()) throw EStoreError(commandError);
    calls.push_back("CREATE " + name);
    AddDocument(folder, name, {});
  }
  void DeleteDocument(const TGUID& id) override {
    if (!commandError.empty()) throw EStoreError(commandError);
    calls.push_back("DELETE");
    for (auto& [folder, list] : documents)
      std::erase_if(list, [&](const auto& d) { return d->ID == id; });
  }
  void RenameDocument(const TGUID& id, const std::string& name) override {
    if (!commandError.empty()) throw EStoreError(commandError);
    calls.push_back("RENAME " + name);
    if (TDOCUMENTINFO* d = FindDocument(id)) d->Name = name;
  }
};

// Accounts held in memory; passwords are kept as the hash peers send.
class FakeAuthentication : public TMerovixAuthentication {
 public:
  struct User {
    TGUID id;
    std::string name, hash;
    std::vector<TGUID> groups;
  };
  std::vector<User> users;
  TGUID defaultGroup = NewGUID();

  TGUID Add(const std::string& name, const std::string& password, std::vector<TGUID> groups = {}) {
    users.push_back({NewGUID(), name, Base64Encode(PasswordDigest(password)), std::move(groups)});
    return users.back().id;
  }

  bool CheckPassword(const std::string&, const std::string&) override { return false; }
  bool UserExists(const std::string& name) override {
    return std::any_of(users.begin(), users.end(), [&](const User& u) { return u.name == name; });
  }
  TGUID Authenticate(const std::string& name, const std::string& hash) override {
    for (const User& u : users)
      if (u.name == name && u.hash == hash) return u.id;
    return NullGUID;
  }
  void Reserved3() override {}
  TGUID AddUser(const std::string&, const std::string&, const TGUID&) override { return NullGUID; }
  void DeleteUser(const std::string&, const TGUID&) override {}
  size_t UserGroupCount(const TGUID&) override { return 0; }
  TGUID UserGroup(const TGUID& id, size_t index) override {
    for (const User& u : users)
      if (u.id == id) return index < u.groups.size() ? u.groups[index] : NullGUID;
    return NullGUID;
  }
  bool IsMember(const TGUID&, const TGUID&) override { return false; }
  void AddMembership(const TGUID&, const TGUID&) override {}
  void Reserved10() override {}
  TGUID DefaultGroup() override { return defaultGroup; }
  void Reserved12() override {}
  void SetDefaultGroup(const TGUID&) override {}
  void Reserved14() override {}
  size_t GroupMemberCount(const TGUID&) override { return 0; }
  std::string UserName(const TGUID& id) override {
    for (const User& u : users)
      if (u.id == id) return u.name;
    return "";
  }
  TGUID GroupMember(const TGUID&, size_t) override { return NullGUID; }
};

// A peer that speaks raw protocol lines.
struct RawPeer {
  std::shared_ptr<TConnection> connection;
  TLineFramer framer;
  std::vector<std::string> lines;  // every line received, in order
  size_t taken = 0;                // lines already handed out by Take
  bool disconnected = false;
  TGUID session;
  TGUID user, group;

  void Wire(std::shared_ptr<TConnection> c) {
    connection = std::move(c);
    TConnection* raw = connection.get();
    connection->OnReadable = [this, raw] {
      framer.Append(raw->Receive());
      std::string line;
      while (framer.NextLine(line)) {
        if (line.rfind("SESSION:", 0) == 0) session = Base64ToGUID(line.substr(8));
        lines.push_back(line);
      }
    };
    connection->OnDisconnected = [this] { disconnected = true; };
  }
  void Send(const std::string& line) { SendLine(*connection, line); }
  // The lines received since the last Take.
  std::vector<std::string> Take() {
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(taken), lines.end());
    taken = lines.size();
    return fresh;
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<TMerovixServer>(transport, files, accounts);
    server->SetActive(true);
    ASSERT_TRUE(server->Active());
    ASSERT_NE(server->ListeningPort(), 0);
  }
  void TearDown() override {
    peers.clear();
    server.reset();
  }

  void Run() { transport.RunPending(); }
  // Runs what is pending and, while the peer has no new line, lets the
  // clock run to the next timer (a failed login is answered after a delay),
  // up to a few seconds.
  void AwaitAnswer(RawPeer& peer, int64_t limitMs = 5000) {
    const size_t before = peer.lines.size();
    Run();
    for (int64_t waited = 0; peer.lines.size() == before && !peer.disconnected;) {
      const int64_t next = transport.NextTimerInMs();
      if (next < 0 || waited + next > limitMs) break;
      transport.Advance(next);
      waited += next;
    }
  }

  // A connected peer that has read the banner and its session line.
  RawPeer& Connect() {
    peers.push_back(std::make_unique<RawPeer>());
    RawPeer& peer = *peers.back();
    peer.Wire(transport.Connect("localhost", server->ListeningPort()));
    Run();
    return peer;
  }
  // Subscribes as a client does, then logs in; returns the server's answer.
  std::string Login(RawPeer& peer, const std::string& name, const std::string& password) {
    peer.Take();
    peer.Send(SubscribeLine("SYNC"));
    peer.Send(SubscribeLine(GUIDToBase64(peer.session)));
    peer.Send(LoginLine(peer.session, name, Base64Encode(PasswordDigest(password))));
    AwaitAnswer(peer);
    std::vector<std::string> answer = peer.Take();
// GCC 12 reports a false -Wrestrict for "..." + std::string at -O3 (GCC bug
// 105329); silenced for this line only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (answer.size() != 1) return "<" + std::to_string(answer.size()) + " lines>";
#pragma GCC diagnostic pop
    std::vector<std::string> f = SplitFields(answer[0]);
    if (f.size() == 4 && f[1] == "LOGIN") {
      peer.user = Base64ToGUID(f[2]);
      peer.group = Base64ToGUID(f[3]);
    }
    return answer[0];
  }
  RawPeer& LoggedIn(const std::string& name, const std::string& password = "pw") {
    RawPeer& peer = Connect();
    EXPECT_NE(Login(peer, name, password).find(":LOGIN:"), std::string::npos);
    peer.Take();
    return peer;
  }

  TMemoryTransport transport;
  FakeFileSystem files;
  FakeAuthentication accounts;
  std::unique_ptr<TMerovixServer> server;
  std::vector<std::unique_ptr<RawPeer>> peers;
};

// Ann and bob, members of the default group, and main.cpp in the folder "share".
class TwoMembersTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server->MaxConnections = -1;
    server->Log.Sink = &log;
    accounts.Add("ann", "pw");
    accounts.Add("bob", "pw");
    share = files.AddFolder(accounts.defaultGroup, "share");
    doc = files.AddDocument(share, "main.cpp", {"int main() {", "  return 0;", "}"});
  }
  // Asks for the document and lets the pause after its body run out.
  void Request(RawPeer& peer, const TGUID& document) {
    peer.Send(SyncDocumentRefreshLine(share, document, peer.session));
    Run();
    transport.Advance(TMerovixServer::kDocumentPauseMs);
  }
  // Ann and bob, logged in, with the document open and nothing left to read.
  std::pair<RawPeer&, RawPeer&> BothOpen(const TGUID& document) {
    RawPeer& a = LoggedIn("ann");
    RawPeer& b = LoggedIn("bob");
    Request(a, document);
    Request(b, document);
    a.Take();
    b.Take();
    return {a, b};
  }

  RecordingLogSink log;
  TGUID share, doc;
};

// The records of a decoded document body, in order. Walks the text once:
// cutting each record off the front would move the rest every time.
inline std::vector<TMXDelta> BodyRecords(std::string_view text) {
  std::vector<TMXDelta> records;
  while (!text.empty()) {
    const size_t end = std::min(text.find("\r\n"), text.size());
    records.emplace_back().Decode(text.substr(0, end));
    text.remove_prefix(std::min(end + 2, text.size()));
  }
  return records;
}
inline std::string Err(std::string_view command, std::string_view message) { return ErrorLine(command, message); }

}  // namespace merovix::server_test
