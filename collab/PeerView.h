#pragma once
// What the server told one peer about one open document since the peer's
// snapshot, as far as the peer may not have applied it yet.
//
// A peer applies its own changes at once and the server's lines when they
// arrive, so a change may have been made before the peer applied lines the
// server had sent it earlier: those lines then land after the change in the
// peer's copy, while the server's copy took them before it. Nothing on the
// wire acknowledges a line, but a change proves what its sender had: a peer
// that names a line (the line it changes or deletes, the line before it,
// the line it inserts after) holds that line, so it has applied every line
// the server sent it up to the line's first arrival. The view keeps, past
// that proven mark, where it told the peer lines go and when it last told
// it anything about each line.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "collab/Delta.h"
#include "core/Guid.h"

namespace merovix {

class TPeerView {
 public:
  // Placements kept past the proven mark; beyond it the oldest go and the
  // view counts as overflowed.
  static constexpr size_t kMaxPlacements = 65536;

  // One delta line sent to the peer, in sending order. FirstArrival: the
  // relay of a line's insert, the line's first appearance to this peer.
  void Told(const TMXDelta& Delta, bool FirstArrival);
  // The peer named the line in a change: it holds it. The null id proves
  // nothing.
  void Named(const TGUID& Line);
  // Whether the peer was sent something about the line that it may not have
  // applied when it made its latest change.
  bool MayLackNewsOf(const TGUID& Line) const;
  // The same for where the line goes: the peer may still move it.
  bool MayLackPlaceOf(const TGUID& Line) const;
  // The lines the peer may still put directly after Root (the null id:
  // first) when lines it was sent arrive, together with the lines it was
  // told go after those in turn. Root itself is not included.
  std::unordered_set<TGUID> LinesPlacedAfter(const TGUID& Root) const;
  // Placements were dropped: LinesPlacedAfter may miss some.
  bool Overflowed() const { return overflowed_; }
  // The peer is sent every line's place again, after everything told so
  // far: the places told before no longer decide where a line ends up.
  void PlacingEveryLineAgain();
  // The line left the document.
  void Forget(const TGUID& Line) {
    lastTold_.erase(Line);
    lastPlaced_.erase(Line);
  }
  // The peer was sent a snapshot: it holds everything told before.
  void Reset();

  // Inspection, for tests.
  size_t PendingPlacements() const { return placements_.size(); }

 private:
  struct TPlacement {
    uint64_t Position;
    TGUID Line;
    TGUID After;
  };
  void DropProven();

  uint64_t sent_ = 0;    // delta lines sent so far
  uint64_t proven_ = 0;  // the peer has applied everything up to this one
  bool overflowed_ = false;
  std::deque<TPlacement> placements_;                // past the proven mark, in sending order
  std::unordered_map<TGUID, uint64_t> firstArrival_;  // of the lines among them
  std::unordered_map<TGUID, uint64_t> lastTold_;
  std::unordered_map<TGUID, uint64_t> lastPlaced_;
};

}  // namespace merovix
