#include "collab/Proxy.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "collab/DeltaApply.h"
#include "core/Text.h"

namespace merovix {

namespace {

bool IsNavigationKey(int Key) { return Key >= vk::Prior && Key <= vk::Down; }

constexpr TShiftState kModifierKeys = ssShift | ssAlt | ssCtrl;

// Copying (Ctrl+C, Ctrl+Insert) and selecting everything change no text either.
bool ReadsOnly(int Key, TShiftState Shift) {
  return (Shift & kModifierKeys) == ssCtrl && (Key == vk::KeyC || Key == vk::Insert || Key == vk::KeyA);
}

bool OnlyBlanks(std::string_view Text) { return Text.find_first_not_of(" \t") == std::string_view::npos; }

// Switches edit tracking on when it goes, also when a load throws: the
// user's editing must never stop reaching the manager.
class TTrackingOnAfterwards {
 public:
  explicit TTrackingOnAfterwards(TMerovixProxy* Proxy) : proxy_(Proxy) {}
  ~TTrackingOnAfterwards() { proxy_->SetTracking(true); }
  TTrackingOnAfterwards(const TTrackingOnAfterwards&) = delete;
  TTrackingOnAfterwards& operator=(const TTrackingOnAfterwards&) = delete;

 private:
  TMerovixProxy* proxy_;
};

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

// memchr runs through a text many times faster than a loop over its bytes.
int CountLineFeeds(std::string_view Text) {
  constexpr int kEnough = 1 << 24;  // a hint: a larger document grows as it goes
  int count = 0;
  for (size_t at = 0; count < kEnough && at < Text.size(); ++count, ++at) {
    const void* found = std::memchr(Text.data() + at, '\n', Text.size() - at);
    if (!found) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - Text.data());
  }
  return count;
}

}  // namespace

TMerovixProxy::TMerovixProxy(TEditorInterface* Editor, TMessengingManager* Manager, void* PopupMenu,
                             TGutterGlyphs* Glyphs, const TGUID& UserID)
    : Editor(Editor), UserID(UserID), Manager(Manager), History(*Editor, *Manager, UserID) {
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
  Editor->OnRowHeld = [this](int Row) { return HeldBy(RowLock(*this->Manager, Row), this->UserID); };
  Editor->OnCanUndo = [this](bool Redo) { return Redo ? History.CanRedo() : History.CanUndo(); };
  Editor->OnBeforeCommandEdit = [this](int First, int Last) { History.BeforeRows(First, Last); };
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
  Editor->OnRowHeld = nullptr;
  Editor->OnCanUndo = nullptr;
  Editor->OnBeforeCommandEdit = nullptr;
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
  History.Observe();
  if (!CanTakeNewLine(*Manager, LineID)) return;
  SetTracking(false);
  const int oldRow = Editor->CaretRow();
  const TGUID keep = CaretLine();
  // The row goes where the manager puts the line: after its predecessor as
  // the manager held it before the insert, first when it held none.
  const int after = AfterID.IsNull() ? -1 : Manager->IndexOfLine(AfterID);
  Manager->ApplyInsert(LineID, OwnerID, AfterID, Text);
  const int position = std::clamp(after + 1, 0, Editor->LineCount());
  // The text reaches the editor when the line's author unlocks it.
  Editor->InsertLine(position, std::string());
  Editor->Repaint();
  RestoreCaret(keep, oldRow);
  SetTracking(true);
}

void TMerovixProxy::RemoteDelete(const TGUID& LineID) {
  History.Observe();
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
  History.Observe();
  const TMerovixLineLock* lock = Manager->FindLock(LineID);
  if (!lock) return;
  // The server may confirm a lock the user holds while the user is typing in
  // the line: its row shows that unpublished typing, which the unlock will
  // publish, so the row keeps it.
  const bool keepsRow = HeldBy(lock, UserID) && State == qlLocked && SameGUID(OwnerID, UserID);
  SetTracking(false);
  Manager->ApplyUpdate(LineID, OwnerID, State, Text, Note);
  const int position = Manager->IndexOfLine(LineID);
  if (!keepsRow && position >= 0 && position < Editor->LineCount()) Editor->SetLine(position, Text);
  Editor->Repaint();
  SetTracking(true);
}

void TMerovixProxy::ApplySnapshotLine(const TMXDelta& Delta) {
  const int countBefore = Manager->Count();
  Manager->ApplySnapshotLine(Delta.LineID, Delta.UserID, Delta.Index, Delta.NewType, Delta.Text, Delta.Note);
  if (editorBehind_) return;
  // The new line stands where the manager placed it: Index, clamped.
  const int position = std::clamp(Delta.Index, 0, countBefore);
  Editor->InsertLine(std::min(position, Editor->LineCount()), Delta.Text);
}

void TMerovixProxy::ScrollToIndex(int Index) { Editor->ScrollVertically(Index - Editor->VisibleRows() / 2); }

bool TMerovixProxy::AwaitingSnapshot() const { return Manager->Count() == 0 && !Tracking(); }

void TMerovixProxy::ApplyDelta(const TMXDelta& Delta) {
  History.Observe();
  if (!AdmitsDelta(*Manager, Delta)) return;
  // Only snapshot lines may run ahead of the editor.
  if (editorBehind_ && Delta.Kind != mxSnapshotLine) CatchUpEditor();
  // Emptied for a reload: the snapshot on its way holds every change made
  // before it, in place. A line inserted now could only go first, and the
  // snapshot would then find it held and leave it there.
  if (Delta.Kind != mxSnapshotLine && AwaitingSnapshot()) return;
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
  if (!HotTracking || editorBehind_) return;
  if (Delta.Kind != mxDelete) changed = Manager->IndexOfLine(Delta.LineID);
  if (changed >= 0) ScrollToIndex(changed);
}

void TMerovixProxy::LoadText(std::string_view Text) {
  History.Clear();
  TTrackingOnAfterwards tracking(this);
  ApplySnapshotLines(Text);
  CatchUpEditor();
}

void TMerovixProxy::LoadTextFront(std::string_view Text) {
  History.Clear();
  editorBehind_ = true;
  try {
    ApplySnapshotLines(Text);
  } catch (...) {
    SetTracking(true);
    throw;
  }
}

void TMerovixProxy::ApplySnapshotLines(std::string_view Text) {
  // One record a line: the line index is sized once instead of growing
  // (and rehashing every id) on the way.
  Manager->ReserveLines(Manager->Count() + CountLineFeeds(Text) + 1);
  try {
    TUpdateBracket bracket(Editor);
    TMXDelta delta;
    TMXDeltaReader reader;
    TTextLineReader lines(Text);
    std::string_view line;
    while (lines.Next(line)) {
      if (line.empty()) continue;  // decodes to no change at all
      reader.Decode(line, delta);
      ApplyDelta(delta);
    }
  } catch (...) {
    ShowManagerLines();
    throw;
  }
}

// A load that failed between a manager change and its editor change leaves
// a row too many or too few. The editor shows the manager's lines again;
// should even that fail, both are emptied, so that no row stands for a line
// it does not show.
void TMerovixProxy::ShowManagerLines() {
  editorBehind_ = false;
  SetTracking(false);
  try {
    TUpdateBracket bracket(Editor);
    Editor->ClearAll();
    for (int i = 0; i < Manager->Count(); ++i) Editor->InsertLine(i, Manager->GetText(i));
    return;
  } catch (...) {
    // Not even the lines the manager holds fit into the editor.
  }
  Manager->ClearLines();
  Editor->ClearAll();
}

void TMerovixProxy::CatchUpEditor() {
  if (editorBehind_) ShowManagerLines();
}

void TMerovixProxy::SpecialLineColors(int Row, TRowColors& Colors) {
  const TMerovixLineLock* lock = RowLock(*Manager, Row);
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
    if (!HeldBy(RowLock(*Manager, row), UserID)) return false;
  return true;
}

// The row an editing key would join to the caret's row when nothing is
// selected: Back at the row's start moves the row's text into the row above
// and deletes this row's line; Delete at its end pulls the next row in and
// deletes that row's line. With Ctrl, deleting a word may run on across the
// line break, so only blanks between the caret and the row's edge count as
// the edge. 0 when the key joins no rows.
int TMerovixProxy::JoinedRow(int Key, TShiftState Shift) {
  if ((Key != vk::Back && Key != vk::Delete) || Editor->HasSelection()) return 0;
  const int row = Editor->CaretRow();
  if (row < 1 || row > Editor->LineCount()) return 0;
  const std::string text = Editor->Line(row - 1);
  const size_t caret = static_cast<size_t>(std::clamp(Editor->CaretColumn() - 1, 0, static_cast<int>(text.size())));
  const bool word = (Shift & ssCtrl) != 0;
  const std::string_view view(text);
  if (Key == vk::Back) {
    const bool atStart = caret == 0 || (word && OnlyBlanks(view.substr(0, caret)));
    return atStart && row > 1 ? row - 1 : 0;
  }
  const bool atEnd = caret == text.size() || (word && OnlyBlanks(view.substr(caret)));
  return atEnd && row < Editor->LineCount() ? row + 1 : 0;
}

// A join deletes one of the two lines in every copy: both must be the user's.
bool TMerovixProxy::HoldsJoinedRow(int Key, TShiftState Shift) {
  const int row = JoinedRow(Key, Shift);
  return row == 0 || HeldBy(RowLock(*Manager, row), UserID);
}

bool TMerovixProxy::UndoKey(int Key, TShiftState Shift) {
  const TShiftState mods = Shift & (ssCtrl | ssShift | ssAlt);
  if (Key == 'Z' && mods == ssCtrl) {
    Undo();
    return true;
  }
  if ((Key == 'Y' && mods == ssCtrl) || (Key == 'Z' && mods == (ssCtrl | ssShift))) {
    Redo();
    return true;
  }
  return false;
}

bool TMerovixProxy::Undo() {
  const bool done = History.Undo();
  Editor->Repaint();
  return done;
}

bool TMerovixProxy::Redo() {
  const bool done = History.Redo();
  Editor->Repaint();
  return done;
}

void TMerovixProxy::KeyDown(int& Key, TShiftState Shift) {
  if (UndoKey(Key, Shift)) {
    Key = 0;  // the editor's own undo knows nothing of the others' changes
    return;
  }
  // Typing keys: characters, whose steps merge within a line.
  History.BeforeInput((Shift & (ssCtrl | ssAlt)) == 0 && Key >= ' ' && !IsNavigationKey(Key) && Key != vk::Delete &&
                      Key != vk::Insert);
  // A keyboard user must be able to leave, select and copy any line; the
  // navigation keys move and select with Ctrl and Alt too (by word, to the
  // document's ends, a block), on every line.
  if (IsNavigationKey(Key) || ReadsOnly(Key, Shift)) return;
  const TMerovixLineLock* lock = RowLock(*Manager, Editor->CaretRow());
  if (!(HeldBy(lock, UserID) && HoldsSelection() && HoldsJoinedRow(Key, Shift))) Key = 0;
}

void TMerovixProxy::KeyPress(int& Key) {
  History.BeforeInput(Key >= ' ');
  if (!HeldBy(RowLock(*Manager, Editor->CaretRow()), UserID) || !HoldsSelection()) Key = 0;
}

void TMerovixProxy::Click() {
  const TMerovixLineLock* lock = RowLock(*Manager, Editor->CaretRow());
  if (!lock || lock->LockType != qlAnnotated) return;
  const TPoint caret = Editor->CaretPixel();
  const TPoint window = Editor->WindowOrigin();
  Balloon.Text = SplitTextLines(lock->Note.Text());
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
  // A right press never locks: that button is the context menu's.
  for (int row = first; row <= last; ++row) ToggleLockAtRow(row, !(DownShift & ssRight));
  UpPoint = {-1, -1};
  Editor->CollapseSelection();
}

void TMerovixProxy::ToggleLockAtCaret() {
  const int row = Editor->CaretRow();
  if (row < 1 || row > Editor->LineCount()) return;
  ToggleLockAtRow(row, true);
}

void TMerovixProxy::ToggleLockAtRow(int Row, bool MayLock) {
  TMerovixLineLock* lock = RowLock(*Manager, Row);
  if (!lock) return;  // no line of the document there
  const TMerovixLockType state = lock->LockType;
  const bool own = SameGUID(lock->OwnerID, UserID);
  // The unlock's delta carries what the user typed.
  History.Observe();
  Manager->PutText(Row - 1, Editor->Line(Row - 1));
  const TGUID line = lock->LineID;
  if (state == qlNone && MayLock) {
    Manager->Lock(line, UserID);
  } else if (state == qlLocked && own) {
    Manager->Unlock(line);
    History.LineReleased(line);  // its history ends with it
  }
  Editor->RepaintRow(Row);
}

}  // namespace merovix
