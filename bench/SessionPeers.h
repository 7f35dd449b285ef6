#pragma once
// The client side of a benchmarked session: a peer logged in over a real
// transport, and document tabs whose bindings note when they applied a
// partner's change, as the window's tabs bind their editors.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "collab/Delta.h"
#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "collab/ProxyList.h"
#include "core/Md5.h"
#include "protocol/MerovixClient.h"
#include "store/MAuthPhysical.h"
#include "wire/WireLines.h"

namespace merovix::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The Qt transport needs an application object; one for the whole run.
inline void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "merovix_bench";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// The accounts of a benchmarked share: alice and bob in the default group,
// whose passwords are their names and "-pw" (as Peer logs in).
inline TGUID AddPeerAccounts(TMAuthPhysical& accounts) {
  const TGUID group = accounts.DefaultGroup();
  for (const char* name : {"alice", "bob"})
    accounts.AddMembership(accounts.AddUser(name, PasswordDigest(std::string(name) + "-pw"), group), group);
  return group;
}

// A C source of lineCount lines of 39 characters and LF (4,000,000 bytes
// for 100,000 lines); returns its size.
inline size_t WriteSource(const std::string& path, int lineCount) {
  std::ofstream out(path, std::ios::binary);
  char line[64];
  size_t bytes = 0;
  for (int i = 0; i < lineCount; ++i) {
    std::snprintf(line, sizeof line, "    int value_%06d = compute(%06d);\n", i, i);
    out << line;
    bytes += std::char_traits<char>::length(line);
  }
  return bytes;
}

// A binding that notes when it applied a remote change.
class TimedProxy : public TMerovixProxy {
 public:
  using TMerovixProxy::TMerovixProxy;
  long Changes = 0;
  Clock::time_point LastChange;
  void RemoteUpdate(const TGUID& LineID, const TGUID& OwnerID, TMerovixLockType State, const std::string& Text,
                    const std::string& Note) override {
    TMerovixProxy::RemoteUpdate(LineID, OwnerID, State, Text, Note);
    ++Changes;
    LastChange = Clock::now();
  }
};

// An in-memory editor that notes when the binding last emptied it: a body's
// lines go into the manager first, and once all of them are there the
// binding empties the editor and shows them.
class TimedEditor : public TMemoryEditor {
 public:
  Clock::time_point LastCleared;
  void ClearAll() override {
    LastCleared = Clock::now();
    TMemoryEditor::ClearAll();
  }
};

struct Tab {
  TimedEditor Editor;
  TMessengingManager Manager;
  TMerovixProxyList* List;
  TimedProxy* Proxy;
  Tab(TMerovixProxyList& Bindings, TMerovixClient& Client, const TGUID& Document) : List(&Bindings) {
    Manager.DocumentID = Document;
    Manager.UserID = Client.UserID;
    Manager.OnDelta = Client.DeltaSender();
    auto proxy = std::make_unique<TimedProxy>(&Editor, &Manager, nullptr, nullptr, Client.UserID);
    Proxy = proxy.get();
    List->Add(std::move(proxy));
  }
  ~Tab() { List->Remove(Proxy); }
};

// A peer whose password is its name and "-pw".
struct Peer {
  TMerovixProxyList Proxies;
  TMerovixClient Client;
  bool Ready = false;
  int Bodies = 0;
  size_t LastBodyBytes = 0;
  Clock::time_point LastBody;
  Peer(TTransport& transport, uint16_t port, const std::string& name) : Client(transport) {
    Client.Host = "127.0.0.1";
    Client.Port = port;
    Client.LoginName = name;
    Client.Password = name + "-pw";
    Client.Proxies = &Proxies;
    Client.OnFolderListEnd = [this](TMerovixClient*) { Ready = true; };
    Client.OnDocumentData = [this](const TGUID&, std::string_view body) {
      ++Bodies;
      LastBodyBytes = body.size();
      LastBody = Clock::now();
    };
  }
  const TDOCUMENTINFO* Document(const std::string& name) const {
    for (size_t i = 0; i < Client.Documents.Count(); ++i)
      if (Client.Documents[i]->Name == name) return Client.Documents[i];
    return nullptr;
  }
};

// The i-th delta of a flood on one line: a lock and a release in turn, each
// release with a new text (the line's text as it stands is kept in *Text).
// Appended to Batch as the line the server reads.
inline void AppendFloodDelta(std::string& Batch, const TGUID& Document, const TGUID& Line, const TGUID& User,
                             long I, std::string& Text) {
  TMXDelta d;
  d.Kind = mxChange;
  d.DocumentID = Document;
  d.LineID = Line;
  const bool lock = I % 2 == 0;
  d.UserID = lock ? User : TGUID();
  d.OldType = lock ? qlNone : qlLocked;
  d.NewType = lock ? qlLocked : qlNone;
  // A lock carries the text as it stands; a release, the new one.
  if (!lock) Text = "    int value_" + std::to_string(I) + " = compute(" + std::to_string(I) + ");";
  d.Text = Text;
  AppendDeltaLine(Batch, Document, d.Encode());
}

}  // namespace merovix::bench
