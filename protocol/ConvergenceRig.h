#pragma once
// One server and several peers on the in-memory transport, all editing one
// document at random while the transport delivers in random order, for the
// tests and the fuzz harness that check that the copies never diverge.
//
// Each peer is a client with a binding over an in-memory editor and a
// messaging manager, handled as the main window handles a document tab. A
// step is one of: a user's action on one peer (gutter clicks on one row or
// a range, typing, Return, Backspace at a line's start, Delete at its end,
// a selection deleted, rows pasted or dragged away without the key filter,
// undo and redo of the peer's own edits, highlights and notes set and removed, a paint, a reload of the document,
// a reconnect), one notification delivered on one connection (each keeps
// its order, the connections interleave), or the clock moving on. Plug-in
// callbacks deliver a few notifications inside, as pending window events.
//
// Settle delivers everything and brings every peer back to the document;
// Divergence then compares the live copy, every peer's manager (ids,
// owners, states, texts, notes) and every peer's editor (its rows show the
// manager's texts, but for lines the peer itself holds, whose rows show its
// unpublished typing). All along, the rig also checks that the live copy's
// text of a line changes only to a text that the user holding the line
// released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collab/MessagingManager.h"
#include "core/Guid.h"
#include "store/MerovixAuthentication.h"
#include "store/MerovixFileSystem.h"

namespace merovix {

// Where the rig's choices come from.
class TChoiceSource {
 public:
  virtual ~TChoiceSource() = default;
  // A number in [0, N); N > 0.
  virtual unsigned Pick(unsigned N) = 0;
};

class TRandomChoices : public TChoiceSource {
 public:
  explicit TRandomChoices(uint64_t Seed) : engine_(Seed) {}
  unsigned Pick(unsigned N) override { return std::uniform_int_distribution<unsigned>(0, N - 1)(engine_); }

 private:
  std::mt19937_64 engine_;
};

struct TRigAccount {
  std::string Name;
  std::string Password;
};

class TConvergenceRig {
 public:
  // What happened, for the figures.
  struct TCounts {
    size_t Steps = 0;
    size_t Actions = 0;
    size_t Deliveries = 0;
    size_t Refusals = 0;   // changes the server did not take
    size_t Reloads = 0;
    size_t Reconnects = 0;
    size_t Settles = 0;
    int MostLines = 0;
    size_t Undos = 0;      // undo and redo commands given
    size_t UndosDone = 0;  // of them, those that changed something
  };

  // The stores are not owned; they hold the accounts (one peer each) and,
  // in the group's first folder, the document named DocumentName.
  TConvergenceRig(TMerovixFileSystem& Files, TMerovixAuthentication& Accounts, std::vector<TRigAccount> Users,
                  std::string DocumentName);
  ~TConvergenceRig();
  TConvergenceRig(const TConvergenceRig&) = delete;
  TConvergenceRig& operator=(const TConvergenceRig&) = delete;

  // Every peer connects, logs in and opens the document; false (and why in
  // Problem) when that fails.
  bool Start();
  void Step(TChoiceSource& Choices);
  // Delivers everything in flight, lets every pause run out and brings every
  // peer back to the document.
  void Settle();
  // Empty when every copy agrees (after Settle) and every text change was
  // its holder's; otherwise the first difference found.
  std::string Divergence();
  const std::string& Problem() const { return problem_; }
  const TCounts& Counts() const { return counts_; }
  // The server's live copy of the document, once opened.
  TMessengingManager* LiveCopy() const;

 private:
  struct TPeer;
  class TLogCounter;

  void Act(TPeer& Peer, TChoiceSource& Choices);
  void Deliver(TChoiceSource& Choices);
  bool DeliverOne(TChoiceSource& Choices);
  void Reload(TPeer& Peer);
  void Reconnect(TPeer& Peer);
  // Checks the live copy's texts against who released what; records a
  // problem when a text changed to something its holder never released.
  void WatchLiveCopy();

  std::unique_ptr<struct TRigImpl> impl_;
  std::vector<std::unique_ptr<TPeer>> peers_;
  std::string problem_;
  TCounts counts_;
  TChoiceSource* choices_ = nullptr;  // during Step, for pending window events
};

}  // namespace merovix
