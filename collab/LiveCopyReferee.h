#pragma once
// The referee of one document's live copy on the server. Every change a peer
// sends is judged here before it is applied and relayed; the rulings keep
// every peer's copy the same as the live copy once all lines have arrived.
//
// The rules:
// - The first lock wins. A line locked by one user is changed, released or
//   deleted only by that user; a lock is taken only on a free line and only
//   for the user who sends it; highlights and notes go on free lines, and
//   anyone may remove them. A change of a line that is not the sender's
//   must be made to the line as the live copy holds it (same state, same
//   text), else it was made to an older state of the line.
// - A line is deleted only by the user who holds it, and never the
//   document's last line.
// - A new line may follow any line the live copy holds (or go first); its
//   id must be new and not null, it is free or locked by its sender, and it
//   starts empty (its text travels with its release).
// - A change that is not taken is not applied and not relayed; its sender
//   gets the line back as the live copy holds it: an update with owner,
//   state, text and note, after an insert behind its predecessor when the
//   sender deleted it. A change of a line the live copy no longer holds,
//   or a new line behind one, gets that line's deletion back. A new line
//   whose id is null or taken is dropped without answer.
// - A taken change is also answered when the sender may not have applied
//   everything it was sent about that line (its change then comes first in
//   its own copy): with the line's new state for a change of the line, and
//   with the lines it will place wrongly, each deleted and put back behind
//   its predecessor, for an insert or a delete (see TPeerView).
//
// Peers are told apart by an id of the caller's (the server's session ids).
// A peer has the document from SnapshotSent (when its snapshot starts to go
// out) until PeerGone, when it stops hearing of it; every taken change is
// sent on to each of them but its sender (Relayed).
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collab/Delta.h"
#include "collab/LocalMerovixManager.h"
#include "collab/PeerView.h"
#include "core/Guid.h"

namespace merovix {

struct TRuling {
  // Applied to the live copy: relay the delta to the other peers.
  bool Taken = false;
  // Deltas for the sender, in this order, after any relay.
  std::vector<TMXDelta> Replies;
  // Why the change was not taken; empty when it was.
  std::string Refusal;
};

class TLiveCopyReferee {
 public:
  // Live is not owned and must outlive the referee.
  explicit TLiveCopyReferee(TLocalMerovixManager& Live) : live_(Live) {}

  // Judges a change from Peer, logged in as User, and applies it when taken.
  TRuling Judge(const TGUID& Peer, const TGUID& User, const TMXDelta& Delta);
  // A taken change was sent on to every peer that has the document but its
  // sender. TakenInSnapshot: peers whose snapshot, still being sent, holds
  // the line a taken insert made; the relay is not where they first get it.
  void Relayed(const TGUID& Sender, const TMXDelta& Delta, const std::vector<TGUID>& TakenInSnapshot = {});
  // Peer was sent the document's snapshot.
  void SnapshotSent(const TGUID& Peer);
  // Peer hears no more of the document.
  void PeerGone(const TGUID& Peer);
  // The user is gone for good: every line they hold is freed with the text
  // the live copy holds (what they last released or published), as their
  // own release would. The releases, in line order, for every peer that has
  // the document; each is counted as told to all of them.
  std::vector<TMXDelta> ReleaseLinesOf(const TGUID& User);

  // Inspection, for tests.
  const TPeerView* View(const TGUID& Peer) const;

 private:
  void JudgeInsert(TPeerView& View, const TGUID& User, const TMXDelta& Delta, TRuling& Ruling);
  void JudgeChange(TPeerView& View, const TGUID& User, const TMXDelta& Delta, TRuling& Ruling);
  void JudgeDelete(TPeerView& View, const TGUID& User, const TMXDelta& Delta, TRuling& Ruling);
  // Why a change of a line the live copy holds is not taken; nullptr when it is.
  const char* ChangeRefusal(const TMerovixLineLock& Line, const std::string& Text, const TGUID& User,
                            const TMXDelta& Delta) const;
  // The lines the peer may place wrongly after Root, or every line when the
  // view lost track.
  std::unordered_set<TGUID> LinesToPlaceAgain(TPeerView& View, const TGUID& Root) const;
  // Replies that delete each line at the sender and put it back behind its
  // predecessor as the live copy holds it, in the live copy's order.
  void PlaceAgain(const std::unordered_set<TGUID>& Lines, TRuling& Ruling) const;

  TMXDelta ServerDelta(uint8_t Kind, const TGUID& Line) const;
  TMXDelta LineState(const TGUID& Line) const;
  TMXDelta Deletion(const TGUID& Line) const;

  TLocalMerovixManager& live_;
  std::unordered_map<TGUID, TPeerView> views_;
};

}  // namespace merovix
