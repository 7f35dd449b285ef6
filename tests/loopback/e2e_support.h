/*
 * Sets up one share end to end. SetUp builds the transport, an account store with three members of
 * the default group, a scratch share holding a few files and empty folders, and a server over
 * both. NewPeer and Joined then add Peer objects. Each Peer is a client whose event callbacks
 * record flags and texts that tests poll with WaitFor. Peer::Open adds a DocumentTab, which joins
 * an in-memory editor and messaging manager to the client's delta sender through a CountingProxy
 * kept in the peer's proxy list. TearDown destroys peers first and the transport last, running the
 * loop in between.
 */
#pragma once
// A share as the main window sets it up, over real loopback TCP: account
// store in a scratch data folder, shared-folder store over a scratch share,
// a server on a port of its own choosing, and peers that are real clients
// with document tabs (in-memory editor, messaging manager, binding).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "collab/ProxyList.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "core/Md5.h"
#include "protocol/MerovixClient.h"
#include "protocol/MerovixServer.h"
#include "protocol/QtTransport.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"
#include "store/StoreTestSupport.h"

namespace merovix::e2e {

// Each WaitFor runs the event loop for at most this many milliseconds before giving up.
inline constexpr int kWaitMs = 10000;

// Every recorded flag in Peer is set by a callback from inside the event loop, so a test can see a
// change only by waiting here.
inline bool WaitFor(const std::function<bool()>& done) { return RunEventLoopUntil(done, kWaitMs); }

// A binding that counts the remote changes it applied.
class CountingProxy : public TMerovixProxy {
 public:
  using TMerovixProxy::TMerovixProxy;
  int RemoteChanges = 0;
  void RemoteInsert(const TGUID& LineID, const TGUID& OwnerID, const TGUID& AfterID,
                    const std::string& Text) override {
    // The count goes up before delegating, so it counts every call to the three remote handlers,
    // whatever the base class then does.
    ++RemoteChanges;
    TMerovixProxy::RemoteInsert(LineID, OwnerID, AfterID, Text);
  }
  void RemoteDelete(const TGUID& LineID) override {
    ++RemoteChanges;
    TMerovixProxy::RemoteDelete(LineID);
  }
  void RemoteUpdate(const TGUID& LineID, const TGUID& OwnerID, TMerovixLockType State, const std::string& Text,
                    const std::string& Note) override {
    ++RemoteChanges;
    TMerovixProxy::RemoteUpdate(LineID, OwnerID, State, Text, Note);
  }
};

// One open document on a peer, as a document tab holds it.
struct DocumentTab {
  TMemoryEditor Editor;
  TMessengingManager Manager;
  // Non-owning: the list owns the proxy. The list must outlive the tab, since the destructor
  // removes the proxy from it.
  TMerovixProxyList* List;
  // Points at the proxy the list now owns; kept to remove it later and to read RemoteChanges.
  CountingProxy* Proxy = nullptr;

  DocumentTab(TMerovixProxyList& Bindings, TMerovixClient& Client, const TGUID& Document) : List(&Bindings) {
    Manager.DocumentID = Document;
    Manager.UserID = Client.UserID;
    // The manager's own edits leave through the client's delta sender, tagged with this document
    // and user.
    Manager.OnDelta = Client.DeltaSender();
    auto proxy = std::make_unique<CountingProxy>(&Editor, &Manager, nullptr, nullptr, Client.UserID);
    // The raw pointer is taken before the move, because proxy is empty afterwards.
    Proxy = proxy.get();
    List->Add(std::move(proxy));
  }
  // A copy would remove the same proxy from the list a second time.
  DocumentTab(const DocumentTab&) = delete;
  DocumentTab& operator=(const DocumentTab&) = delete;
  ~DocumentTab() {
    if (Proxy) List->Remove(Proxy);
  }

  // Reads the messaging manager's lines rather than the editor's, giving the shared state the
  // binding keeps.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < Manager.Count(); ++i) texts.push_back(Manager.GetText(i));
    return texts;
  }
  // The user locks row r, types at its end and unlocks it again.
  void EditRow(int Row, const std::string& Typed) {
    Editor.UserClick(Editor.GutterPoint(Row));
    // Row is 1-based. The caret goes one past the length of Line(Row - 1). With "  return 0;" (11
    // characters) at row 2, it lands at column 12, so the text is appended. The second gutter
    // click releases the lock the first took.
    Editor.SetCaret(Row, static_cast<int>(Editor.Line(Row - 1).size()) + 1);
    Editor.UserType(Typed);
    Editor.UserClick(Editor.GutterPoint(Row));
  }
};

// A peer: the client, its bindings and what its events reported.
struct Peer {
  // Declared before Client and Tabs, so it is destroyed after both. The client holds a pointer to
  // it, and each tab removes its proxy from it.
  TMerovixProxyList Proxies;
  TMerovixClient Client;
  std::vector<std::unique_ptr<DocumentTab>> Tabs;

  bool LoggedIn = false;
  // Cleared when a listing starts and set when it ends, so it marks the end of the latest listing
  // only.
  bool ListingDone = false;
  bool ShutdownSeen = false;
  std::vector<std::string> Listing;  // "folder <name> <parent name>", "document <name>"
  std::vector<std::pair<std::string, std::string>> Errors;
  std::vector<std::string> Chats;
  std::vector<std::string> Notices;
  // One document ID per body received; Open waits for this to grow.
  std::vector<TGUID> Bodies;

  Peer(TTransport& Transport, uint16_t Port, const std::string& Name, const std::string& Password)
      : Client(Transport) {
    Client.Host = "127.0.0.1";
    Client.Port = Port;
    Client.LoginName = Name;
    Client.Password = Password;
    Client.Proxies = &Proxies;
    Client.OnLogin = [this](TMerovixClient*, const TGUID&, const TGUID&, const TGUID&) { LoggedIn = true; };
    Client.OnFolderListStart = [this](TMerovixClient*) {
      Listing.clear();
      ListingDone = false;
    };
    // Entries read "folder <name> in <parent>". The parent is "group" when it is not among the
    // client's known folders.
    Client.OnFolder = [this](const TGUID&, const TGUID& parent, const TGUID&, const std::string& name) {
      const TFOLDERINFO* p = Client.Folders.FindFolderInfo(parent);
      Listing.push_back("folder " + name + " in " + (p ? p->Name : std::string("group")));
    };
    Client.OnDocument = [this](const TGUID&, const TGUID&, const TGUID&, const std::string& name) {
      Listing.push_back("document " + name);
    };
    Client.OnFolderListEnd = [this](TMerovixClient*) { ListingDone = true; };
    Client.OnError = [this](TMerovixClient*, const std::string& command, const std::string& message) {
      Errors.emplace_back(command, message);
    };
    Client.OnChat = [this](const TGUID&, const std::string& from, const std::string& text) {
      Chats.push_back(from + ": " + text);
    };
    Client.OnGroupNotice = [this](const TGUID&, const std::string& kind, const std::string& text) {
      Notices.push_back(kind + " " + text);
    };
    Client.OnShutdown = [this](TMerovixClient*) { ShutdownSeen = true; };
    Client.OnDocumentData = [this](const TGUID& document, std::string_view) { Bodies.push_back(document); };
  }
  // Clears the tabs first, so each removes its proxy while Proxies and Client still exist.
  ~Peer() { Tabs.clear(); }

  // Connects and waits for the login and the group listing.
  void Join() {
    Client.SetActive(true);
    // An ASSERT in a void helper returns only from Join, so the calling test carries on after a
    // failed login.
    ASSERT_TRUE(WaitFor([&] { return LoggedIn && ListingDone; })) << Client.LoginName << " did not log in";
  }

  // Linear search by exact name; the first match wins on duplicates. It throws std::runtime_error
  // when no document matches, which fails the calling test.
  const TDOCUMENTINFO& DocumentNamed(const std::string& name) const {
    for (size_t i = 0; i < Client.Documents.Count(); ++i)
      if (Client.Documents[i]->Name == name) return *Client.Documents[i];
    throw std::runtime_error("no document " + name);
  }

  // Opens the document in a new tab and waits for its body to load.
  DocumentTab& Open(const std::string& name) {
    const TDOCUMENTINFO& info = DocumentNamed(name);
    // The tab is created before the request, so its proxy is already in the list when the body
    // arrives.
    Tabs.push_back(std::make_unique<DocumentTab>(Proxies, Client, info.ID));
    // Taken before the request, so a body received earlier does not count. A missing body only
    // records a failure, and the tab is still returned.
    const size_t before = Bodies.size();
    Client.RequestDocument(info.FolderID, info.ID);
    EXPECT_TRUE(WaitFor([&] { return Bodies.size() > before; })) << "no body for " << name;
    return *Tabs.back();
  }
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    auto made = CreateQtTransport(maxQueuedBytes);
    // tls and maxQueuedBytes are read here, so a derived fixture must set them in its constructor,
    // before SetUp runs.
    made->SetTls(tls);
    transport = std::move(made);
    accounts = std::make_unique<TMAuthPhysical>(data.Path() + "/data");
    group = accounts->DefaultGroup();
    for (const char* name : {"alice", "bob", "carol"}) {
      // Each password is the name plus "-pw", the default that NewPeer uses.
      const TGUID id = accounts->AddUser(name, PasswordDigest(std::string(name) + "-pw"), group);
      accounts->AddMembership(id, group);
    }
    using testing_support::WriteBytes;
    WriteBytes(share / "main.cpp", "int main() {\n  return 0;\n}\n");
    WriteBytes(share / "notes.txt", "first\r\nsecond\r\nthird\r\n");
    // Makes an empty nested folder and, below, an empty top-level one, so listings include folders
    // that hold no documents.
    std::filesystem::create_directories(share / "src/detail");
    WriteBytes(share / "src/util.h", "#pragma once\n");
    std::filesystem::create_directories(share / "zeta");
    files = std::make_unique<TMFSPhysical>(group, share.Path());
    server = std::make_unique<TMerovixServer>(*transport, *files, *accounts);
    server->SetActive(true);
    ASSERT_TRUE(server->Active());
    // Every peer made by NewPeer dials this port.
    port = server->ListeningPort();
  }

  void TearDown() override {
    // Peers close their connections while the server still runs. The short loop runs let deferred
    // work finish before the next object goes, and the transport goes last because all the others
    // use it.
    peers.clear();
    RunEventLoopFor(5);
    server.reset();
    RunEventLoopFor(5);
    files.reset();
    accounts.reset();
    transport.reset();
  }

  Peer& NewPeer(const std::string& name, const std::string& password = "") {
    // An empty password means "<name>-pw", so a test that wants a failed login must pass some
    // other non-empty text.
    peers.push_back(std::make_unique<Peer>(*transport, port, name, password.empty() ? name + "-pw" : password));
    return *peers.back();
  }
  Peer& Joined(const std::string& name) {
    Peer& peer = NewPeer(name);
    peer.Join();
    return peer;
  }

  size_t maxQueuedBytes = kDefaultMaxQueuedBytes;  // of the transport made by SetUp
  TTlsSettings tls;                                 // of the same; plain TCP unless a test says otherwise
  testing_support::TTempDir share;
  // Separate from share; the account store lives in its "data" subfolder.
  testing_support::TTempDir data;
  std::unique_ptr<TTransport> transport;
  std::unique_ptr<TMAuthPhysical> accounts;
  std::unique_ptr<TMFSPhysical> files;
  std::unique_ptr<TMerovixServer> server;
  std::vector<std::unique_ptr<Peer>> peers;
  TGUID group;
  // Zero until SetUp reads the server's listening port.
  uint16_t port = 0;
};

}  // namespace merovix::e2e
