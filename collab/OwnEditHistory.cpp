#include "collab/OwnEditHistory.h"

#include <algorithm>
#include <utility>

#include "collab/FreshLineID.h"
#include "collab/LineLock.h"

namespace merovix {

namespace {

// Steps kept at most; the oldest go first.
constexpr size_t kMostSteps = 1000;

}  // namespace

bool TOwnEditHistory::Aligned() const { return editor_.LineCount() == manager_.Count(); }

std::vector<TOwnEditHistory::TLineText> TOwnEditHistory::Rows(int First, int Last) const {
  std::vector<TLineText> rows;
  for (int i = std::max(First, 0); i <= Last && i < manager_.Count(); ++i) {
    TLineText line;
    manager_.LineIDAt(i, line.Line);
    line.Text = editor_.Line(i);
    line.Held = HeldBy(manager_.FindLock(line.Line), userID_);
    rows.push_back(std::move(line));
  }
  return rows;
}

void TOwnEditHistory::BeforeInput(bool Typing) {
  // A key changes the selection's rows; a line break or a join reaches one
  // row beyond them.
  const auto [first, last] = editor_.SelectedRows();
  Mark(first - 1, last + 1, Typing);
}

void TOwnEditHistory::BeforeRows(int First, int Last) { Mark(First, Last, false); }

void TOwnEditHistory::Mark(int First, int Last, bool Typing) {
  Observe();
  if (!Aligned()) return;
  const int count = manager_.Count();
  const int top = std::max(0, First - 1), bottom = std::min(count - 1, Last - 1);
  mark_.Active = true;
  mark_.Typing = Typing;
  mark_.AtTop = top == 0;
  mark_.AtBottom = bottom >= count - 1;
  mark_.Lines = Rows(top, bottom);
}

namespace {

// Whether Line stands in Other with the same text: a line the step leaves as
// it is, which need not be the user's.
template <typename TLine>
bool Unchanged(const TLine& Line, const std::vector<TLine>& Other) {
  return std::any_of(Other.begin(), Other.end(),
                     [&](const TLine& o) { return o.Line == Line.Line && o.Text == Line.Text; });
}

}  // namespace

void TOwnEditHistory::Observe() {
  if (!mark_.Active) return;
  const TMark mark = std::exchange(mark_, TMark{});
  if (!Aligned()) {
    Clear();
    return;
  }
  const int count = manager_.Count();
  int top = mark.AtTop ? 0 : -1, bottom = mark.AtBottom ? count - 1 : -1;
  for (auto it = mark.Lines.begin(); top < 0 && it != mark.Lines.end(); ++it) top = manager_.IndexOfLine(it->Line);
  for (auto it = mark.Lines.rbegin(); bottom < 0 && it != mark.Lines.rend(); ++it)
    bottom = manager_.IndexOfLine(it->Line);
  if (top < 0 || (bottom < 0 && count > 0)) {
    Clear();  // the run is gone: nothing to compare with
    return;
  }
  const std::vector<TLineText>& before = mark.Lines;
  const std::vector<TLineText> now = Rows(top, bottom);
  const auto same = [](const TLineText& a, const TLineText& b) { return a.Line == b.Line && a.Text == b.Text; };
  size_t prefix = 0;
  while (prefix < before.size() && prefix < now.size() && same(before[prefix], now[prefix])) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < now.size() - prefix &&
         same(before[before.size() - 1 - suffix], now[now.size() - 1 - suffix]))
    ++suffix;
  if (prefix + suffix == before.size() && prefix + suffix == now.size()) return;

  TStep step;
  step.Typing = mark.Typing;
  step.Before.assign(before.begin() + static_cast<long>(prefix), before.end() - static_cast<long>(suffix));
  step.After.assign(now.begin() + static_cast<long>(prefix), now.end() - static_cast<long>(suffix));
  const int runStart = top + static_cast<int>(prefix);
  if (runStart > 0) manager_.LineIDAt(runStart - 1, step.Above);
  // Only the user's own lines can be given back; a change to any other
  // line did not pass the key filter and is not the user's to undo.
  const auto heldIn = [](const std::vector<TLineText>& run, const std::vector<TLineText>& other) {
    return std::all_of(run.begin(), run.end(), [&](const TLineText& l) { return l.Held || Unchanged(l, other); });
  };
  if (!heldIn(step.Before, step.After) || !heldIn(step.After, step.Before)) {
    Clear();
    return;
  }
  Push(std::move(step));
}

void TOwnEditHistory::Push(TStep Step) {
  redo_.clear();
  if (Step.Typing && !undo_.empty()) {
    TStep& last = undo_.back();
    const bool oneLine = last.Before.size() == 1 && last.After.size() == 1 && Step.Before.size() == 1 &&
                         Step.After.size() == 1 && last.After[0].Line == Step.Before[0].Line &&
                         Step.Before[0].Line == Step.After[0].Line && last.After[0].Text == Step.Before[0].Text;
    if (last.Typing && oneLine) {
      last.After = std::move(Step.After);
      return;
    }
  }
  undo_.push_back(std::move(Step));
  if (undo_.size() > kMostSteps) undo_.erase(undo_.begin());
}

void TOwnEditHistory::LineReleased(const TGUID& Line) {
  const auto touches = [&](const TStep& step) {
    const auto is = [&](const TLineText& l) { return l.Line == Line; };
    return std::any_of(step.Before.begin(), step.Before.end(), is) ||
           std::any_of(step.After.begin(), step.After.end(), is);
  };
  std::erase_if(undo_, touches);
  std::erase_if(redo_, touches);
}

void TOwnEditHistory::Clear() {
  mark_ = TMark{};
  undo_.clear();
  redo_.clear();
}

bool TOwnEditHistory::CanUndo() {
  Observe();
  return !undo_.empty();
}

bool TOwnEditHistory::CanRedo() {
  Observe();
  return !redo_.empty();
}

int TOwnEditHistory::Locate(const TStep& Step, const std::vector<TLineText>& From,
                            const std::vector<TLineText>& To) const {
  if (!Aligned()) return -1;
  int at = 0;
  if (!From.empty()) {
    at = manager_.IndexOfLine(From.front().Line);
  } else if (!Step.Above.IsNull()) {
    const int above = manager_.IndexOfLine(Step.Above);
    at = above < 0 ? -1 : above + 1;
  }
  if (at < 0) return -1;
  for (size_t i = 0; i < From.size(); ++i) {
    const int index = at + static_cast<int>(i);
    TGUID id;
    if (!manager_.LineIDAt(index, id) || !(id == From[i].Line)) return -1;
    if (editor_.Line(index) != From[i].Text) return -1;
    if (!Unchanged(From[i], To) && !HeldBy(manager_.FindLock(id), userID_)) return -1;
  }
  return at;
}

void TOwnEditHistory::Renamed(const TGUID& Old, const TGUID& New) {
  for (std::vector<TStep>* steps : {&undo_, &redo_}) {
    for (TStep& step : *steps) {
      if (step.Above == Old) step.Above = New;
      for (std::vector<TLineText>* run : {&step.Before, &step.After})
        for (TLineText& line : *run)
          if (line.Line == Old) line.Line = New;
    }
  }
}

void TOwnEditHistory::Apply(TStep& Step, bool Undoing, int At) {
  std::vector<TLineText>& from = Undoing ? Step.After : Step.Before;
  std::vector<TLineText>& to = Undoing ? Step.Before : Step.After;
  const auto in = [](const std::vector<TLineText>& run, const TGUID& id) {
    return std::any_of(run.begin(), run.end(), [&](const TLineText& l) { return l.Line == id; });
  };
  int k = At;
  size_t i = 0, j = 0;
  while (i < from.size() || j < to.size()) {
    if (i < from.size() && j < to.size() && from[i].Line == to[j].Line) {
      if (editor_.Line(k) != to[j].Text) editor_.SetLine(k, to[j].Text);
      ++i, ++j, ++k;
    } else if (i < from.size() && !in(to, from[i].Line)) {
      // Announced as the user's own delete of a line the user holds.
      manager_.DeleteLineAt(k);
      editor_.DeleteLine(k);
      ++i;
    } else if (j < to.size()) {
      // A new line of the user's, empty for the others until it is
      // released, as a line the user's typing inserts.
      TGUID above;
      if (k > 0) manager_.LineIDAt(k - 1, above);
      const TGUID fresh = FreshLineID();
      manager_.InsertLine(fresh, userID_, above, std::string());
      editor_.InsertLine(k, to[j].Text);
      const TGUID old = to[j].Line;
      to[j].Line = fresh;
      Renamed(old, fresh);
      ++j, ++k;
    } else {
      ++i;  // lines only ever leave a run in order; nothing else is left
    }
  }
  editor_.SetCaretRow(At + 1);
}

bool TOwnEditHistory::Undo() {
  Observe();
  if (undo_.empty()) return false;
  TStep step = std::move(undo_.back());
  undo_.pop_back();
  const int at = Locate(step, step.After, step.Before);
  if (at < 0) {
    // The run changed in a way this step does not know: what is older
    // cannot be reached in order either.
    undo_.clear();
    return false;
  }
  Apply(step, true, at);
  redo_.push_back(std::move(step));
  return true;
}

bool TOwnEditHistory::Redo() {
  Observe();
  if (redo_.empty()) return false;
  TStep step = std::move(redo_.back());
  redo_.pop_back();
  const int at = Locate(step, step.Before, step.After);
  if (at < 0) {
    redo_.clear();
    return false;
  }
  Apply(step, false, at);
  undo_.push_back(std::move(step));
  return true;
}

}  // namespace merovix
