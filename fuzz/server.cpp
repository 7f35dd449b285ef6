// The server over the in-memory transport, with the real account store and
// shared-folder store on a scratch folder, fed arbitrary lines from two
// sessions: one logged in (as a client logs in: subscriptions, login, a
// document opened) and one that has not logged in.
//
// Input: lines separated by LF (a CR before the LF is dropped). A line
// starting with "~" comes from the session that has not logged in, any
// other from the logged-in one. Ids the fuzzer cannot guess are written as
// placeholders and replaced before sending:
//   $S  the sending session's id      $U  the user's id     $G  the group's id
//   $g  the group's event name        $H  the password hash
//   $Fn folder n (0-9)   $Dn document n (0-9)   $dn document n's event name
// A line "!D<kind><line><prev><state><text>" sends a delta on document 0's
// event, built with the ids of the live copy's lines at those positions
// (digits; a position past the end stands for an unknown line).
//
// Checked: a session that has not logged in gets nothing but the banner, its
// session line and error lines, and its lines change neither a live document
// nor the shared folder; every live document's lines are found by their ids;
// nothing is written outside the shared folder and the data folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "core/Md5.h"
#include "wire/LineFramer.h"
#include "protocol/MemoryTransport.h"
#include "protocol/MerovixServer.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"

using namespace merovix;
namespace fs = std::filesystem;

namespace {

const char kUser[] = "alice";
const char kPassword[] = "secret";

struct Scratch {
  std::string root, data, share;
  std::unique_ptr<TMAuthPhysical> accounts;
  TGUID user, group;
  Scratch() {
    // In memory where there is a tmpfs: the stores sync what they write.
    char shm[] = "/dev/shm/merovix-fuzz-server-XXXXXX";
    char tmp[] = "/tmp/merovix-fuzz-server-XXXXXX";
    const char* made = mkdtemp(shm) ? shm : mkdtemp(tmp);
    if (!made) std::abort();
    root = made;
    data = root + "/data";
    share = root + "/share";
    accounts = std::make_unique<TMAuthPhysical>(data);
    group = accounts->DefaultGroup();
    user = accounts->AddUser(kUser, PasswordDigest(kPassword), group);
    accounts->AddMembership(user, group);
    if (user.IsNull()) std::abort();
  }
  ~Scratch() {
    accounts.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void ResetShare() const {
    fs::remove_all(share);
    fs::create_directories(share + "/src");
    fs::create_directories(share + "/doc/notes");
    Write("src/main.cpp", "int main() {\n  return 0;\n}\n");
    Write("src/util.h", "#pragma once\r\nint twice(int x);\r\n");
    Write("doc/readme.txt", "Read me.");
    Write("doc/notes/todo.txt", "");
    Write("top.txt", "one\ntwo\n");
  }
  void Write(const std::string& path, std::string_view text) const {
    std::ofstream out(share + "/" + path, std::ios::binary);
    out << text;
  }
  // Only the two folders, and the account files in the data folder.
  void CheckNothingOutside() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
    if (names != std::set<std::string>{"data", "share"}) std::abort();
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(data)) {
      (void)entry;
      ++files;
    }
    if (files != 4) std::abort();
  }
};

Scratch& TheScratch() {
  static Scratch* scratch = [] {
    static Scratch s;
    return &s;
  }();
  return *scratch;
}

struct Peer {
  std::shared_ptr<TConnection> connection;
  TLineFramer framer;
  TGUID session;
  bool loggedIn = false;
  bool mustStayQuiet = false;  // checks that nothing but errors arrives before login

  void Wire(std::shared_ptr<TConnection> c) {
    connection = std::move(c);
    TConnection* raw = connection.get();
    connection->OnReadable = [this, raw] {
      framer.Append(raw->Receive());
      std::string line;
      while (framer.NextLine(line)) Received(line);
    };
  }
  void Received(const std::string& line) {
    // MEROVIX_FUZZ_TRACE=1 shows the conversation, to check what a seed reaches.
    static const bool trace = std::getenv("MEROVIX_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "%s< %s\n", mustStayQuiet ? "~" : " ", line.substr(0, 160).c_str());
    std::vector<std::string> f = SplitFields(line);
    if (line == kBanner) return;
    if (f.size() == 2 && f[0] == kw::Session) {
      session = Base64ToGUID(f[1]);
      return;
    }
    if (f.size() == 4 && f[1] == kw::Login) loggedIn = true;
    if (loggedIn || !mustStayQuiet) return;
    if (f.empty() || f[0] != kw::Err) std::abort();
  }
};

std::string Substitute(std::string_view line, const Peer& from, const Scratch& s, const std::vector<TGUID>& folders,
                       const std::vector<TGUID>& documents) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '$' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char what = line[i + 1];
    const bool indexed = what == 'F' || what == 'D' || what == 'd';
    if (indexed) {
      if (i + 2 >= line.size() || line[i + 2] < '0' || line[i + 2] > '9') {
        out += line[i];
        continue;
      }
      const size_t n = static_cast<size_t>(line[i + 2] - '0');
      const std::vector<TGUID>& ids = what == 'F' ? folders : documents;
      const TGUID id = n < ids.size() ? ids[n] : TGUID{};
      out += what == 'd' ? DocumentEventName(id) : GUIDToBase64(id);
      i += 2;
      continue;
    }
    switch (what) {
      case 'S': out += GUIDToBase64(from.session); break;
      case 'U': out += GUIDToBase64(s.user); break;
      case 'G': out += GUIDToBase64(s.group); break;
      case 'g': out += GroupEventName(s.group); break;
      case 'H': out += Base64Encode(PasswordDigest(kPassword)); break;
      default: out += line[i]; continue;
    }
    ++i;
  }
  return out;
}

TGUID LineAt(TMerovixManager* m, char digit) {
  TGUID id;
  if (m && digit >= '0' && digit <= '9' && m->LineIDAt(digit - '0', id)) return id;
  id.D1 = static_cast<uint32_t>(static_cast<unsigned char>(digit)) + 0x1000;  // a line nobody holds
  return id;
}

std::string DeltaLineFor(std::string_view recipe, TMerovixServer& server, const TGUID& document, const TGUID& user) {
  TMessengingManager* live = server.FindDocument(document);
  TMXDelta d;
  d.Kind = static_cast<uint8_t>(recipe.size() > 0 ? recipe[0] - '0' : 0);
  d.LineID = LineAt(live, recipe.size() > 1 ? recipe[1] : 'x');
  d.PrevLineID = LineAt(live, recipe.size() > 2 ? recipe[2] : 'x');
  d.NewType = static_cast<TMerovixLockType>(recipe.size() > 3 ? (recipe[3] - '0') & 0xFF : 0);
  d.Index = recipe.size() > 1 ? recipe[1] - '0' : 0;
  d.DocumentID = document;
  d.UserID = user;
  d.Text = std::string(recipe.size() > 4 ? recipe.substr(4) : "");
  d.Note = d.Text;
  return DeltaLine(document, d.Encode());
}

void CheckLiveCopies(TMerovixServer& server, const std::vector<TGUID>& documents) {
  for (const TGUID& document : documents) {
    TMessengingManager* m = server.FindDocument(document);
    if (!m) continue;
    for (int i = 0; i < m->Count(); ++i) {
      TGUID id, found;
      if (!m->LineIDAt(i, id)) std::abort();
      const int at = m->IndexOfLine(id);
      if (at < 0 || !m->LineIDAt(at, found) || !(found == id)) std::abort();
    }
  }
}

// Everything the server holds of its live documents, and the shared folder's
// files with their contents.
std::string State(TMerovixServer& server, const std::vector<TGUID>& documents, const std::string& share) {
  std::string state;
  for (const TGUID& document : documents) {
    TMessengingManager* m = server.FindDocument(document);
    if (!m) continue;
    state += GUIDToBase64(document);
    for (int i = 0; i < m->Count(); ++i) {
      const TMerovixLineLock* lock = m->LockAt(i);
      state += "|" + GUIDToBase64(lock->LineID) + GUIDToBase64(lock->OwnerID) + char('0' + lock->LockType) +
               Base64Encode(lock->Note.Text()) + ":" + Base64Encode(m->GetText(i));
    }
    state += "\n";
  }
  for (const auto& entry : fs::recursive_directory_iterator(share)) {
    state += entry.path().string() + "\n";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      state += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
  }
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = TheScratch();
  s.ResetShare();
  TMFSPhysical files(s.group, s.share);
  TMemoryTransport transport;
  auto server = std::make_unique<TMerovixServer>(transport, files, *s.accounts);
  server->SetActive(true);

  // The ids the placeholders stand for, depth first from the group.
  std::vector<TGUID> folders, documents;
  std::vector<TGUID> pending{s.group};
  while (!pending.empty() && folders.size() < 10) {
    TGUID parent = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < files.FolderCount(parent); ++i) {
      TGUID id = files.FolderAt(parent, i)->ID;
      folders.push_back(id);
      pending.push_back(id);
      for (size_t j = 0; j < files.DocumentCount(id); ++j) documents.push_back(files.DocumentAt(id, j)->ID);
    }
  }
  // Document 0 is the one the logged-in peer has open.
  for (size_t i = 0; i < documents.size(); ++i)
    if (files.DocumentName(documents[i]) == "main.cpp") std::swap(documents[0], documents[i]);

  Peer in, out;
  in.Wire(transport.Connect("localhost", server->ListeningPort()));
  out.Wire(transport.Connect("localhost", server->ListeningPort()));
  out.mustStayQuiet = true;
  transport.RunPending();
  SendLine(*in.connection, SubscribeLine("SYNC"));
  SendLine(*in.connection, SubscribeLine(GUIDToBase64(in.session)));
  SendLine(*in.connection, LoginLine(in.session, kUser, Base64Encode(PasswordDigest(kPassword))));
  transport.RunPending();
  if (!in.loggedIn) std::abort();
  SendLine(*in.connection, SubscribeLine(GroupEventName(s.group)));
  SendLine(*in.connection, SyncDocumentRefreshLine(folders.empty() ? TGUID{} : folders[0], documents.at(0),
                                                   in.session));
  transport.RunPending();
  transport.Advance(TMerovixServer::kDocumentPauseMs + 1);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    Peer* from = &in;
    if (!line.empty() && line[0] == '~') {
      from = &out;
      line.remove_prefix(1);
    }
    std::string text = line.substr(0, 2) == "!D" ? DeltaLineFor(line.substr(2), *server, documents.at(0), s.user)
                                                 : Substitute(line, *from, s, folders, documents);
    if (std::getenv("MEROVIX_FUZZ_TRACE")) std::fprintf(stderr, "%s> %s\n", from == &out ? "~" : " ", text.substr(0, 160).c_str());
    const bool outsider = from == &out && !out.loggedIn;
    const std::string before = outsider ? State(*server, documents, s.share) : std::string();
    if (from->connection->Connected()) SendLine(*from->connection, text);
    transport.RunPending();
    transport.Advance(TMerovixServer::kDocumentPauseMs + 1);
    if (outsider && !out.loggedIn && State(*server, documents, s.share) != before) std::abort();
    CheckLiveCopies(*server, documents);
  }

  server->AnnounceShutdown(s.group);
  transport.RunPending();
  server->SetActive(false);
  transport.RunPending();
  server.reset();
  s.CheckNothingOutside();
  return 0;
}
