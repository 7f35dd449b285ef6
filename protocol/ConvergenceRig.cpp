/*
 * Builds one server and one TPeer per account on an in-memory transport. Each client's callbacks
 * are wired so a peer finds the document in a listing, asks for it, builds its binding when the
 * first body arrives and records every text it releases from a held line. Step draws a number
 * below 100: under 50 delivers one waiting notification, 50 to 52 moves the clock, and the rest
 * work one random peer. The log sink calls WatchLiveCopy before each line the server reads, and
 * Step calls it after each step, so the live copy is checked against Seen and Released one change
 * at a time.
 */
#include "protocol/ConvergenceRig.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "collab/MemoryEditor.h"
#include "collab/Proxy.h"
#include "collab/ProxyList.h"
#include "core/Log.h"
#include "protocol/MemoryTransport.h"
#include "protocol/MerovixClient.h"
#include "protocol/MerovixServer.h"

namespace merovix {

namespace {

// Glyphs that draw nothing, with a fixed height, so a binding can run without a window.
struct TNoGlyphs : TGutterGlyphs {
  int Height() const override { return 14; }
  void Draw(void*, int, int, int, bool) override {}
};

// Past this many lines the users join lines rather than break them.
constexpr int kManyLines = 60;
// Texts a holder released for one line, kept until the live copy shows them.
constexpr size_t kReleasesKept = 64;
// Characters typed at random, quotes and backslash among them; Pick(sizeof kTypeable - 1) leaves
// out the closing zero.
constexpr char kTypeable[] = "abcxyz019 :;{}()\"'=+-_/\\,.<>#";

std::string GuidText(const TGUID& id) { return GUIDToString(id); }

}  // namespace

struct TRigImpl {
  // What the rig last saw of a line of the live copy.
  struct TSeen {
    TGUID Owner;
    TMerovixLockType State = qlNone;
    std::string Text;
    // The WatchLiveCopy pass that last found the line; lines not found in the latest pass are
    // erased.
    uint64_t Round = 0;
  };

  TMemoryTransport Transport;
  std::unique_ptr<TMerovixServer> Server;
  std::unique_ptr<TLogSink> Sink;
  TGUID Document;
  std::unordered_map<TGUID, TSeen> Seen;
  uint64_t Round = 0;
  // Set once Start succeeds; lines that arrive with text before then are not reported.
  bool Started = false;
  // Texts each user released for each line, oldest first.
  std::unordered_map<TGUID, std::unordered_map<TGUID, std::vector<std::string>>> Released;
};

// Counts what the server refused and looks at the live copy before each line
// the server reads, so that every change is seen on its own.
class TConvergenceRig::TLogCounter : public TLogSink {
 public:
  explicit TLogCounter(TConvergenceRig& Rig) : rig_(Rig) {}
  bool Enabled(TLogLevel) const override { return true; }
  void Write(TLogLevel Level, std::string_view Message) override {
    if (Level == TLogLevel::Traffic) {
      // Traffic lines never count as refusals; only those containing " < " trigger a check.
      if (Message.find(" < ") != std::string_view::npos) rig_.WatchLiveCopy();
      return;
    }
    if (Message.find(" refused: ") != std::string_view::npos) ++rig_.counts_.Refusals;
  }

 private:
  TConvergenceRig& rig_;
};

struct TConvergenceRig::TPeer {
  TRigAccount Account;
  TMemoryEditor Editor;
  TMessengingManager Manager;
  TNoGlyphs Glyphs;
  TMerovixProxyList Proxies;
  TMerovixClient Client;
  TMerovixProxy* Proxy = nullptr;  // owned by Proxies
  TGUID Folder, Document;          // from the listing
  bool WantsDocument = true;       // asks for it when the next listing ends
  // Leaving: the connection is being closed; Joining: connecting, logging
  // in and asking for the document until its snapshot arrives.
  enum { Working, Leaving, Joining } State = Joining;

  TPeer(TTransport& Transport, TRigAccount Account) : Account(std::move(Account)), Client(Transport) {}
  // A peer counts as ready only while Working and connected, with a binding whose snapshot has
  // arrived.
  bool Ready() const { return State == Working && Client.Connected() && Proxy && !Proxy->AwaitingSnapshot(); }
  // Connects again once the old connection is gone.
  void Rejoin() {
    // Does nothing until the client reports no connection, so Step and Settle may call it every
    // round.
    if (State != Leaving || Client.Connected()) return;
    State = Joining;
    WantsDocument = true;
    Client.SetActive(true);
  }
};

TConvergenceRig::TConvergenceRig(TMerovixFileSystem& Files, TMerovixAuthentication& Accounts,
                                 std::vector<TRigAccount> Users, std::string DocumentName)
    : impl_(std::make_unique<TRigImpl>()) {
  impl_->Server = std::make_unique<TMerovixServer>(impl_->Transport, Files, Accounts);
  impl_->Server->MaxConnections = -1;
  impl_->Sink = std::make_unique<TLogCounter>(*this);
  impl_->Server->Log.Sink = impl_->Sink.get();
  for (TRigAccount& account : Users) {
    // Peers sit behind unique_ptr, so the pointer p captured by the callbacks stays valid while
    // peers_ grows.
    peers_.push_back(std::make_unique<TPeer>(impl_->Transport, std::move(account)));
    TPeer& peer = *peers_.back();
    TPeer* p = &peer;
    peer.Client.Host = "localhost";
    peer.Client.LoginName = peer.Account.Name;
    peer.Client.Password = peer.Account.Password;
    peer.Client.Proxies = &peer.Proxies;
    peer.Client.OnDocument = [p, DocumentName](const TGUID&, const TGUID& folder, const TGUID& document,
                                               const std::string& name) {
      // Entries for other documents are ignored; each matching entry overwrites the ids.
      if (name != DocumentName) return;
      p->Folder = folder;
      p->Document = document;
    };
    peer.Client.OnFolderListEnd = [this, p](TMerovixClient*) {
      // Acts once per want: a peer with a binding reloads, clearing its lines first, and a peer
      // without one asks for the body for the first time.
      if (!p->WantsDocument || p->Document.IsNull()) return;
      p->WantsDocument = false;
      if (p->Proxy) {
        Reload(*p);
      } else {
        p->Client.RequestDocument(p->Folder, p->Document);
      }
    };
    // Until the server has seen the old connection go, the user is still
    // logged in there: leave and try again.
    peer.Client.OnError = [p](TMerovixClient*, const std::string& command, const std::string&) {
      if (command != kw::Login) return;
      // Leaving lets Rejoin retry the login once the client has disconnected.
      p->State = TPeer::Leaving;
      p->Client.SetActive(false);
    };
    peer.Client.OnDocumentData = [this, p](const TGUID& document, std::string_view body) {
      if (p->State == TPeer::Joining) p->State = TPeer::Working;
      if (p->Proxy) {
        // The client loaded the body into the binding already.
        p->Proxy->SetTracking(true);
        return;
      }
      // Each first body sets the id that LiveCopy looks up.
      impl_->Document = document;
      p->Manager.DocumentID = document;
      p->Manager.UserID = p->Client.UserID;
      p->Manager.OnDelta = [this, p](TMessengingManager* manager, const TMXDelta& delta) {
        // A change of a line the user holds carries what the user typed.
        if (delta.Kind == mxChange && delta.OldType == qlLocked) {
          std::vector<std::string>& texts = impl_->Released[p->Client.UserID][delta.LineID];
          texts.push_back(delta.Text);
          // At most kReleasesKept texts per line; beyond that the oldest is dropped.
          if (texts.size() > kReleasesKept) texts.erase(texts.begin());
        }
        // The text is recorded before the delta is sent.
        p->Client.SendDelta(manager, delta);
      };
      auto proxy = std::make_unique<TMerovixProxy>(&p->Editor, &p->Manager, nullptr, &p->Glyphs, p->Client.UserID);
      proxy->LoadText(body);
      proxy->SetTracking(true);
      // Proxies owns the binding; p->Proxy only points at it.
      p->Proxy = p->Proxies.Add(std::move(proxy));
    };
    // Plug-in callbacks let pending window events run: a few notifications.
    peer.Editor.OnPendingEvents = [this] {
      // choices_ is set only during Step, so events in Start and Settle deliver nothing;
      // DeliverOne may run here inside an editor action.
      if (!choices_) return;
      for (unsigned n = choices_->Pick(3); n > 0; --n) DeliverOne(*choices_);
    };
  }
}

TConvergenceRig::~TConvergenceRig() {
  // The clients go before the server, as peers leave a share.
  peers_.clear();
  impl_->Server.reset();
}

TMessengingManager* TConvergenceRig::LiveCopy() const {
  // Null until some peer's first body has set the document id.
  return impl_->Document.IsNull() ? nullptr : impl_->Server->FindDocument(impl_->Document);
}

bool TConvergenceRig::Start() {
  impl_->Server->SetActive(true);
  for (auto& peer : peers_) {
    peer->Client.Port = impl_->Server->ListeningPort();
    peer->Client.SetActive(true);
  }
  // Settle runs all connects and logins; the first peer that is not ready afterwards is named in
  // problem_.
  Settle();
  for (auto& peer : peers_) {
    if (!peer->Ready()) {
      problem_ = peer->Account.Name + " could not open the document";
      return false;
    }
  }
  impl_->Started = true;
  // Settles restarts from zero, so the figures leave out the one inside Start.
  counts_.Settles = 0;
  return true;
}

void TConvergenceRig::Step(TChoiceSource& Choices) {
  ++counts_.Steps;
  choices_ = &Choices;
  const unsigned what = Choices.Pick(100);
  // Example: Pick(100) = 51 moves the clock by 1 to 250 ms. A pick of 70 chooses a peer, which
  // rejoins if Leaving and acts if Ready; otherwise the step does nothing.
  if (what < 50) {
    DeliverOne(Choices);
  } else if (what < 53) {
    impl_->Transport.AdvanceClockOnly(1 + Choices.Pick(250));
  } else {
    TPeer& peer = *peers_[Choices.Pick(static_cast<unsigned>(peers_.size()))];
    if (peer.State == TPeer::Leaving) {
      peer.Rejoin();
    } else if (peer.Ready()) {
      Act(peer, Choices);
    }
  }
  // Cleared before the closing check, so only events raised by this step's action deliver
  // notifications.
  choices_ = nullptr;
  WatchLiveCopy();
}

bool TConvergenceRig::DeliverOne(TChoiceSource& Choices) {
  // Taken by value, so running a notification cannot disturb the entry chosen.
  const std::vector<TMemoryTransport::TWaiting> waiting = impl_->Transport.WaitingConnections();
  if (waiting.empty()) return false;
  const TMemoryTransport::TWaiting& chosen = waiting[Choices.Pick(static_cast<unsigned>(waiting.size()))];
  ++counts_.Deliveries;
  impl_->Transport.RunNextOf(chosen.Connection);
  return true;
}

void TConvergenceRig::Act(TPeer& Peer, TChoiceSource& Choices) {
  ++counts_.Actions;
  TMemoryEditor& editor = Peer.Editor;
  const int rows = editor.LineCount();
  // Rows are 1-based; with no lines, max(rows, 1) keeps N above zero and gives row 1.
  auto row = [&] { return 1 + static_cast<int>(Choices.Pick(static_cast<unsigned>(std::max(rows, 1)))); };
  auto column = [&](int r) {
    // A row past the editor's end counts as empty, so its only column is 1; otherwise the column
    // runs from 1 to length + 1.
    const int length = r <= rows ? static_cast<int>(editor.Line(r - 1).size()) : 0;
    return 1 + static_cast<int>(Choices.Pick(static_cast<unsigned>(length + 1)));
  };
  // One past the row's last character, or 1 for a row past the end.
  auto lineEnd = [&](int r) { return r <= rows ? static_cast<int>(editor.Line(r - 1).size()) + 1 : 1; };
  auto text = [&] {
    std::string typed;
    for (unsigned n = 1 + Choices.Pick(4); n > 0; --n) typed += kTypeable[Choices.Pick(sizeof kTypeable - 1)];
    return typed;
  };
  const bool many = rows >= kManyLines;

  unsigned action = Choices.Pick(100);
  // With 60 or more lines, Return (46 to 53) and pasted rows (81, 82) become 54, a Backspace at a
  // line's start, so the line count stops growing.
  if (many && ((action >= 46 && action < 54) || (action >= 81 && action < 83))) action = 54;  // join instead
  // 90 to 93 undo and 94, 95 redo; half go through Ctrl keys and half through the binding's
  // commands, and only the commands are counted.
  if (action >= 90 && action < 96) {
    // Undo and redo of the peer's own edits, by the keys or the commands.
    const bool undo = action < 94;
    if (Choices.Pick(2) == 0) {
      editor.UserKeyDown(undo ? 'Z' : 'Y', ssCtrl);
    } else {
      ++counts_.Undos;
      if (undo ? Peer.Proxy->Undo() : Peer.Proxy->Redo()) ++counts_.UndosDone;
    }
  } else if (action < 22 || action >= 90) {
    editor.UserClick(editor.GutterPoint(row()));
  } else if (action < 26) {
    editor.UserClick(editor.GutterPoint(row()), editor.GutterPoint(row()));
  } else if (action < 46) {
    const int r = row();
    editor.SetCaret(r, column(r));
    editor.UserType(text());
  } else if (action < 54) {
    const int r = row();
    editor.SetCaret(r, column(r));
    editor.UserKeyDown(vk::Return);
  } else if (action < 61) {
    editor.SetCaret(row(), 1);
    editor.UserKeyDown(vk::Back);
  } else if (action < 68) {
    const int r = row();
    editor.SetCaret(r, lineEnd(r));
    editor.UserKeyDown(vk::Delete);
  } else if (action < 71) {
    const int a = row(), b = row();
    editor.Select(a, column(a), b, column(b));
    if (Choices.Pick(2) == 0) {
      editor.UserKeyDown(vk::Delete);
    } else {
      editor.UserType(text());
    }
  } else if (action < 79) {
    // The line commands of the editor's popup menu, offered by the row's state.
    const int r = row();
    // Rows past the manager's lines are skipped before LockAt is asked.
    if (r > Peer.Manager.Count()) return;
    TMerovixLineLock* lock = Peer.Manager.LockAt(r - 1);
    if (!lock) return;
    const TGUID id = lock->LineID;
    // An unmarked line gets a highlight or a note, a mark is removed, and a held line is left
    // alone; the row is repainted after each.
    switch (lock->LockType) {
      case qlNone:
        if (Choices.Pick(2) == 0) {
          Peer.Manager.Highlight(id, std::string());
        } else {
          Peer.Manager.Annotate(id, "note " + text());
        }
        break;
      case qlHighlighted:
        Peer.Manager.RemoveHighlight(id);
        break;
      case qlAnnotated:
        Peer.Manager.RemoveNote(id, std::string());
        break;
      case qlLocked:
        break;
    }
    editor.RepaintRow(r);
  } else if (action < 81) {
    // Rows dragged away: no key is asked.
    const int first = row() - 1;
    // Up to two rows, clipped to those left: with 5 rows and first = 4, count is 1.
    const int count = std::min(1 + static_cast<int>(Choices.Pick(2)), rows - first);
    if (rows > 1 && count > 0) editor.UserDeleteLines(first, count);
  } else if (action < 83) {
    // Rows pasted or dropped in.
    editor.UserInsertLines(row(), {text()});
  } else if (action < 86) {
    editor.Paint();
  } else if (action < 88) {
    editor.SetCaret(row(), 1);
    editor.UserKeyDown(Choices.Pick(2) == 0 ? vk::Down : vk::End);
  } else if (action < 89) {
    Reload(Peer);
  } else {
    Reconnect(Peer);
  }
}

void TConvergenceRig::Reload(TPeer& Peer) {
  // As the main window reloads a document.
  ++counts_.Reloads;
  // Lines are cleared and tracking is off while the editor empties; OnDocumentData turns tracking
  // on again when the body arrives.
  Peer.Manager.ClearLines();
  Peer.Proxy->SetTracking(false);
  Peer.Editor.ClearAll();
  Peer.Client.RequestDocument(Peer.Folder, Peer.Document);
}

void TConvergenceRig::Reconnect(TPeer& Peer) {
  ++counts_.Reconnects;
  // Leaving makes later Rejoin calls connect again once this client is down.
  Peer.State = TPeer::Leaving;
  Peer.Client.SetActive(false);
}

void TConvergenceRig::Settle() {
  ++counts_.Settles;
  TMemoryTransport& transport = impl_->Transport;
  // At most 10000 rounds. Each round runs all pending work, then moves the clock by the server's
  // document pause so pauses and timers run out.
  for (int round = 0; round < 10000; ++round) {
    for (auto& peer : peers_) peer->Rejoin();
    transport.RunPending();
    WatchLiveCopy();
    const bool ready = std::all_of(peers_.begin(), peers_.end(), [](const auto& p) { return p->Ready(); });
    // Ends only when every peer is ready, nothing is pending and NextTimerInMs is negative.
    if (ready && !transport.HasPending() && transport.NextTimerInMs() < 0) return;
    transport.Advance(TMerovixServer::kDocumentPauseMs);
    WatchLiveCopy();
  }
  if (problem_.empty()) problem_ = "the peers never settled";
}

void TConvergenceRig::WatchLiveCopy() {
  TMessengingManager* live = LiveCopy();
  if (!live) return;
  // Each pass gets a new round, stamped on every line it sees.
  const uint64_t round = ++impl_->Round;
  const int count = live->Count();
  counts_.MostLines = std::max(counts_.MostLines, count);
  for (int i = 0; i < count; ++i) {
    TGUID id;
    live->LineIDAt(i, id);
    const TMerovixLineLock* lock = live->FindLock(id);
    const std::string& text = live->TextAt(i);
    auto [it, added] = impl_->Seen.try_emplace(id);
    TRigImpl::TSeen& seen = it->second;
    if (added) {
      // A line first seen after Start must be empty, since only a later change by its holder may
      // give it text.
      if (impl_->Started && !text.empty() && problem_.empty())
        problem_ = "line " + GuidText(id) + " arrived with the text \"" + text + "\"";
    } else if (seen.Text != text && problem_.empty()) {
      // Only the user holding the line changes its text, to what that user released.
      std::vector<std::string>* released = nullptr;
      // Only a line last seen held has an owner whose releases count; any other change of text is
      // reported.
      if (seen.State == qlLocked) {
        auto user = impl_->Released.find(seen.Owner);
        if (user != impl_->Released.end()) {
          auto line = user->second.find(id);
          if (line != user->second.end()) released = &line->second;
        }
      }
      auto match = released ? std::find(released->begin(), released->end(), text) : std::vector<std::string>::iterator();
      if (!released || match == released->end()) {
        problem_ = "the text of line " + GuidText(id) + " changed from \"" + seen.Text + "\" to \"" + text +
                   "\", which " + (seen.State == qlLocked ? "its holder never released" : "nobody held");
      } else {
        // Drops the matched text and everything released before it: with a, b, c released and b
        // now live, only c stays, so a later change back to a is reported.
        released->erase(released->begin(), match + 1);
      }
    }
    seen.Owner = lock->OwnerID;
    seen.State = lock->LockType;
    seen.Text = text;
    seen.Round = round;
  }
  // When Seen has more ids than the live copy has lines, those not stamped this round are erased.
  if (impl_->Seen.size() > static_cast<size_t>(count)) {
    for (auto it = impl_->Seen.begin(); it != impl_->Seen.end();)
      it = it->second.Round == round ? std::next(it) : impl_->Seen.erase(it);
  }
}

std::string TConvergenceRig::Divergence() {
  if (!problem_.empty()) return problem_;
  TMessengingManager* live = LiveCopy();
  if (!live) return "the document was never opened";
  for (const auto& peer : peers_) {
    const std::string who = peer->Account.Name + ": ";
    if (!peer->Ready()) return who + "not back on the document";
    const TMessengingManager& mine = peer->Manager;
    if (mine.Count() != live->Count())
      return who + std::to_string(mine.Count()) + " lines, the live copy " + std::to_string(live->Count());
    for (int i = 0; i < live->Count(); ++i) {
      TGUID a, b;
      mine.LineIDAt(i, a);
      live->LineIDAt(i, b);
      const std::string at = who + "line " + std::to_string(i) + ": ";
      if (a != b) return at + "id " + GuidText(a) + ", the live copy " + GuidText(b);
      const TMerovixLineLock* x = mine.FindLock(a);
      const TMerovixLineLock* y = live->FindLock(b);
      if (x->OwnerID != y->OwnerID) return at + "owner " + GuidText(x->OwnerID) + ", the live copy " + GuidText(y->OwnerID);
      if (x->LockType != y->LockType)
        return at + "state " + std::to_string(x->LockType) + ", the live copy " + std::to_string(y->LockType);
      if (x->Note != y->Note) return at + "note \"" + x->Note + "\", the live copy \"" + y->Note + "\"";
      if (mine.TextAt(i) != live->TextAt(i))
        return at + "text \"" + mine.TextAt(i) + "\", the live copy \"" + live->TextAt(i) + "\"";
    }
    const TMemoryEditor& editor = peer->Editor;
    if (editor.LineCount() != mine.Count())
      return who + "the editor shows " + std::to_string(editor.LineCount()) + " rows for " +
             std::to_string(mine.Count()) + " lines";
    for (int i = 0; i < mine.Count(); ++i) {
      TGUID id;
      mine.LineIDAt(i, id);
      const TMerovixLineLock* lock = mine.FindLock(id);
      const bool own = lock->LockType == qlLocked && lock->OwnerID == mine.UserID;
      if (!own && editor.Lines()[static_cast<size_t>(i)] != mine.TextAt(i))
        return who + "row " + std::to_string(i + 1) + " shows \"" + editor.Lines()[static_cast<size_t>(i)] +
               "\" for \"" + mine.TextAt(i) + "\"";
    }
  }
  return std::string();
}

}  // namespace merovix
