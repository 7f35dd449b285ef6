#pragma once
// What becomes of the lines a user holds when this window's copy of a
// document is replaced by the server's (after a lost connection, or a reload
// of a file changed on disk). The text of a held line lives only in this
// window until it is published, so nothing the user typed may go:
//
// | the line in the server's copy       | the user's text differs from it | what happens                              |
// |-------------------------------------|---------------------------------|-------------------------------------------|
// | still held by the user              | yes                             | published, the lock kept                  |
// | still held by the user              | no                              | nothing: the lock and the text are there  |
// | there, but free or held by another  | yes                             | a new line of the user's, just below it   |
// | there, but free or held by another  | no                              | nothing: no typing of the user's is lost  |
// | gone (deleted, or never reached it) | its text is nowhere in the copy | a new line of the user's, where it stood  |
// | gone                                | blank, or found in the copy     | nothing: no typing of the user's is lost  |
//
// "Where it stood": after the nearest line above it that the server's copy
// still holds (or the user's new line kept for it). When the copy holds
// none of them (a copy read from disk again, whose lines all have new ids),
// after the line nearest its old row that has the line's last text, else
// the text of a line above it; else first. The new lines keep the user's
// lines in their order.
//
// Changes made while the link was down (collab/OfflineChanges.h) count too:
// a line the user released then is taken down with the held ones, its text
// kept by the same rules and the line (or the new line kept for it)
// released afterwards; a line the user made then is kept even when blank
// (without a word: it stands where the user put it); a line of the server's
// copy the user deleted then is deleted there while the user still holds it
// (else its text is left to everybody: it was not the user's to delete).
#include <functional>
#include <string>
#include <vector>

#include "collab/MerovixManager.h"
#include "core/Guid.h"
#include "collab/OfflineChanges.h"

namespace merovix {

class TMerovixProxy;

// A line the user holds, as this window shows it.
struct THeldLine {
  TGUID LineID;
  std::string Text;         // what the user sees in it
  std::string LastText;     // its text as last published (the manager's)
  std::vector<std::string> AboveTexts;  // the texts of the lines above, nearest first
  std::vector<TGUID> Above;  // the lines above it, nearest first (at most kHeldLineContext)
  int Row = 0;               // its editor row (from 1) when it was taken down
  bool Released = false;     // released while the link was down
  bool Made = false;         // made while the link was down
};
inline constexpr size_t kHeldLineContext = 64;

// The held lines of a copy, top to bottom, with those Offline records as
// released; TextAt gives what the user sees on a line (by index from 0), the
// copy what was last published.
std::vector<THeldLine> CaptureHeldLines(TMerovixManager& Copy, const TGUID& User,
                                        const std::function<std::string(int)>& TextAt,
                                        const TOfflineChanges* Offline = nullptr);
// The held lines of a binding, with the text its editor shows.
std::vector<THeldLine> CaptureHeldLines(TMerovixProxy& Binding, const TOfflineChanges* Offline = nullptr);

enum class TReconcileKind {
  Publish,       // the user still holds LineID: publish Text, keeping the lock
  KeepBelow,     // LineID is no longer the user's: Text becomes NewLineID after it
  KeepWhereGone, // LineID is gone: Text becomes NewLineID after AfterID
  Delete         // LineID, still the user's, was deleted while the link was down
};

struct TReconcileStep {
  TReconcileKind Kind = TReconcileKind::Publish;
  TGUID LineID;     // the held line
  TGUID NewLineID;  // the user's new line (Keep*)
  TGUID AfterID;    // where the new line goes (null: first)
  std::string Text;
  int OldRow = 0;   // the held line's row before
  bool Release = false;  // the line (Keep*: the new one) is released afterwards
  bool Quiet = false;    // nothing to tell: a line the user made while the link was down
};

// The steps that keep every held line's text against the server's copy
// Fresh, in the order to apply them, then the deletes of the lines in
// Deleted (deleted while the link was down). NewID makes the ids of new lines.
std::vector<TReconcileStep> ReconcileHeldLines(const TMerovixManager& Fresh, const TGUID& User,
                                               const std::vector<THeldLine>& Held,
                                               const std::function<TGUID()>& NewID,
                                               const std::vector<TGUID>& Deleted = {});

// Carries the steps out on a binding loaded with the server's copy: through
// its manager (so that the server and the other peers hear of each, as a
// new line and a change that keeps the lock) and into its editor.
void ApplyReconciliation(TMerovixProxy& Binding, const std::vector<TReconcileStep>& Steps);

// Publishes the typing in every line the binding's user holds: each such
// line whose editor text differs from the manager's is sent as a change that
// keeps the lock. Returns how many were sent.
int PublishHeldLines(TMerovixProxy& Binding);
// Whether the user holds a line whose typing is not published yet.
bool HasUnpublishedTyping(TMerovixProxy& Binding);

}  // namespace merovix
