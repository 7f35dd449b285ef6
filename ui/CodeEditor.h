#pragma once
// The code editor of one open document: a QScintilla editor that implements
// the editor interface (TEditorInterface), so that a document binding
// (TMerovixProxy) and its gutter plug-in drive it unchanged.
//
// Use, one editor per document tab (the main window):
//   auto* editor = new TCodeEditor(&highlighters, tabPage);  // shared THighlighterSet
//   ChooseHighlighter(*editor, caption);
//   editor->ClearAll();
//   auto* binding = new TMerovixProxy(editor, manager, MenuHandle(popupMenu),
//                                     &gutterImages, userID);  // a TGutterImageList
//   binding->LoadText(body);
// Release the binding before the editor, and the editor with deleteLater():
// the editor lets pending events run after the user's line edits, and a
// handler run then may decide to close the tab while the editor is still
// inside its own input handler.
//
// What the editor guarantees its binding:
// - Every key reaches OnKeyDown (Windows virtual-key code and shift state:
//   Ctrl+V is 'V' = 86 with ssCtrl) before the editor acts on it, and every
//   character it types reaches OnKeyPress; a cancelled key or character does
//   nothing at all. Nothing bypasses that filter: paste, cut, undo, redo and
//   the editor's own line commands are keys and are filtered as such; the
//   middle button's paste is asked as Shift+Insert at the clicked place; a
//   drop as Ctrl+V at the drop place and, when it moves text out of this
//   editor, as Ctrl+X on the selection; a drag of a selection the filter
//   would not let the user cut does not start. Key bindings that change text
//   beyond the caret's line and the selection are removed (line transpose,
//   Alt+Backspace) or kept within the caret's line (Ctrl+Backspace and
//   Ctrl+Delete delete a word within the line and act as Backspace or Delete
//   at its start or end). A rectangular block is pasted or dropped as plain
//   lines at the caret. The context menu is the binding's, so it has no
//   paste.
// - Undo and redo reach only the user's own filtered edits: the program's
//   changes are not recorded, and the undo history is emptied whenever the
//   program changes the text and whenever a row is repainted for a change of
//   its lock (RepaintRow).
// - The plug-ins hear of the lines the user's editing inserted or deleted,
//   once the input event that made them is done, and never of the program's
//   changes (see TLineEditRecorder for which lines an edit stands for).
// - Each painted row asks OnSpecialLineColors for its background; after each
//   paint the plug-ins' painting hook gets a QPainter (as the opaque canvas)
//   on the text area, whose gutter is at least 30 pixels wide.
// - Assistive technology reads it through TEditorAccessible.
// - Program changes on large documents stay cheap: Scintilla reports only
//   the notifications sent before an insertion or deletion, which bypass
//   QScintilla's accessibility bookkeeping; a run of program changes between
//   BeginUpdate and EndUpdate (a snapshot being loaded) is gathered and put
//   into the editor in one step.
//
// The editor has no lines after ClearAll (it still shows one empty row); the
// first program insert or user edit gives it its first line, and so does the
// binding when it gives an empty document its first line for that row (its
// row colours then name a line's state).
#include <Qsci/qsciscintilla.h>

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "collab/EditorInterface.h"
#include "ui/Balloon.h"
#include "ui/LineEditRecorder.h"

namespace merovix {

class THighlighterSet;

// The editor interface's opaque handles as this toolkit's types: the canvas
// of the painting hook is a QPainter, a context menu is a QMenu.
inline QPainter* CanvasPainter(void* Canvas) { return static_cast<QPainter*>(Canvas); }
inline void* CanvasHandle(QPainter* Painter) { return Painter; }
inline QMenu* MenuOf(void* Menu) { return static_cast<QMenu*>(Menu); }
inline void* MenuHandle(QMenu* Menu) { return Menu; }

class TCodeEditor : public QsciScintilla, public TEditorInterface {
  Q_OBJECT

 public:
  // Width of the gutter column that holds the lock marks.
  static constexpr int kMarkMarginWidth = 30;

  // Highlighters: the shared lexers SetHighlighter picks from; not owned, may
  // be nullptr (then every document is plain text).
  explicit TCodeEditor(THighlighterSet* Highlighters = nullptr, QWidget* Parent = nullptr);
  ~TCodeEditor() override;

  // ---- TEditorInterface -------------------------------------------------
  int LineCount() const override;
  std::string Line(int Index) const override;
  void InsertLine(int Index, const std::string& Text) override;
  void DeleteLine(int Index) override;
  void SetLine(int Index, const std::string& Text) override;
  void ClearAll() override;
  void BeginUpdate() override;
  void EndUpdate() override;

  int CaretRow() const override;
  void SetCaretRow(int Row) override;
  TPoint CaretPixel() const override;
  TRowColumn PixelToRowColumn(int X, int Y) const override;
  void CollapseSelection() override;
  std::pair<int, int> SelectedRows() const override;
  int CaretColumn() const override;
  bool HasSelection() const override;

  void Repaint() override;
  void RepaintRow(int Row) override;
  int RowHeight() const override;
  int VisibleRows() const override;
  int TopRow() const override;
  void ScrollVertically(int Position) override;

  void SetContextMenu(void* Menu) override;
  void SetHighlighter(TEditorHighlighter Highlighter) override;

  TPoint WindowOrigin() const override;
  void ShowBalloon(const TBalloonNote& Note) override;
  void ProcessPendingEvents() override;

  // ---- Beyond the interface ----------------------------------------------
  TEditorHighlighter Highlighter() const { return highlighter_; }
  QMenu* ContextMenu() const { return contextMenu_; }
  // Width of the whole gutter (marks and line numbers): a press and a release
  // left of it make a gutter click.
  int GutterWidth() const;
  // The last note balloon shown, while it is open.
  TBalloon* LastBalloon() const { return lastBalloon_; }
  // The whole text as the editor holds it (lines joined with LF).
  std::string Text() const;

  // Offsets as assistive technology counts them (UTF-16 code units) against
  // the editor's byte positions. Scintilla keeps an index of its lines in
  // UTF-16 from the first conversion on, so each costs a lookup plus the
  // length of one line.
  int TextOffset(long Position) const;
  long TextPosition(int Offset) const;
  QString TextBetween(long Start, long End) const;

 protected:
  bool event(QEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  // Pasted and dropped text is always a run of lines at the caret: a block
  // copied from a rectangular selection would otherwise go into the lines
  // below the caret's, which the key filter never saw.
  QByteArray fromMimeData(const QMimeData* Source, bool& Rectangular) const override;

 private:
  class TInputScope;
  class TProgramChange;

  // Lines held back between BeginUpdate and EndUpdate.
  struct TStagedText {
    std::vector<std::string> Lines;
    int CaretRow = 1;
    int Scroll = -1;  // a scroll position asked for meanwhile
  };

  struct TSelection {
    bool Rectangular = false;
    long Anchor = 0;
    long Caret = 0;
    long AnchorVirtual = 0;
    long CaretVirtual = 0;
  };

  long Sci(unsigned Message, unsigned long WParam = 0, long LParam = 0) const;
  void ReplaceRange(long Start, long End, const std::string& Text);
  std::vector<std::string> AllLines() const;
  TStagedText& Staged();
  void CommitStaged();

  void BeginProgramChange();
  void EndProgramChange();
  void HandleModified(int Position, int Type, int Length);
  // Hands the recorded line edits to the plug-ins; then, when RunEvents and
  // a plug-in asked for it, lets pending events run.
  void ReportUserEdits(bool RunEvents);
  void DropUndoHistory();

  bool KeyPasses(int Key, TShiftState Shift);
  bool CharacterPasses(int Character);
  // Whether the key filter lets Key change the text at Position, asked with
  // the caret there and nothing selected; the selection is put back.
  bool EditAllowedAt(long Position, int Key, TShiftState Shift);
  bool DropAllowed(const QDropEvent& Event);
  TSelection SaveSelection() const;
  void RestoreSelection(const TSelection& Selection);
  bool InsideSelection(long Position) const;
  long PositionAt(QPoint Point) const;
  void PressAt(QMouseEvent* Event, TShiftState Extra);
  // Ctrl+Backspace (Back) and Ctrl+Delete within the caret's line.
  void DeleteWordWithinLine(bool Back);

  // Text and caret events for assistive technology, sent only while
  // accessibility is active; an insertion is announced once it is done.
  void AccessibleBeforeChange(int Type, long Position, long Length);
  void AccessibleAfterChange();
  void AccessibleUpdate();

  // The row of an empty editor becomes a line once the binding's colours say
  // that the document has a line there.
  void AdoptFirstRow();
  void PaintRowBackgrounds(int FirstRow, int LastRow);
  int MarkerForColor(TColor Color);
  void UpdateLineNumberWidth();
  void ApplyPlainStyle();

  THighlighterSet* highlighters_;
  TEditorHighlighter highlighter_ = hlNone;
  QPointer<QMenu> contextMenu_;
  TBalloonControl balloon_;
  QPointer<TBalloon> lastBalloon_;
  TLineEditRecorder recorder_;

  bool noLines_ = true;
  int programDepth_ = 0;
  int inputDepth_ = 0;
  int updateDepth_ = 0;
  std::optional<TStagedText> staged_;
  bool reporting_ = false;
  bool eventsWanted_ = false;
  bool reportScheduled_ = false;

  struct TPress {
    Qt::MouseButton Button = Qt::NoButton;
    bool InGutter = false;
  } press_;

  struct TAccessibleInsert {
    int Offset = 0;
    long Position = 0;
    long Length = 0;
  };
  std::optional<TAccessibleInsert> accessibleInsert_;
  int accessibleCursor_ = -1;

  std::vector<TColor> markerColors_;  // marker kFirstColorMarker + i paints colour i
  int lineNumberDigits_ = 0;
};

}  // namespace merovix
