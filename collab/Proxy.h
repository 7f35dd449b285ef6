#pragma once
// The binding of one open document to its editor: it keeps the editor and
// the document's messaging manager in step, applies the deltas of the other
// peers, colours rows by lock state, lets the user type only in lines the
// user holds locked, locks and unlocks lines on gutter clicks and shows a
// line's note in a balloon.
//
// Editor row r shows the manager's line at index r - 1.
#include <memory>
#include <string>
#include <string_view>

#include "collab/Delta.h"
#include "collab/EditorInterface.h"
#include "collab/MessagingManager.h"
#include "collab/OwnEditHistory.h"
#include "collab/Plugin.h"

namespace merovix {

// Row backgrounds by lock state.
inline constexpr TColor clHighlightedLine = 0xFFFFB3;
inline constexpr TColor clOwnLockedLine = 0xC0DCC0;
inline constexpr TColor clOtherLockedLine = 0xFFB7B7;
inline constexpr TColor clAnnotatedLine = 0xA6CAF0;

inline constexpr char kNoteBalloonTitle[] = "Note:";
inline constexpr int kNoteBalloonSeconds = 3;

class TMerovixProxy {
 public:
  // Takes over the editor's eight notifications and gives it PopupMenu as
  // context menu. Edit tracking starts off: the creator loads the document
  // (LoadText), which switches it on. Editor and Manager are not owned and
  // must outlive the binding.
  TMerovixProxy(TEditorInterface* Editor, TMessengingManager* Manager, void* PopupMenu, TGutterGlyphs* Glyphs,
                const TGUID& UserID);
  TMerovixProxy(const TMerovixProxy&) = delete;
  TMerovixProxy& operator=(const TMerovixProxy&) = delete;
  // Releases the plug-in and detaches from the editor's notifications.
  virtual ~TMerovixProxy();

  std::unique_ptr<TMerovixPlugin> Plugin;  // owned
  TEditorInterface* Editor;                // not owned
  TGUID UserID;                            // the local user (the manager's UserID)
  TPoint UpPoint{-1, -1};                  // last release; (-1, -1) after each gutter click
  TPoint DownPoint;                        // last press
  TMessengingManager* Manager;             // not owned
  int PointerRow = 0;                      // the row last seen under the mouse
  void* TabSheet = nullptr;                // the document's tab page; opaque, not owned
  TBalloonNote Balloon;                    // the settings of the last note shown
  bool HotTracking = false;                // scroll to each applied remote change
  TShiftState DownShift = 0;               // modifiers and buttons at the last press
  // The user's own edits, for undo (Ctrl+Z) and redo (Ctrl+Y, Ctrl+Shift+Z).
  TOwnEditHistory History;

  // Switches the plug-in's edit tracking.
  void SetTracking(bool On);
  bool Tracking() const;

  // Received changes; each runs with edit tracking off and switches it on
  // afterwards. Ids the manager does not hold change nothing (an insert
  // after an unknown line goes first, in the editor as in the manager); an
  // insert of the null id or of a line already held changes nothing. The
  // caret stays on its line. An update that keeps a line the user holds
  // locked by the user (the server confirming the user's own lock) changes
  // the manager's line only: the row keeps what the user typed since.
  virtual void RemoteInsert(const TGUID& LineID, const TGUID& OwnerID, const TGUID& AfterID,
                            const std::string& Text);
  virtual void RemoteDelete(const TGUID& LineID);
  virtual void RemoteUpdate(const TGUID& LineID, const TGUID& OwnerID, TMerovixLockType State,
                            const std::string& Text, const std::string& Note);
  // Dispatches one received delta by kind; then, with HotTracking, scrolls
  // the changed line into the middle of the view. A record that brings a
  // line the document cannot take (AdmitsDelta) changes nothing; so does
  // every record but a snapshot line while the binding awaits a snapshot.
  void ApplyDelta(const TMXDelta& Delta);
  // Emptied and with edit tracking off, as a reload leaves it until the
  // document's snapshot arrives (no document the server sends is empty).
  bool AwaitingSnapshot() const;
  // Applies a snapshot text: one encoded delta per line (CR LF, CR or LF);
  // then switches edit tracking on. A line that does not decode throws
  // EBase64Error; the lines before it stay loaded. Whatever fails, the
  // exception reaches the caller with edit tracking on and the editor
  // showing exactly the manager's lines (both emptied when even that fails).
  void LoadText(std::string_view Text);
  // The front of a snapshot text that is still arriving, ending just after
  // a line break: its lines go into the manager as LoadText applies them,
  // and into the editor in one step once LoadText applied the rest, since
  // the editor takes a whole text far faster than many pieces. Edit
  // tracking stays off until then. On failure as LoadText.
  void LoadTextFront(std::string_view Text);
  // A load whose rest never comes through LoadText (it could not be read):
  // the editor shows the lines the manager got from the front.
  void CatchUpEditor();

  // The editor's notifications (assigned at creation; callable directly).
  // The key filter lets the user change only lines the user holds locked,
  // and join only two such lines; moving, selecting and copying work on
  // every line.
  void GutterClick(int Row);
  void SpecialLineColors(int Row, TRowColors& Colors);
  void KeyDown(int& Key, TShiftState Shift);
  void KeyPress(int& Key);
  void Click();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseMove(TShiftState Shift, int X, int Y);

  // The keyboard's gutter click: locks the caret's line for the user when it
  // is free, unlocks it when the user holds it, leaves every other state as
  // it is; the same rules and deltas as a click in that row's gutter. The
  // selection stays as it is.
  void ToggleLockAtCaret();

  // Undo and redo of the user's own edits in lines the user holds (the
  // keys run them); false when there was nothing that could be done.
  bool Undo();
  bool Redo();

 private:
  // One row of a gutter click: the manager takes the row's text, then a
  // free line is locked (unless MayLock is false) and a line the user holds
  // is unlocked. Rows without a line of the document are skipped.
  void ToggleLockAtRow(int Row, bool MayLock);
  // Puts an editor line for the manager's line just placed by a snapshot record.
  void ApplySnapshotLine(const TMXDelta& Delta);
  // The caret's line, to put the caret back on after a remote change.
  TGUID CaretLine();
  void RestoreCaret(const TGUID& Line, int OldRow);
  void ScrollToIndex(int Index);
  bool HoldsSelection();
  int JoinedRow(int Key, TShiftState Shift);
  bool HoldsJoinedRow(int Key, TShiftState Shift);
  void ShowManagerLines();
  void ApplySnapshotLines(std::string_view Text);
  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z run here, never as the editor's own.
  bool UndoKey(int Key, TShiftState Shift);

  // The manager holds snapshot lines the editor does not show yet.
  bool editorBehind_ = false;
};

}  // namespace merovix
