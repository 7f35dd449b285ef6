/*
 * Keep takes a snapshot of a document's held lines and all its text into kept_, folding in that
 * document's offline record and then dropping it. GiveBack reconciles the snapshot with the
 * server's copy now in the binding, applies the steps and erases the snapshot, so each Keep is
 * given back at most once. Text reads the snapshot until then.
 */
#include "ui/windows/HeldTextKeeper.h"

#include "collab/FreshLineID.h"
#include "collab/Proxy.h"

namespace merovix {

void THeldTextKeeper::Keep(TMerovixProxy& binding) {
  const TGUID document = binding.Manager->DocumentID;
  // A second Keep before GiveBack changes nothing, so the first snapshot is the one given back.
  if (Keeps(document)) return;
  TKept kept;
  auto offline = offline_.find(document);
  if (offline != offline_.end()) {
    kept.Held = CaptureHeldLines(binding, &offline->second);
    kept.Deleted = offline->second.Deleted();
    // The offline record is used up here; its changes live on only in the snapshot.
    offline_.erase(offline);
  } else {
    kept.Held = CaptureHeldLines(binding);
  }
  const int count = binding.Editor->LineCount();
  kept.Text.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) kept.Text.push_back(binding.Editor->Line(i));
  kept_.emplace(document, std::move(kept));
}

QStringList THeldTextKeeper::GiveBack(TMerovixProxy& binding, const QString& name) {
  const TGUID document = binding.Manager->DocumentID;
  auto found = kept_.find(document);
  if (found == kept_.end()) return {};
  const std::vector<TReconcileStep> steps =
      ReconcileHeldLines(*binding.Manager, binding.UserID, found->second.Held, [] { return FreshLineID(); },
                         found->second.Deleted);
  kept_.erase(found);
  ApplyReconciliation(binding, steps);
  QStringList notes;
  for (const TReconcileStep& step : steps) {
    // Only lines whose text moved produce a note. A line not found gives a row below 1 and is
    // skipped; row is 1-based.
    if (step.Kind == TReconcileKind::Publish || step.Kind == TReconcileKind::Delete || step.Quiet) continue;
    const int row = binding.Manager->IndexOfLine(step.NewLineID) + 1;
    if (row < 1) continue;
    notes << QStringLiteral("%1: your text of line %2 is now line %3%4.")
                 .arg(name)
                 .arg(step.OldRow)
                 .arg(row)
                 .arg(step.Kind == TReconcileKind::KeepBelow ? QStringLiteral(" (the line was no longer yours)")
                                                              : QStringLiteral(" (the line was gone)"));
  }
  return notes;
}

const std::vector<std::string>* THeldTextKeeper::Text(const TGUID& document) const {
  auto found = kept_.find(document);
  return found == kept_.end() ? nullptr : &found->second.Text;
}

}  // namespace merovix
