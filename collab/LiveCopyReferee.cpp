#include "collab/LiveCopyReferee.h"

#include <algorithm>
#include <utility>

#include "collab/DeltaApply.h"

namespace merovix {

TRuling TLiveCopyReferee::Judge(const TGUID& Peer, const TGUID& User, const TMXDelta& Delta) {
  TPeerView& view = views_[Peer];
  // The lines a change names are lines its sender held when making it.
  view.Named(Delta.PrevLineID);
  if (Delta.Kind == mxChange || Delta.Kind == mxDelete) view.Named(Delta.LineID);
  TRuling ruling;
  switch (Delta.Kind) {
    case mxInsert:
      JudgeInsert(view, User, Delta, ruling);
      break;
    case mxChange:
      JudgeChange(view, User, Delta, ruling);
      break;
    case mxDelete:
      JudgeDelete(view, User, Delta, ruling);
      break;
    default:
      // Snapshot records are the server's own; no peer announces one.
      ruling.Refusal = "a peer announces no record of this kind";
      break;
  }
  for (const TMXDelta& reply : ruling.Replies) view.Told(reply, false);
  return ruling;
}

void TLiveCopyReferee::JudgeInsert(TPeerView& View, const TGUID& User, const TMXDelta& Delta, TRuling& Ruling) {
  if (!CanTakeNewLine(live_, Delta.LineID)) {
    Ruling.Refusal = "a new line needs an id of its own";
    return;
  }
  if (!Delta.PrevLineID.IsNull() && live_.FindLock(Delta.PrevLineID) == nullptr) {
    Ruling.Refusal = "the line it follows is no longer in the document";
    Ruling.Replies.push_back(Deletion(Delta.LineID));
    return;
  }
  if (!Delta.UserID.IsNull() && !SameGUID(Delta.UserID, User)) {
    Ruling.Refusal = "a new line is locked only for its sender";
    Ruling.Replies.push_back(Deletion(Delta.LineID));
    return;
  }
  // Receivers show a new line empty until its author releases it.
  if (!Delta.Text.empty()) {
    Ruling.Refusal = "a new line starts empty";
    Ruling.Replies.push_back(Deletion(Delta.LineID));
    return;
  }
  // A move of the predecessor still on its way would leave the new line
  // behind where the predecessor stood: the new line follows it again.
  const bool follows = !Delta.PrevLineID.IsNull() && View.MayLackPlaceOf(Delta.PrevLineID);
  live_.ApplyInsert(Delta.LineID, Delta.UserID, Delta.PrevLineID, Delta.Text);
  Ruling.Taken = true;
  std::unordered_set<TGUID> misplaced = LinesToPlaceAgain(View, Delta.PrevLineID);
  if (follows) misplaced.insert(Delta.LineID);
  PlaceAgain(misplaced, Ruling);
}

const char* TLiveCopyReferee::ChangeRefusal(const TMerovixLineLock& Line, const std::string& Text, const TGUID& User,
                                            const TMXDelta& Delta) const {
  if (Delta.NewType == qlNone && !Delta.UserID.IsNull()) return "a free line has no owner";
  if (HeldBy(Line, User)) {
    // The holder does with its line what it likes, but locks for nobody else,
    // and only its release, or a change that keeps its lock (its typing
    // published before a commit or after a reconnect), brings a text of its
    // own: any other change was made to the line as it stood before the
    // holder took it.
    if (Delta.NewType == qlLocked && !SameGUID(Delta.UserID, User)) return "a lock is taken only for its sender";
    const bool release = Delta.OldType == qlLocked && Delta.NewType == qlNone;
    const bool published = Delta.OldType == qlLocked && Delta.NewType == qlLocked;
    if (!release && !published && Delta.Text != Text) return "it was made to an older state of the line";
    return nullptr;
  }
  if (Line.LockType == qlLocked) return "another user holds the line";
  if (Delta.OldType != Line.LockType || Delta.Text != Text) return "it was made to an older state of the line";
  switch (Delta.NewType) {
    case qlLocked:
    case qlHighlighted:
    case qlAnnotated:
      if (Line.LockType != qlNone) return "only a free line is locked, highlighted or annotated";
      if (!SameGUID(Delta.UserID, User)) return "it names another user";
      return nullptr;
    case qlNone:
      if (Line.LockType == qlNone) return "the line is free already";
      return nullptr;
  }
  return "the state is unknown";
}

void TLiveCopyReferee::JudgeChange(TPeerView& View, const TGUID& User, const TMXDelta& Delta, TRuling& Ruling) {
  const int index = live_.IndexOfLine(Delta.LineID);
  if (index < 0) {
    Ruling.Refusal = "the line is no longer in the document";
    Ruling.Replies.push_back(Deletion(Delta.LineID));
    return;
  }
  if (const char* why = ChangeRefusal(*live_.FindLock(Delta.LineID), live_.TextAt(index), User, Delta)) {
    Ruling.Refusal = why;
    Ruling.Replies.push_back(LineState(Delta.LineID));
    return;
  }
  live_.ApplyUpdate(Delta.LineID, Delta.UserID, Delta.NewType, Delta.Text, Delta.Note);
  Ruling.Taken = true;
  // News of the line still on its way to the sender would overwrite the
  // change there; the line's state, sent after it, settles it.
  if (View.MayLackNewsOf(Delta.LineID)) Ruling.Replies.push_back(LineState(Delta.LineID));
}

void TLiveCopyReferee::JudgeDelete(TPeerView& View, const TGUID& User, const TMXDelta& Delta, TRuling& Ruling) {
  // The sender's copy lacks the line now: lines it will be told go behind
  // the line go first there instead.
  std::unordered_set<TGUID> misplaced = LinesToPlaceAgain(View, Delta.LineID);
  const TMerovixLineLock* line = live_.FindLock(Delta.LineID);
  if (line == nullptr) {
    Ruling.Refusal = "the line is no longer in the document";
  } else if (!HeldBy(*line, User)) {
    Ruling.Refusal = line->LockType == qlLocked ? "another user holds the line" : "the sender does not hold the line";
    misplaced.insert(Delta.LineID);
  } else if (live_.Count() == 1) {
    Ruling.Refusal = "a document keeps its last line";
    misplaced.insert(Delta.LineID);
  } else {
    // A place of the line the sender was told and may not have had yet would
    // bring the line back there: its deletion follows everything else.
    const bool comesBack = View.MayLackNewsOf(Delta.LineID);
    live_.ApplyDelete(Delta.LineID);
    Ruling.Taken = true;
    for (auto& [peer, view] : views_) view.Forget(Delta.LineID);
    PlaceAgain(misplaced, Ruling);
    if (comesBack) Ruling.Replies.push_back(Deletion(Delta.LineID));
    return;
  }
  PlaceAgain(misplaced, Ruling);
}

std::unordered_set<TGUID> TLiveCopyReferee::LinesToPlaceAgain(TPeerView& View, const TGUID& Root) const {
  if (!View.Overflowed()) return View.LinesPlacedAfter(Root);
  View.PlacingEveryLineAgain();
  std::unordered_set<TGUID> every;
  for (int i = 0; i < live_.Count(); ++i) {
    TGUID id;
    live_.LineIDAt(i, id);
    every.insert(id);
  }
  return every;
}

void TLiveCopyReferee::PlaceAgain(const std::unordered_set<TGUID>& Lines, TRuling& Ruling) const {
  std::vector<std::pair<int, TGUID>> ordered;
  for (const TGUID& line : Lines) {
    const int index = live_.IndexOfLine(line);
    if (index >= 0) ordered.emplace_back(index, line);
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, line] : ordered) {
    // Deleting a line the sender lacks changes nothing there.
    Ruling.Replies.push_back(Deletion(line));
    TMXDelta insert = ServerDelta(mxInsert, line);
    if (index > 0) live_.LineIDAt(index - 1, insert.PrevLineID);
    insert.Index = index - 1;
    Ruling.Replies.push_back(insert);
    Ruling.Replies.push_back(LineState(line));
  }
}

TMXDelta TLiveCopyReferee::ServerDelta(uint8_t Kind, const TGUID& Line) const {
  TMXDelta d;
  d.Kind = Kind;
  d.DeltaID = NewGUID();
  d.DocumentID = live_.DocumentID;
  d.LineID = Line;
  d.Timestamp = NowAsUTCDateTime();
  return d;
}

TMXDelta TLiveCopyReferee::LineState(const TGUID& Line) const {
  TMXDelta d = ServerDelta(mxChange, Line);
  const int index = live_.IndexOfLine(Line);
  const TMerovixLineLock* lock = live_.FindLock(Line);
  d.UserID = lock->OwnerID;
  if (index > 0) live_.LineIDAt(index - 1, d.PrevLineID);
  d.OldType = lock->LockType;
  d.NewType = lock->LockType;
  d.Index = index;
  d.Text = live_.GetText(index);
  d.Note = lock->Note;
  return d;
}

TMXDelta TLiveCopyReferee::Deletion(const TGUID& Line) const { return ServerDelta(mxDelete, Line); }

void TLiveCopyReferee::Relayed(const TGUID& Sender, const TMXDelta& Delta, const std::vector<TGUID>& TakenInSnapshot) {
  for (auto& [peer, view] : views_) {
    if (peer == Sender) continue;
    const bool inSnapshot = std::find(TakenInSnapshot.begin(), TakenInSnapshot.end(), peer) != TakenInSnapshot.end();
    view.Told(Delta, Delta.Kind == mxInsert && !inSnapshot);
  }
}

void TLiveCopyReferee::SnapshotSent(const TGUID& Peer) { views_[Peer].Reset(); }

void TLiveCopyReferee::PeerGone(const TGUID& Peer) { views_.erase(Peer); }

std::vector<TMXDelta> TLiveCopyReferee::ReleaseLinesOf(const TGUID& User) {
  std::vector<TMXDelta> releases;
  if (User.IsNull()) return releases;
  for (int i = 0; i < live_.Count(); ++i) {
    const TMerovixLineLock* line = live_.LockAt(i);
    if (line == nullptr || !HeldBy(*line, User)) continue;
    // What a peer's own release carries: no owner, the line's text and note.
    TMXDelta release = ServerDelta(mxChange, line->LineID);
    if (i > 0) live_.LineIDAt(i - 1, release.PrevLineID);
    release.OldType = qlLocked;
    release.NewType = qlNone;
    release.Index = i;
    release.Text = live_.GetText(i);
    release.Note = line->Note;
    live_.ApplyUpdate(release.LineID, TGUID(), qlNone, release.Text, release.Note);
    for (auto& [peer, view] : views_) view.Told(release, false);
    releases.push_back(std::move(release));
  }
  return releases;
}

const TPeerView* TLiveCopyReferee::View(const TGUID& Peer) const {
  auto it = views_.find(Peer);
  return it == views_.end() ? nullptr : &it->second;
}

}  // namespace merovix
