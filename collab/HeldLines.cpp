#include "collab/HeldLines.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "collab/LineLock.h"
#include "collab/Proxy.h"

namespace merovix {

std::vector<THeldLine> CaptureHeldLines(TMerovixManager& Copy, const TGUID& User,
                                        const std::function<std::string(int)>& TextAt,
                                        const TOfflineChanges* Offline) {
  std::vector<THeldLine> held;
  const int count = Copy.Count();
  for (int i = 0; i < count; ++i) {
    THeldLine line;
    Copy.LineIDAt(i, line.LineID);
    const bool holds = HeldBy(Copy.LockAt(i), User);
    line.Released = !holds && Offline && Offline->Released(line.LineID);
    if (!holds && !line.Released) continue;
    line.Made = Offline && Offline->Made(line.LineID);
    line.Text = TextAt(i);
    line.LastText = Copy.GetText(i);
    line.Row = i + 1;
    for (int above = i - 1; above >= 0 && line.Above.size() < kHeldLineContext; --above) {
      TGUID id;
      Copy.LineIDAt(above, id);
      line.Above.push_back(id);
      line.AboveTexts.push_back(TextAt(above));
    }
    held.push_back(std::move(line));
  }
  return held;
}

std::vector<THeldLine> CaptureHeldLines(TMerovixProxy& Binding, const TOfflineChanges* Offline) {
  TEditorInterface& editor = *Binding.Editor;
  TMerovixManager& manager = *Binding.Manager;
  return CaptureHeldLines(
      manager, Binding.UserID,
      [&](int index) { return index < editor.LineCount() ? editor.Line(index) : manager.GetText(index); }, Offline);
}

namespace {

// The line of Copy with the text that stands nearest to Index; null when
// none has it. Blank texts anchor nothing.
bool IsBlank(const std::string& Text) { return Text.find_first_not_of(" \t") == std::string::npos; }

TGUID NearestWithText(const TMerovixManager& Copy, const std::string& Text, int Index) {
  if (IsBlank(Text)) return NullGUID;
  const int count = Copy.Count();
  int best = -1;
  for (int i = 0; i < count; ++i)
    if ((best < 0 || std::abs(i - Index) < std::abs(best - Index)) && Copy.GetText(i) == Text) best = i;
  TGUID id;
  if (best >= 0) Copy.LineIDAt(best, id);
  return id;
}

}  // namespace

std::vector<TReconcileStep> ReconcileHeldLines(const TMerovixManager& Fresh, const TGUID& User,
                                               const std::vector<THeldLine>& Held,
                                               const std::function<TGUID()>& NewID,
                                               const std::vector<TGUID>& Deleted) {
  std::vector<TReconcileStep> steps;
  // Where each held line's text ends up, so that the lines below it follow it.
  std::unordered_map<TGUID, TGUID> placedAs;
  const auto place = [&](const THeldLine& line) {
    for (const TGUID& above : line.Above) {
      if (auto found = placedAs.find(above); found != placedAs.end()) return found->second;
      if (Fresh.IndexOfLine(above) >= 0) return above;
    }
    // None of its neighbours is known here: the line with its text, or with
    // a text from above it, nearest to where it stood.
    if (TGUID anchor = NearestWithText(Fresh, line.LastText, line.Row - 1); !anchor.IsNull()) return anchor;
    for (size_t k = 0; k < line.AboveTexts.size(); ++k)
      if (TGUID anchor = NearestWithText(Fresh, line.AboveTexts[k], line.Row - 2 - static_cast<int>(k));
          !anchor.IsNull())
        return anchor;
    return NullGUID;
  };
  for (const THeldLine& line : Held) {
    TReconcileStep step;
    step.LineID = line.LineID;
    step.Text = line.Text;
    step.OldRow = line.Row;
    step.Release = line.Released;
    step.Quiet = line.Made;
    const int index = Fresh.IndexOfLine(line.LineID);
    if (index < 0) {
      // Nothing typed in it, or its text is in the copy anyway (published
      // before the copy was read again): nothing to keep. A line the user
      // made while the link was down is the user's work, blank or not.
      if (!line.Made && (IsBlank(line.Text) || !NearestWithText(Fresh, line.Text, line.Row - 1).IsNull())) continue;
      step.Kind = TReconcileKind::KeepWhereGone;
      step.NewLineID = NewID();
      step.AfterID = place(line);
    } else if (line.Text == Fresh.GetText(index)) {
      placedAs[line.LineID] = line.LineID;
      // Nothing of the user's to keep, held or not; a release still to make.
      if (!line.Released || !HeldBy(Fresh.FindLock(line.LineID), User)) continue;
      step.Kind = TReconcileKind::Publish;
    } else if (HeldBy(Fresh.FindLock(line.LineID), User)) {
      step.Kind = TReconcileKind::Publish;
    } else {
      step.Kind = TReconcileKind::KeepBelow;
      step.NewLineID = NewID();
      step.AfterID = line.LineID;
    }
    placedAs[line.LineID] = step.Kind == TReconcileKind::Publish ? line.LineID : step.NewLineID;
    steps.push_back(std::move(step));
  }
  // Last, so that no new line is placed after a line that goes.
  for (const TGUID& line : Deleted) {
    const int index = Fresh.IndexOfLine(line);
    if (index < 0 || !HeldBy(Fresh.FindLock(line), User)) continue;
    TReconcileStep step;
    step.Kind = TReconcileKind::Delete;
    step.LineID = line;
    step.OldRow = index + 1;
    steps.push_back(std::move(step));
  }
  return steps;
}

namespace {

// The manager takes the text and announces it with the lock kept: a change
// of the line whose old and new state are the user's lock.
void PublishKeepingLock(TMessengingManager& manager, const TGUID& line, int index, const std::string& text) {
  manager.PutText(index, text);
  manager.Lock(line, manager.UserID);
}

}  // namespace

void ApplyReconciliation(TMerovixProxy& Binding, const std::vector<TReconcileStep>& Steps) {
  if (Steps.empty()) return;
  TMessengingManager& manager = *Binding.Manager;
  TEditorInterface& editor = *Binding.Editor;
  const bool tracking = Binding.Tracking();
  Binding.SetTracking(false);
  for (const TReconcileStep& step : Steps) {
    if (step.Kind == TReconcileKind::Delete) {
      const int index = manager.IndexOfLine(step.LineID);
      if (index < 0) continue;
      manager.DeleteLineAt(index);
      if (index < editor.LineCount()) editor.DeleteLine(index);
      continue;
    }
    if (step.Kind == TReconcileKind::Publish) {
      const int index = manager.IndexOfLine(step.LineID);
      if (index < 0) continue;
      PublishKeepingLock(manager, step.LineID, index, step.Text);
      if (index < editor.LineCount()) editor.SetLine(index, step.Text);
      if (step.Release) manager.Unlock(step.LineID);
      continue;
    }
    // A new line starts empty on the wire; its text follows as a change.
    if (!manager.InsertLine(step.NewLineID, Binding.UserID, step.AfterID, std::string())) continue;
    const int index = manager.IndexOfLine(step.NewLineID);
    if (index < 0) continue;
    editor.InsertLine(std::min(index, editor.LineCount()), step.Text);
    PublishKeepingLock(manager, step.NewLineID, index, step.Text);
    if (step.Release) manager.Unlock(step.NewLineID);
  }
  editor.Repaint();
  Binding.SetTracking(tracking);
}

int PublishHeldLines(TMerovixProxy& Binding) {
  TMessengingManager& manager = *Binding.Manager;
  TEditorInterface& editor = *Binding.Editor;
  int published = 0;
  const int count = std::min(manager.Count(), editor.LineCount());
  for (int i = 0; i < count; ++i) {
    const TMerovixLineLock* lock = manager.LockAt(i);
    if (!HeldBy(lock, Binding.UserID)) continue;
    const std::string text = editor.Line(i);
    if (text == manager.GetText(i)) continue;
    PublishKeepingLock(manager, lock->LineID, i, text);
    ++published;
  }
  return published;
}

bool HasUnpublishedTyping(TMerovixProxy& Binding) {
  TMessengingManager& manager = *Binding.Manager;
  TEditorInterface& editor = *Binding.Editor;
  const int count = std::min(manager.Count(), editor.LineCount());
  for (int i = 0; i < count; ++i)
    if (HeldBy(manager.LockAt(i), Binding.UserID) && editor.Line(i) != manager.GetText(i)) return true;
  return false;
}

}  // namespace merovix
