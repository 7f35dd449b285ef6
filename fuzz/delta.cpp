// Two kinds of input, told apart by the first byte.
//
// "!" and then choices: a convergence run (protocol/ConvergenceRig.h). One
// server and three peers, each with a binding over an in-memory editor,
// edit one document while the in-memory transport delivers in the order the
// input picks; each following byte is one choice (of an action, a row, a
// column, a character, the connection to deliver on, ...), and the run ends
// when the input does. At every quiet point (every 200 steps) and at the end
// the live copy, the three managers and the three editors must agree, and
// every text of the live copy must be one its holder released.
//
// Anything else: delta texts, one per input line, each one that decodes
// applied to a server-side copy of a document (ApplyDelta on a manager) and
// to a peer's binding over an in-memory editor, as the two receivers do.
// Both start with the same few lines, whose ids are fixed small values so
// that the seed deltas and their mutations hit real lines.
//
// Checked after every delta: the binding's editor holds as many lines as its
// manager, every line of either manager is found again by its id, and the
// binding's manager holds exactly what the server copy holds. At the
// end the server copy's snapshot, loaded by a fresh peer, gives back every
// line with its id, state, owner, text and note.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collab/Delta.h"
#include "collab/DeltaApply.h"
#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "core/Md5.h"
#include "protocol/ConvergenceRig.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"

using namespace merovix;

namespace {

struct NoGlyphs : TGutterGlyphs {
  int Height() const override { return 14; }
  void Draw(void*, int, int, int, bool) override {}
};

TGUID FixedID(uint32_t n) {
  TGUID id;
  id.D1 = n;
  return id;
}

const TGUID kDocument = FixedID(0xD0C);
const TGUID kPeerUser = FixedID(0x5E2);

struct Peer {
  TMemoryEditor Editor;
  TMessengingManager Manager;
  NoGlyphs Glyphs;
  int Menu = 0;
  TMerovixProxy Proxy{&Editor, &Manager, &Menu, &Glyphs, kPeerUser};
  Peer() {
    Manager.UserID = kPeerUser;
    Manager.DocumentID = kDocument;
    Editor.VisibleRowCount = 5;
  }
};

void CheckIndex(const TMerovixManager& m) {
  for (int i = 0; i < m.Count(); ++i) {
    TGUID id;
    if (!m.LineIDAt(i, id)) std::abort();
    // A repeated id finds one of the lines that carry it.
    const int at = m.IndexOfLine(id);
    TGUID found;
    if (at < 0 || !m.LineIDAt(at, found) || found != id || m.FindLock(id) == nullptr) std::abort();
  }
  TGUID id;
  if (m.LineIDAt(m.Count(), id) || !id.IsNull()) std::abort();
}

void CheckBinding(Peer& p) {
  if (p.Editor.LineCount() != p.Manager.Count()) std::abort();
  CheckIndex(p.Manager);
}

void CheckSame(TMerovixManager& a, TMerovixManager& b) {
  if (a.Count() != b.Count()) std::abort();
  for (int i = 0; i < a.Count(); ++i) {
    const TMerovixLineLock* x = a.LockAt(i);
    const TMerovixLineLock* y = b.LockAt(i);
    if (!x || !y || x->LineID != y->LineID || x->OwnerID != y->OwnerID || x->LockType != y->LockType ||
        x->Note != y->Note || a.GetText(i) != b.GetText(i))
      std::abort();
  }
}

bool UniqueIDs(const TMerovixManager& m) {
  std::set<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < m.Count(); ++i) {
    TGUID id;
    m.LineIDAt(i, id);
    if (!seen.insert(id.Bytes()).second) return false;
  }
  return true;
}

// The stores of the convergence runs, made once per process: three accounts
// and one document in a scratch folder (in memory where there is a tmpfs).
struct RigStores {
  std::string root;
  std::unique_ptr<TMAuthPhysical> accounts;
  std::unique_ptr<TMFSPhysical> files;
  std::vector<TRigAccount> users;
  RigStores() {
    char shm[] = "/dev/shm/merovix-fuzz-delta-XXXXXX";
    char tmp[] = "/tmp/merovix-fuzz-delta-XXXXXX";
    const char* made = mkdtemp(shm) ? shm : mkdtemp(tmp);
    if (!made) std::abort();
    root = made;
    accounts = std::make_unique<TMAuthPhysical>(root + "/data");
    const TGUID group = accounts->DefaultGroup();
    for (const char* name : {"ann", "bob", "cid"}) {
      const TGUID user = accounts->AddUser(name, PasswordDigest(name), group);
      accounts->AddMembership(user, group);
      users.push_back({name, name});
    }
    std::filesystem::create_directories(root + "/share");
    std::ofstream(root + "/share/main.cpp", std::ios::binary) << "int main() {\n  int x = 1;\n  return x;\n}\n";
    files = std::make_unique<TMFSPhysical>(group, root + "/share");
  }
  ~RigStores() {
    files.reset();
    accounts.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

// Each choice takes one byte of the input (two for more than 256 options);
// past the end every choice is 0 and the input counts as used up.
class ByteChoices : public TChoiceSource {
 public:
  ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned Pick(unsigned n) override {
    if (at_ >= size_) {
      usedUp_ = true;
      return 0;
    }
    unsigned value = data_[at_++];
    if (n > 256 && at_ < size_) value = value << 8 | data_[at_++];
    return value % n;
  }
  bool UsedUp() const { return usedUp_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool usedUp_ = false;
};

void ConvergenceRun(const uint8_t* data, size_t size) {
  static RigStores stores;
  TConvergenceRig rig(*stores.files, *stores.accounts, stores.users, "main.cpp");
  auto check = [&rig] {
    rig.Settle();
    const std::string divergence = rig.Divergence();
    if (divergence.empty()) return;
    std::fprintf(stderr, "diverged after %zu steps: %s\n", rig.Counts().Steps, divergence.c_str());
    std::abort();
  };
  if (!rig.Start()) {
    std::fprintf(stderr, "%s\n", rig.Problem().c_str());
    std::abort();
  }
  ByteChoices choices(data, size);
  while (!choices.UsedUp()) {
    rig.Step(choices);
    if (rig.Counts().Steps % 200 == 0) check();
  }
  check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == '!') {
    ConvergenceRun(data + 1, size - 1);
    return 0;
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);

  TMessengingManager server;
  server.DocumentID = kDocument;
  const char* texts[] = {"int main() {", "  return 0;", "}", "", "// end"};
  for (int i = 0; i < 5; ++i) server.ApplySnapshotLine(FixedID(i + 1), NullGUID, i, qlNone, texts[i], "");

  Peer peer;
  peer.Proxy.HotTracking = size % 2 == 0;
  peer.Proxy.LoadText(RenderSnapshot(server));
  CheckBinding(peer);

  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    TMXDelta delta;
    try {
      delta.Decode(line);
    } catch (const EBase64Error&) {
      continue;
    }
    ApplyDelta(server, delta);
    CheckIndex(server);
    peer.Proxy.ApplyDelta(delta);
    CheckBinding(peer);
    CheckSame(server, peer.Manager);
  }
  peer.Editor.Paint();

  // The server copy as a newly opening peer receives it.
  if (UniqueIDs(server)) {
    Peer fresh;
    fresh.Proxy.LoadText(RenderSnapshot(server));
    CheckBinding(fresh);
    CheckSame(server, fresh.Manager);
    for (int i = 0; i < server.Count(); ++i)
      if (fresh.Editor.Line(i) != server.GetText(i)) std::abort();
  }
  return 0;
}
