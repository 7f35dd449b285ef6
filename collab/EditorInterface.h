#pragma once
// What a document's code editor must offer to its binding (TMerovixProxy)
// and to the binding's gutter plug-in (TMerovixPlugin). The widget adapter of
// the user interface implements it; TMemoryEditor implements it in memory for
// tests, benchmarks and fuzzing. Nothing here depends on a windowing library:
// menus, highlighters and paint canvases travel as opaque pointers.
//
// Rows count from 1 (row r shows the line at index r - 1); line indexes count
// from 0. Pixel positions are relative to the editor's top-left corner.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace merovix {

// A colour as 0xRRGGBB.
using TColor = uint32_t;
// "No colour of its own": the editor uses its default for that part.
inline constexpr TColor clDefault = 0xFF000000u;

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

struct TRowColumn {
  int Row = 0;     // from 1
  int Column = 0;  // from 1
};

// Modifier keys and mouse buttons held during an input event (a bit set).
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1u << 0;
inline constexpr TShiftState ssAlt = 1u << 1;
inline constexpr TShiftState ssCtrl = 1u << 2;
inline constexpr TShiftState ssLeft = 1u << 3;
inline constexpr TShiftState ssRight = 1u << 4;
inline constexpr TShiftState ssMiddle = 1u << 5;
inline constexpr TShiftState ssDouble = 1u << 6;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Key codes of the key-down notification (the Windows virtual-key numbering;
// the adapter translates its toolkit's keys into it). The navigation keys are
// the codes vkPrior to vkDown.
namespace vk {
inline constexpr int Back = 8;
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Escape = 27;
inline constexpr int Prior = 33;  // page up
inline constexpr int Next = 34;   // page down
inline constexpr int End = 35;
inline constexpr int Home = 36;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Insert = 45;
inline constexpr int Delete = 46;
// Letter keys carry the upper-case letter's character code.
inline constexpr int KeyA = 'A';
inline constexpr int KeyC = 'C';
}  // namespace vk

// The syntax highlighters the main window offers, plus plain text.
enum TEditorHighlighter {
  hlNone,
  hlCpp,
  hlHTML,
  hlINI,
  hlJavaScript,
  hlPascal,
  hlPerl,
  hlPHP,
  hlPython,
  hlSQL,
  hlCSS,
  hlVisualBasic,
  hlVBScript,
  hlXML,
};

// The colours a row is painted with. Special false: the editor's defaults.
// Special true: the colours given, clDefault standing for the default.
struct TRowColors {
  bool Special = false;
  TColor Foreground = clDefault;
  TColor Background = clDefault;
};

// What the binding needs to show a line's note in a balloon hint. The
// coordinates are screen pixels of the point the balloon's arrow aims at.
struct TBalloonNote {
  std::vector<std::string> Text;
  std::string Title;
  int Duration = 0;  // seconds until it closes; 0 keeps it until clicked
  int PixelCoordinateX = 0;
  int PixelCoordinateY = 0;
};

// The images of the gutter marks (an image list of equally tall images).
class TGutterGlyphs {
 public:
  virtual ~TGutterGlyphs() = default;
  virtual int Height() const = 0;
  // Draws image Index with its top-left corner at (X, Y) onto Canvas, the
  // canvas the editor handed to the painting hook.
  virtual void Draw(void* Canvas, int X, int Y, int Index, bool Enabled) = 0;
};

class TEditorInterface;

// A plug-in registered with one editor and called back by it.
class TEditorPlugin {
 public:
  explicit TEditorPlugin(TEditorInterface* Editor);
  TEditorPlugin(const TEditorPlugin&) = delete;
  TEditorPlugin& operator=(const TEditorPlugin&) = delete;
  virtual ~TEditorPlugin();

  TEditorInterface* Editor() const { return editor_; }

  // After each paint, with the rows painted (from 1).
  virtual void AfterRowsPainted(void* Canvas, const TRect& Clip, int FirstRow, int LastRow) = 0;
  // The user's editing inserted Count lines, the first at row FirstRow (from 1).
  virtual void RowsInserted(int FirstRow, int Count) = 0;
  // The user's editing deleted Count lines, the first at position
  // FirstPosition (from 0).
  virtual void RowsDeleted(int FirstPosition, int Count) = 0;

 private:
  friend class TEditorInterface;
  TEditorInterface* editor_;
};

using TGutterClickEvent = std::function<void(int Row)>;
using TSpecialLineColorsEvent = std::function<void(int Row, TRowColors& Colors)>;
// Setting Key to 0 cancels the key.
using TKeyDownEvent = std::function<void(int& Key, TShiftState Shift)>;
// Setting Key (a character code) to 0 cancels the character.
using TKeyPressEvent = std::function<void(int& Key)>;
using TNotifyEvent = std::function<void()>;
using TMouseEvent = std::function<void(TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TShiftState Shift, int X, int Y)>;

class TEditorInterface {
 public:
  TEditorInterface() = default;
  TEditorInterface(const TEditorInterface&) = delete;
  TEditorInterface& operator=(const TEditorInterface&) = delete;
  // Detaches plug-ins that are still registered; they must not outlive the
  // editor's use.
  virtual ~TEditorInterface();

  // ---- Text as a list of lines (indexes from 0) -----------------------
  virtual int LineCount() const = 0;
  virtual std::string Line(int Index) const = 0;
  // Index in [0, LineCount()]; the program's own insert: no plug-in call.
  virtual void InsertLine(int Index, const std::string& Text) = 0;
  // Index in [0, LineCount()); no plug-in call.
  virtual void DeleteLine(int Index) = 0;
  // Index in [0, LineCount()).
  virtual void SetLine(int Index, const std::string& Text) = 0;
  // Text, marks, undo history and the modified flag.
  virtual void ClearAll() = 0;
  // Brackets a run of program changes, so that an adapter may hold back
  // repainting; calls nest.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}

  // ---- Caret, selection, pixels ---------------------------------------
  virtual int CaretRow() const = 0;
  // Clamps Row into [1, max(1, LineCount())].
  virtual void SetCaretRow(int Row) = 0;
  // The caret's pixel position within the editor.
  virtual TPoint CaretPixel() const = 0;
  virtual TRowColumn PixelToRowColumn(int X, int Y) const = 0;
  int RowAtPixel(int X, int Y) const { return PixelToRowColumn(X, Y).Row; }
  // Moves the caret to the start of the selection and selects nothing.
  virtual void CollapseSelection() = 0;
  // The first and last rows the selection touches; both the caret row when
  // nothing is selected.
  virtual std::pair<int, int> SelectedRows() const = 0;
  // The caret's column (from 1) in bytes of its row's text: one past the
  // row's last byte when the caret stands at the row's end.
  virtual int CaretColumn() const = 0;
  // Whether anything is selected; an editing key then changes the selection
  // rather than the text beside the caret.
  virtual bool HasSelection() const = 0;

  // ---- Painting and scrolling -----------------------------------------
  virtual void Repaint() = 0;
  virtual void RepaintRow(int Row) = 0;
  virtual int RowHeight() const = 0;
  virtual int VisibleRows() const = 0;
  // The row shown at the top of the view (from 1).
  virtual int TopRow() const = 0;
  // The vertical scroll position: the index (from 0) of the line to show at
  // the top. Out-of-range positions are clamped.
  virtual void ScrollVertically(int Position) = 0;

  // ---- Attachments ------------------------------------------------------
  // Opaque menu of the user interface; nullptr for none.
  virtual void SetContextMenu(void* Menu) = 0;
  virtual void SetHighlighter(TEditorHighlighter Highlighter) = 0;

  // ---- Seams for the binding beyond the widget itself ----------------------
  // Left and top edges (screen pixels) of the window that holds the editor.
  virtual TPoint WindowOrigin() const = 0;
  // Shows a note balloon over the editor.
  virtual void ShowBalloon(const TBalloonNote& Note) = 0;
  // Lets pending window events run once.
  virtual void ProcessPendingEvents() = 0;

  // ---- Notifications, set by the binding; unset ones are skipped ---------
  TGutterClickEvent OnGutterClick;
  TSpecialLineColorsEvent OnSpecialLineColors;
  TKeyDownEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // Whether the user may change the row's text (the binding: the user holds
  // its line); asked by commands that change text away from the caret, such
  // as a replace. Unset: every row.
  std::function<bool(int Row)> OnRowHeld;
  // Whether undo (Redo false) or redo has something to do. Unset: the
  // editor's own history answers.
  std::function<bool(bool Redo)> OnCanUndo;
  // A command other than a key (a replace) is about to change the text of
  // rows First to Last, for the binding's undo history.
  std::function<void(int First, int Last)> OnBeforeCommandEdit;

  // ---- Plug-ins ------------------------------------------------------------
  const std::vector<TEditorPlugin*>& Plugins() const { return plugins_; }
  // For implementations: forward to every registered plug-in.
  void NotifyAfterRowsPainted(void* Canvas, const TRect& Clip, int FirstRow, int LastRow);
  void NotifyRowsInserted(int FirstRow, int Count);
  void NotifyRowsDeleted(int FirstPosition, int Count);
  // Asks OnSpecialLineColors for Row; the defaults when it is unset.
  TRowColors RowColors(int Row);

 protected:
  // For implementations: throws std::out_of_range(What) unless Index is in [0, Count).
  static void CheckLineIndex(int Index, int Count, const char* What);
  // For implementations: division rounding toward minus infinity, so that
  // pixels above or left of the view map to rows and columns before it.
  static int FloorDiv(int A, int B);
  // For implementations: a line's text kept one line, its line breaks made
  // blanks; a break inside it would split it in the editor and put every
  // later row out of step with the document.
  static std::string OneLine(std::string Text);

 private:
  friend class TEditorPlugin;
  std::vector<TEditorPlugin*> plugins_;
};

}  // namespace merovix
