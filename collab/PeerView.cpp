#include "collab/PeerView.h"

namespace merovix {

void TPeerView::Told(const TMXDelta& Delta, bool FirstArrival) {
  const uint64_t position = ++sent_;
  switch (Delta.Kind) {
    case mxInsert:
      placements_.push_back({position, Delta.LineID, Delta.PrevLineID});
      if (FirstArrival) firstArrival_.emplace(Delta.LineID, position);
      lastTold_[Delta.LineID] = position;
      lastPlaced_[Delta.LineID] = position;
      if (placements_.size() > kMaxPlacements) {
        const TPlacement& oldest = placements_.front();
        auto it = firstArrival_.find(oldest.Line);
        if (it != firstArrival_.end() && it->second == oldest.Position) firstArrival_.erase(it);
        placements_.pop_front();
        overflowed_ = true;
      }
      break;
    case mxChange:
      lastTold_[Delta.LineID] = position;
      break;
    case mxDelete:
      // Once the peer has it, the line is gone there; a change the peer
      // makes to it before that is refused as naming a missing line.
      lastTold_.erase(Delta.LineID);
      lastPlaced_.erase(Delta.LineID);
      break;
    default:
      break;
  }
}

void TPeerView::Named(const TGUID& Line) {
  if (Line.IsNull()) return;
  auto it = firstArrival_.find(Line);
  if (it == firstArrival_.end() || it->second <= proven_) return;
  proven_ = it->second;
  DropProven();
}

void TPeerView::DropProven() {
  while (!placements_.empty() && placements_.front().Position <= proven_) {
    const TPlacement& oldest = placements_.front();
    auto it = firstArrival_.find(oldest.Line);
    if (it != firstArrival_.end() && it->second == oldest.Position) firstArrival_.erase(it);
    placements_.pop_front();
  }
}

bool TPeerView::MayLackNewsOf(const TGUID& Line) const {
  auto it = lastTold_.find(Line);
  return it != lastTold_.end() && it->second > proven_;
}

bool TPeerView::MayLackPlaceOf(const TGUID& Line) const {
  auto it = lastPlaced_.find(Line);
  return it != lastPlaced_.end() && it->second > proven_;
}

std::unordered_set<TGUID> TPeerView::LinesPlacedAfter(const TGUID& Root) const {
  // In sending order a line is told where it goes only after the line it
  // follows is in the document, so one pass collects every chain.
  std::unordered_set<TGUID> region{Root};
  for (const TPlacement& p : placements_)
    if (region.count(p.After)) region.insert(p.Line);
  region.erase(Root);
  return region;
}

void TPeerView::PlacingEveryLineAgain() {
  overflowed_ = false;
  placements_.clear();
  // Lines told before can no longer prove anything; that is only careful.
  firstArrival_.clear();
}

void TPeerView::Reset() {
  proven_ = sent_;
  overflowed_ = false;
  placements_.clear();
  firstArrival_.clear();
  lastTold_.clear();
  lastPlaced_.clear();
}

}  // namespace merovix
