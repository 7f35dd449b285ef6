#pragma once
// A peer's document as the binding tests set it up: an in-memory editor, a
// messaging manager that records its deltas, and the binding over both,
// loaded from the snapshot of a server-side copy.
#include <memory>
#include <string>
#include <vector>

#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "core/Guid.h"

namespace merovix::testing_binding {

// Records every mark the plug-in draws.
struct RecordingGlyphs : TGutterGlyphs {
  struct Drawn {
    int X, Y, Index;
    bool Enabled;
  };
  std::vector<Drawn> Calls;
  int Height() const override { return 14; }
  void Draw(void*, int X, int Y, int Index, bool Enabled) override { Calls.push_back({X, Y, Index, Enabled}); }
};

// The server's live copy: plain lines, states set through Apply operations.
struct ServerCopy {
  TMessengingManager Manager;
  explicit ServerCopy(const std::vector<std::string>& Lines) {
    Manager.DocumentID = DocumentID();
    Manager.LoadFromStrings(Lines);
  }
  static TGUID DocumentID() {
    static const TGUID id = NewGUID();
    return id;
  }
  TGUID IdAt(int Index) const {
    TGUID id;
    Manager.LineIDAt(Index, id);
    return id;
  }
  void SetState(int Index, TMerovixLockType State, const TGUID& Owner, const std::string& Note = "") {
    Manager.ApplyUpdate(IdAt(Index), Owner, State, Manager.GetText(Index), Note);
  }
  std::string Snapshot() { return RenderSnapshot(Manager); }
};

struct Peer {
  TGUID UserID = NewGUID();
  TMemoryEditor Editor;
  TMessengingManager Manager;
  RecordingGlyphs Glyphs;
  int PopupMenu = 0;  // stands for the opaque menu
  std::vector<TMXDelta> Sent;
  std::unique_ptr<TMerovixProxy> Proxy;

  Peer() {
    Manager.DocumentID = ServerCopy::DocumentID();
    Manager.UserID = UserID;
    Manager.OnDelta = [this](TMessengingManager*, const TMXDelta& d) { Sent.push_back(d); };
    Proxy = std::make_unique<TMerovixProxy>(&Editor, &Manager, &PopupMenu, &Glyphs, UserID);
  }
  void Load(const std::string& Snapshot) { Proxy->LoadText(Snapshot); }
  TGUID IdAt(int Index) const {
    TGUID id;
    Manager.LineIDAt(Index, id);
    return id;
  }
  const TMerovixLineLock& LockOf(int Index) const { return *Manager.FindLock(IdAt(Index)); }
};

inline std::vector<std::string> Numbered(int Count, const std::string& Prefix = "line ") {
  std::vector<std::string> lines;
  for (int i = 0; i < Count; ++i) lines.push_back(Prefix + std::to_string(i));
  return lines;
}

// Loads a document with a line in every lock state: row 1 free, 2
// highlighted, 3 locked by the peer's user, 4 locked by Other, 5 annotated
// with Note; rows past 5 (up to Lines) free.
inline void LoadEveryLockState(Peer& P, const TGUID& Other, int Lines = 5, const std::string& Note = "look\nhere") {
  ServerCopy server(Numbered(Lines));
  server.SetState(1, qlHighlighted, Other);
  server.SetState(2, qlLocked, P.UserID);
  server.SetState(3, qlLocked, Other);
  server.SetState(4, qlAnnotated, Other, Note);
  P.Load(server.Snapshot());
}

inline std::vector<std::string> ManagerTexts(const TMerovixManager& Manager) {
  std::vector<std::string> texts;
  Manager.SaveToStrings(texts);
  return texts;
}

}  // namespace merovix::testing_binding
