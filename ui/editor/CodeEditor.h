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
// - Undo and redo are the binding's (its key filter takes Ctrl+Z, Ctrl+Y and
//   Ctrl+Shift+Z and keeps the user's own history by line). The widget's own
//   history, used only without a binding, reaches only the user's filtered
//   edits: the program's changes are not recorded, and it is emptied
//   whenever the program changes the text and whenever a row is repainted
//   for a change of its lock (RepaintRow).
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
#include <string>
#include <string_view>
#include <vector>

#include "collab/EditorInterface.h"
#include "ui/Balloon.h"
#include "ui/editor/AccessibleEvents.h"
#include "ui/editor/BindingFilter.h"
#include "ui/editor/DisplayEncoding.h"
#include "ui/editor/DropFilter.h"
#include "ui/editor/EditTracker.h"
#include "ui/editor/EditorMenu.h"
#include "ui/editor/Gutter.h"
#include "ui/editor/KeyInput.h"
#include "ui/editor/MouseInput.h"
#include "ui/editor/RowPainter.h"
#include "ui/editor/ScintillaCalls.h"
#include "ui/editor/SearchBars.h"
#include "ui/editor/StagedText.h"

namespace merovix {

class THighlighterSet;

// The editor interface's opaque handles as this toolkit's types: the canvas
// of the painting hook is a QPainter, a context menu is a QMenu.
inline QPainter* CanvasPainter(void* Canvas) { return static_cast<QPainter*>(Canvas); }
inline void* CanvasHandle(QPainter* Painter) { return Painter; }
inline QMenu* MenuOf(void* Menu) { return static_cast<QMenu*>(Menu); }
inline void* MenuHandle(QMenu* Menu) { return Menu; }

// The parts of the editor, each a small component around the widget:
//   TSciDocument, TSciView  typed calls into Scintilla (ScintillaCalls.h)
//   TStagedText             lines held back between BeginUpdate and EndUpdate
//   TEditTracker            program changes against the user's line edits
//   TAccessibleEvents       text and caret events for assistive technology
//   TGutter                 the lock marks' column and the line numbers
//   TRowPainter             row backgrounds and the plug-ins' painting hook
//   TBindingFilter          the binding's key filter, asked for every change
//   TKeyInput, TMouseInput, TDropFilter, TEditorMenu   the user's input
//   TSearchBars             the find bar and the go-to-line bar
class TCodeEditor : public QsciScintilla, public TEditorInterface {
  Q_OBJECT

 public:
  // Width of the gutter column that holds the lock marks.
  static constexpr int kMarkMarginWidth = TGutter::kMarkColumnWidth;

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
  void BeginUpdate() override { staged_.BeginUpdate(); }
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
  int RowHeight() const override { return view_.LineHeight(); }
  int VisibleRows() const override { return view_.LinesOnScreen(); }
  int TopRow() const override { return view_.FirstVisibleLine() + 1; }
  void ScrollVertically(int Position) override;

  void SetContextMenu(void* Menu) override { menu_.SetMenu(MenuOf(Menu)); }
  void SetHighlighter(TEditorHighlighter Highlighter) override;

  TPoint WindowOrigin() const override;
  void ShowBalloon(const TBalloonNote& Note) override;
  void ProcessPendingEvents() override { edits_.ProcessPendingEvents(staged_.Holding()); }

  // ---- Beyond the interface ----------------------------------------------
  TEditorHighlighter Highlighter() const { return highlighter_; }
  QMenu* ContextMenu() const { return menu_.Menu(); }
  // Width of the whole gutter (marks and line numbers): a press and a release
  // left of it make a gutter click.
  int GutterWidth() const { return gutter_.Width(); }
  // The last note balloon shown, while it is open.
  TBalloon* LastBalloon() const { return lastBalloon_; }
  // The whole text as the editor holds it (lines joined with LF).
  std::string Text() const;
  // Find and replace (Ctrl+F, Ctrl+H, F3) and go to line (Ctrl+G).
  TSearchBars& SearchBars() { return bars_; }
  // Whether the editor's undo, redo and paste have something to act on.
  bool CanUndo() const { return document_.CanUndo(); }
  bool CanRedo() const { return document_.CanRedo(); }
  bool CanPaste() const { return document_.CanPaste(); }
  // The encoding the document's bytes are shown in (UTF-8 at first). Lines
  // go in and come out as the document's bytes; only the display is
  // converted. Setting another shows the lines anew.
  TTextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TTextEncoding Encoding);

 protected:
  // Input events of the widget and its text area go to the input parts first.
  bool event(QEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  // Pasted and dropped text is always a run of lines at the caret: a block
  // copied from a rectangular selection would otherwise go into the lines
  // below the caret's, which the key filter never saw.
  QByteArray fromMimeData(const QMimeData* Source, bool& Rectangular) const override;

 private:
  bool PaintEvent(QEvent& Event);
  // The lines held back in an update, the editor's own from its first change on.
  std::vector<std::string>& HeldLines();
  void HoldFromHere();
  // A line's text as the widget holds it: in the display encoding, its
  // line breaks blanked (OneLine).
  std::string DisplayLine(std::string_view Text) const;
  void CommitStaged();
  // The row of an empty editor becomes a line once the binding's colours say
  // that the document has a line there.
  void AdoptFirstRow(const TRowColors& Colors);
  void ApplyPlainStyle();

  THighlighterSet* highlighters_;
  TEditorHighlighter highlighter_ = hlNone;
  TTextEncoding encoding_ = TTextEncoding::Utf8;
  TSciDocument document_;
  TSciView view_;
  bool noLines_ = true;
  TStagedText staged_;
  TAccessibleEvents accessible_;
  TEditTracker edits_;
  TGutter gutter_;
  TRowPainter painter_;
  TBindingFilter filter_;
  TEditorMenu menu_;
  TKeyInput keys_;
  TMouseInput mouse_;
  TDropFilter drops_;
  TSearchBars bars_;
  TBalloonControl balloon_;
  QPointer<TBalloon> lastBalloon_;
};

}  // namespace merovix
