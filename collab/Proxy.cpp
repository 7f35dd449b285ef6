#include "collab/Proxy.h"

#include <algorithm>
#include <utility>

#include "core/Text.h"

namespace merovix {

namespace {

bool IsNavigationKey(int Key) { return Key >= vk::Prior && Key <= vk::Down; }

bool HeldBy(const TMerovixLineLock* Lock, const TGUID& UserID) {
  return Lock && Lock->LockType == qlLocked && SameGUID(Lock->OwnerID, UserID);
}

// Keeps the editor's repainting held back for a run of program changes,
// also when a change throws.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(TEditorInterface* Editor) : editor_(Editor) { editor_->BeginUpdate(); }
  ~TUpdateBracket() { editor_->EndUpdate(); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  TEditorInterface* editor_;
};

}  // namespace

TMerovixProxy::TMerovixProxy(TEditorInterface* Editor, TMessengingManager* Manager, void* PopupMenu,
                             TGutterGlyphs* Glyphs, const TGUID& UserID)
    : Editor(Editor), UserID(UserID), Manager(Manager) {
  Plugin = std::make_unique<TMerovixPlugin>(Editor);
  Plugin->Manager = Manager;
  Plugin->Glyphs = Glyphs;
  Plugin->Tracking = false;

  Editor->OnGutterClick = [this](int Row) { GutterClick(Row); };
  Editor->OnSpecialLineColors = [this](int Row, TRowColors& Colors) { SpecialLineColors(Row, Colors); };
  Editor->OnKeyDown = [this](int& Key, TShiftState Shift) { KeyDown(Key, Shift); };
  Editor->OnKeyPress = [this](int& Key) { KeyPress(Key); };
  Editor->OnClick = [this] { Click(); };
  Editor->OnMouseDown = [this](TMouseButton B, TShiftState S, int X, int Y) { MouseDown(B, S, X, Y); };
  Editor->OnMouseUp = [this](TMouseButton B, TShiftState S, int X, int Y) { MouseUp(B, S, X, Y); };
  Editor->OnMouseMove = [this](TShiftState S, int X, int Y) { MouseMove(S, X, Y); };
  Editor->SetContextMenu(PopupMenu);
}

TMerovixProxy::~TMerovixProxy() {
  // The editor may outlive the binding by a moment; it must not call into
  // a released one.
  Editor->OnGutterClick = nullptr;
  Editor->OnSpecialLineColors = nullptr;
  Editor->OnKeyDown = nullptr;
  Editor->OnKeyPress = nullptr;
  Editor->OnClick = nullptr;
  Editor->OnMouseDown = nullptr;
  Editor->OnMouseUp = nullptr;
  Editor->OnMouseMove = nullptr;
}

void TMerovixProxy::SetTracking(bool On) { Plugin->Tracking = On; }

bool TMerovixProxy::Tracking() const { return Plugin->Tracking; }

TGUID TMerovixProxy::CaretLine() {
  TGUID line;
  Manager->LineIDAt(Editor->CaretRow() - 1, line);
  return line;
}

// The caret goes back to its own line wherever that now stands; when its
// line went away it keeps its row, now showing the line that followed.
void TMerovixProxy::RestoreCaret(const TGUID& Line, int OldRow) {
  const int index = Line.IsNull() ? -1 : Manager->IndexOfLine(Line);
  Editor->SetCaretRow(index >= 0 ? index + 1 : OldRow);
}

void TMerovixProxy::RemoteInsert(const TGUID& LineID, const TGUID& OwnerID, const TGUID& AfterID,
                                 const std::string& Text) {
  SetTracking(false);
  const int oldRow = Editor->CaretRow();
  const TGUID keep = CaretLine();
  Manager->ApplyInsert(LineID, OwnerID, AfterID, Text);
  const int position = std::clamp(Manager->IndexOfLine(AfterID) + 1, 0, Editor->LineCount());
  // The text reaches the editor when the line's author unlocks it.
  Editor->InsertLine(position, std::string());
  Editor->Repaint();
  RestoreCaret(keep, oldRow);
  SetTracking(true);
}

void TMerovixProxy::RemoteDelete(const TGUID& LineID) {
  const int position = Manager->IndexOfLine(LineID);
  if (position < 0) return;
  SetTracking(false);
  const int oldRow = Editor->CaretRow();
  const TGUID keep = CaretLine();
  Manager->ApplyDelete(LineID);
  if (position < Editor->LineCount()) Editor->DeleteLine(position);
  Editor->Repaint();
  RestoreCaret(keep, oldRow);
  SetTracking(true);
}

void TMerovixProxy::RemoteUpdate(const TGUID& LineID, const TGUID& OwnerID, TMerovixLockType State,
                                 const std::string& Text, const std::string& Note) {
  if (!Manager->FindLock(LineID)) return;
  SetTracking(false);
  Manager->ApplyUpdate(LineID, OwnerID, State, Text, Note);
  const int position = Manager->IndexOfLine(LineID);
  if (position >= 0 && position < Editor->LineCount()) Editor->SetLine(position, Text);
  Editor->Repaint();
  SetTracking(true);
}

void TMerovixProxy::ApplySnapshotLine(const TMXDelta& Delta) {
  const bool held = Manager->FindLock(Delta.LineID) != nullptr;
  const int countBefore = Manager->Count();
  Manager->ApplySnapshotLine(Delta.LineID, Delta.UserID, Delta.Index, Delta.NewType, Delta.Text, Delta.Note);
  // A record for a line already held rewrites it; the editor must not gain
  // a line the manager did not.
  if (held) {
    const int position = Manager->IndexOfLine(Delta.LineID);
    if (position >= 0 && position < Editor->LineCount()) Editor->SetLine(position, Delta.Text);
    return;
  }
  // A new line stands where the manager placed it: Index, clamped.
  const int position = std::clamp(Delta.Index, 0, countBefore);
  Editor->InsertLine(std::min(position, Editor->LineCount()), Delta.Text);
}

void TMerovixProxy::ScrollToIndex(int Index) { Editor->ScrollVertically(Index - Editor->VisibleRows() / 2); }

void TMerovixProxy::ApplyDelta(const TMXDelta& Delta) {
  int changed = -1;  // where the changed line stands (or stood) afterwards
  switch (Delta.Kind) {
    case mxInsert:
      RemoteInsert(Delta.LineID, Delta.UserID, Delta.PrevLineID, Delta.Text);
      break;
    case mxSnapshotLine:
      ApplySnapshotLine(Delta);
      break;
    case mxDelete:
      // A deleted line is followed to where it stood.
      if (HotTracking) changed = Manager->IndexOfLine(Delta.LineID);
      RemoteDelete(Delta.LineID);
      break;
    case mxChange:
      RemoteUpdate(Delta.LineID, Delta.UserID, Delta.NewType, Delta.Text, Delta.Note);
      break;
    default:
      return;
  }
  if (!HotTracking) return;
  if (Delta.Kind != mxDelete) changed = Manager->IndexOfLine(Delta.LineID);
  if (changed >= 0) ScrollToIndex(changed);
}

void TMerovixProxy::LoadText(std::string_view Text) {
  {
    TUpdateBracket bracket(Editor);
    TMXDelta delta;
    TTextLineReader lines(Text);
    std::string_view line;
    while (lines.Next(line)) {
      if (line.empty()) continue;  // decodes to no change at all
      delta.Reset();
      delta.Decode(line);
      ApplyDelta(delta);
    }
  }
  SetTracking(true);
}

void TMerovixProxy::SpecialLineColors(int Row, TRowColors& Colors) {
  const TMerovixLineLock* lock = RowLock(*Manager, Row, Tracking());
  if (!lock) {
    Colors.Special = true;  // with the editor's own colours
    return;
  }
  switch (lock->LockType) {
    case qlNone:
      Colors.Special = false;
      return;
    case qlHighlighted:
      Colors.Background = clHighlightedLine;
      break;
    case qlLocked:
      Colors.Background = SameGUID(lock->OwnerID, UserID) ? clOwnLockedLine : clOtherLockedLine;
      break;
    case qlAnnotated:
      Colors.Background = clAnnotatedLine;
      break;
  }
  Colors.Special = true;
}

// An editing key changes the whole selection, not only the caret's line:
// every row it touches must be the user's, or a partner's locked line could
// be overwritten or deleted from a line the user holds.
bool TMerovixProxy::HoldsSelection() {
  const auto [first, last] = Editor->SelectedRows();
  for (int row = first; row <= last; ++row)
    if (!HeldBy(RowLock(*Manager, row, Tracking()), UserID)) return false;
  return true;
}

void TMerovixProxy::KeyDown(int& Key, TShiftState) {
  const TMerovixLineLock* lock = RowLock(*Manager, Editor->CaretRow(), Tracking());
  const TMerovixLockType state = lock ? lock->LockType : qlNone;
  bool passes = false;
  switch (state) {
    case qlNone:
      passes = IsNavigationKey(Key);
      break;
    case qlLocked:
      passes = IsNavigationKey(Key) || (HeldBy(lock, UserID) && HoldsSelection());
      break;
    case qlHighlighted:
    case qlAnnotated:
      passes = false;
      break;
  }
  if (!passes) Key = 0;
}

void TMerovixProxy::KeyPress(int& Key) {
  if (!HeldBy(RowLock(*Manager, Editor->CaretRow(), Tracking()), UserID) || !HoldsSelection()) Key = 0;
}

void TMerovixProxy::Click() {
  const TMerovixLineLock* lock = RowLock(*Manager, Editor->CaretRow(), Tracking());
  if (!lock || lock->LockType != qlAnnotated) return;
  const TPoint caret = Editor->CaretPixel();
  const TPoint window = Editor->WindowOrigin();
  Balloon.Text = SplitTextLines(lock->Note);
  Balloon.PixelCoordinateX = caret.X + window.X;
  Balloon.PixelCoordinateY = caret.Y + window.Y + 50;
  Balloon.Duration = kNoteBalloonSeconds;
  Balloon.Title = kNoteBalloonTitle;
  Editor->ShowBalloon(Balloon);
}

void TMerovixProxy::MouseDown(TMouseButton, TShiftState Shift, int X, int Y) {
  DownPoint = {X, Y};
  DownShift = Shift;
}

void TMerovixProxy::MouseUp(TMouseButton, TShiftState, int X, int Y) { UpPoint = {X, Y}; }

void TMerovixProxy::MouseMove(TShiftState, int X, int Y) { PointerRow = Editor->RowAtPixel(X, Y); }

void TMerovixProxy::GutterClick(int Row) {
  int first = Row, last = Row;
  if (UpPoint.Y > -1) {
    first = Editor->RowAtPixel(DownPoint.X, DownPoint.Y);
    last = Editor->RowAtPixel(UpPoint.X, UpPoint.Y);
    if (last < first) std::swap(first, last);
  }
  first = std::max(first, 1);
  last = std::min(last, Editor->LineCount());
  for (int row = first; row <= last; ++row) {
    TMerovixLineLock* lock = RowLock(*Manager, row, Tracking());
    if (!lock) continue;  // no line of the document there
    const TMerovixLockType state = lock->LockType;
    const bool own = SameGUID(lock->OwnerID, UserID);
    // The unlock's delta carries what the user typed.
    Manager->PutText(row - 1, Editor->Line(row - 1));
    if (state == qlNone && !(DownShift & ssRight))
      Manager->Lock(lock->LineID, UserID);
    else if (state == qlLocked && own)
      Manager->Unlock(lock->LineID);
    Editor->RepaintRow(row);
  }
  UpPoint = {-1, -1};
  Editor->CollapseSelection();
}

}  // namespace merovix
