// The binding over the real editor: gutter locking, the key filter against
// every way of changing text, the user's line edits reaching the manager,
// remote changes, row colours and gutter marks as rendered, the note balloon.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <functional>

#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::ManagerTexts;
using ui_test::Numbered;
using ui_test::PixelAt;
using ui_test::ServerCopy;
using ui_test::Settle;
using ui_test::UiPeer;

using Sci = QsciScintillaBase;

// ---- Gutter clicks -------------------------------------------------------

TEST(EditorGutter, ClickLocksAndASecondClickUnlocksWithTheTypedText) {
  ServerCopy server(Numbered(5));
  UiPeer peer;
  peer.Load(server.Snapshot());

  // ClickGutter counts rows from one while LockOf counts from zero, so a click on row 3 locks the
  // line at index 2.
  peer.ClickGutter(3);
  EXPECT_EQ(peer.LockOf(2).LockType, qlLocked);
  EXPECT_TRUE(SameGUID(peer.LockOf(2).OwnerID, peer.UserID));
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].NewType, qlLocked);
  EXPECT_EQ(peer.Editor->CaretRow(), 3);  // the click leaves the caret on the row, nothing selected
  EXPECT_TRUE(peer.Editor->SendScintilla(Sci::SCI_GETSELECTIONEMPTY));

  // Typing at the start of the held line changes nothing that is sent; the text goes out only with
  // the release.
  peer.Type("xy");
  peer.ClickGutter(3);
  EXPECT_EQ(peer.LockOf(2).LockType, qlNone);
  ASSERT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.Sent[1].NewType, qlNone);
  EXPECT_EQ(peer.Sent[1].Text, "xyline 2");
}

// None of these three mouse actions may send anything or lock any line.
TEST(EditorGutter, RightButtonAndClicksBelowTheLastLineLockNothing) {
  ServerCopy server(Numbered(3));
  UiPeer peer;
  peer.Load(server.Snapshot());
  // A right click on row 2's gutter.
  QTest::mouseClick(peer.Viewport(), Qt::RightButton, Qt::NoModifier, peer.GutterPoint(2));
  // Row 6 lies below the document's three lines.
  peer.ClickGutter(6);
  // A press in the text and a release in the gutter is no gutter click.
  QTest::mousePress(peer.Viewport(), Qt::LeftButton, Qt::NoModifier, peer.TextPoint(1, 3));
  QTest::mouseRelease(peer.Viewport(), Qt::LeftButton, Qt::NoModifier, peer.GutterPoint(1));
  EXPECT_TRUE(peer.Sent.empty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(peer.LockOf(i).LockType, qlNone) << i;
}

// Dragging in the gutter from row 2 to row 4 counts from one and locks indices 1 to 3, leaving the
// rest free.
TEST(EditorGutter, PressAndReleaseOnDifferentRowsToggleTheRange) {
  ServerCopy server(Numbered(6));
  UiPeer peer;
  peer.Load(server.Snapshot());
  QTest::mousePress(peer.Viewport(), Qt::LeftButton, Qt::NoModifier, peer.GutterPoint(2));
  QTest::mouseMove(peer.Viewport(), peer.GutterPoint(4));
  QTest::mouseRelease(peer.Viewport(), Qt::LeftButton, Qt::NoModifier, peer.GutterPoint(4));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(peer.LockOf(i).LockType, i >= 1 && i <= 3 ? qlLocked : qlNone) << i;
}

TEST(EditorMouse, PointerRowFollowsTheMouseAndTheRightButtonOpensTheBindingsMenu) {
  ServerCopy server(Numbered(5));
  UiPeer peer;
  QMenu menu;
  menu.addAction("Highlight Line");
  peer.Proxy.reset();  // a binding that gives the editor a context menu
  // The rebuilt proxy receives the same editor, manager and glyphs as before, plus the menu it
  // must open on a right button.
  peer.Proxy = std::make_unique<TMerovixProxy>(peer.Editor.get(), &peer.Manager, MenuHandle(&menu), peer.Glyphs.get(),
                                               peer.UserID);
  peer.Load(server.Snapshot());
  // TextPoint takes a row counted from one, matching the PointerRow checked below.
  const QPoint over = peer.TextPoint(4, 2);
  QMouseEvent move(QEvent::MouseMove, over, peer.Viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(peer.Viewport(), &move);
  EXPECT_EQ(peer.Proxy->PointerRow, 4);

  // A context-menu event over the text must open the binding's menu and not the editor's own.
  QContextMenuEvent event(QContextMenuEvent::Mouse, peer.TextPoint(4, 2), peer.Viewport()->mapToGlobal(peer.TextPoint(4, 2)));
  QApplication::sendEvent(peer.Viewport(), &event);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

// ---- The key filter against every way of changing text ------------------------

// Rows: 1 free, 2 locked by a partner, 3 highlighted, 4 annotated, 5 held by
// the user (locked by a gutter click).
struct GuardedDocument {
  // The partner that holds rows 2 to 4 on the server.
  TGUID Partner = NewGUID();
  ServerCopy Server{{"free text", "partner text", "highlighted text", "annotated text", "own text", "last"}};
  UiPeer Peer;
  GuardedDocument() {
    // Server rows count from zero, so index 1 is row 2, index 2 is row 3 and index 3 is row 4 of
    // the rows listed above.
    Server.SetState(1, qlLocked, Partner);
    Server.SetState(2, qlHighlighted, Partner);
    Server.SetState(3, qlAnnotated, Partner, "a note");
    Peer.Load(Server.Snapshot());
    // Row 5 is locked by the user's own gutter click; the lock it sends is cleared so each test
    // sees only what its own attempt sends.
    Peer.ClickGutter(5);
    Peer.Sent.clear();
  }
  // Caret at the row's third column, nothing selected.
  void CaretTo(int Row) {
    // Row counts from one while Scintilla lines count from zero, hence Row - 1; column 2 from zero
    // is the third column.
    const long position = Peer.Editor->SendScintilla(Sci::SCI_FINDCOLUMN, static_cast<unsigned long>(Row - 1), 2l);
    Peer.Editor->SendScintilla(Sci::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(position));
  }
  // Selects columns 1 to 5 of the row so the selection holds no line break and stays within the
  // one line.
  void SelectWithinRow(int Row) { Peer.Editor->setSelection(Row - 1, 1, Row - 1, 5); }
};

// Name labels failures; Run receives the document with the caret already placed and the row
// counted from one.
struct EditAttempt {
  const char* Name;
  std::function<void(GuardedDocument&, int Row)> Run;
};

const std::vector<EditAttempt>& EditAttempts() {
  // Built once and shared by both filter tests; attempts that ignore the row act wherever CaretTo
  // left the caret.
  static const std::vector<EditAttempt> attempts = {
      {"typing", [](GuardedDocument& d, int) { d.Peer.Type("zz"); }},
      {"Enter", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Return); }},
      {"Backspace", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Backspace); }},
      {"Delete", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Delete); }},
      {"Tab", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Tab); }},
      {"Ctrl+V", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_V, Qt::ControlModifier); }},
      {"Shift+Insert", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Insert, Qt::ShiftModifier); }},
      {"Ctrl+X on a selection",
       [](GuardedDocument& d, int row) {
         d.SelectWithinRow(row);
         d.Peer.Key(Qt::Key_X, Qt::ControlModifier);
       }},
      {"Shift+Delete on a selection",
       [](GuardedDocument& d, int row) {
         d.SelectWithinRow(row);
         d.Peer.Key(Qt::Key_Delete, Qt::ShiftModifier);
       }},
      {"typing over a selection",
       [](GuardedDocument& d, int row) {
         d.SelectWithinRow(row);
         d.Peer.Type("q");
       }},
      {"Ctrl+Shift+U on a selection",
       [](GuardedDocument& d, int row) {
         d.SelectWithinRow(row);
         d.Peer.Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
       }},
      {"line duplicate Ctrl+D", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_D, Qt::ControlModifier); }},
      {"line cut Ctrl+L", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_L, Qt::ControlModifier); }},
      {"line delete Ctrl+Shift+L",
       [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier); }},
      {"line transpose Ctrl+T", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_T, Qt::ControlModifier); }},
      {"Ctrl+Backspace", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Backspace, Qt::ControlModifier); }},
      {"Ctrl+Delete", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Delete, Qt::ControlModifier); }},
      {"Ctrl+Shift+Delete",
       [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier); }},
      {"undo Ctrl+Z and Alt+Backspace",
       [](GuardedDocument& d, int) {
         // Both undo keys are pressed in turn, so neither one may change a guarded line.
         d.Peer.Key(Qt::Key_Z, Qt::ControlModifier);
         d.Peer.Key(Qt::Key_Backspace, Qt::AltModifier);
       }},
      {"redo Ctrl+Y", [](GuardedDocument& d, int) { d.Peer.Key(Qt::Key_Y, Qt::ControlModifier); }},
      {"drop of text",
       [](GuardedDocument& d, int row) {
         // Enter, move and drop are sent in that order as a real drag would, with text that holds
         // a line break.
         QMimeData mime;
         mime.setText("dropped\ntext");
         const QPointF at = d.Peer.TextPoint(row, 3);
         QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(d.Peer.Viewport(), &enter);
         QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(d.Peer.Viewport(), &move);
         QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(d.Peer.Viewport(), &drop);
       }},
  };
  return attempts;
}

TEST(EditorKeyFilter, NothingChangesALineTheUserDoesNotHold) {
  ui_test::EnsureWidgetApp();
  // The clipboard holds two lines, so a paste that got through would add a line as well as
  // changing text.
  QApplication::clipboard()->setText("pasted\ntext");
  for (const EditAttempt& attempt : EditAttempts()) {
    // Rows 1 to 4 are the ones the user does not hold, the free row included.
    for (const int row : {1, 2, 3, 4}) {
      // A fresh document for each attempt and row, so a change made by one attempt cannot hide or
      // cause another's.
      GuardedDocument doc;
      const std::vector<std::string> before = doc.Peer.EditorLines();
      doc.CaretTo(row);
      attempt.Run(doc, row);
      Settle();
      EXPECT_EQ(doc.Peer.EditorLines(), before) << attempt.Name << " on row " << row;
      // The peer's manager must still match the server's copy, so no change reached the manager
      // either.
      EXPECT_EQ(ManagerTexts(doc.Peer.Manager), ManagerTexts(doc.Server.Manager)) << attempt.Name << " on row " << row;
      EXPECT_TRUE(doc.Peer.Sent.empty()) << attempt.Name << " on row " << row;
    }
  }
}

// The same attempts in the user's own line do change it: the filter, not a
// switched-off editor, is what keeps the other lines unchanged. Every change
// of the line structure reaches the manager.
TEST(EditorKeyFilter, TheUsersOwnLineCanBeEditedEveryWay) {
  ui_test::EnsureWidgetApp();
  QApplication::clipboard()->setText("pasted\ntext");
  for (const EditAttempt& attempt : EditAttempts()) {
    if (std::string(attempt.Name).rfind("undo", 0) == 0 || std::string(attempt.Name).rfind("redo", 0) == 0 ||
        std::string(attempt.Name) == "line transpose Ctrl+T" || std::string(attempt.Name) == "line cut Ctrl+L")
      continue;  // nothing to undo yet; transposing is no command any more, Ctrl+L locks and unlocks
    GuardedDocument doc;
    const std::vector<std::string> before = doc.Peer.EditorLines();
    // Row 5 is the row the user locked in the constructor.
    doc.CaretTo(5);
    attempt.Run(doc, 5);
    Settle();
    EXPECT_NE(doc.Peer.EditorLines(), before) << attempt.Name;
    // Equal counts show that every added or removed line reached the manager.
    EXPECT_EQ(doc.Peer.Manager.Count(), doc.Peer.Editor->LineCount()) << attempt.Name;
    // The four rows above the user's line stay as they were.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(doc.Peer.EditorLines()[i], before[i]) << attempt.Name;
  }
}

// A block copied from a rectangular selection would go into the caret's line
// and the lines below it; it is pasted as lines at the caret instead.
TEST(EditorKeyFilter, ARectangularBlockIsPastedAsLinesAtTheCaret) {
  GuardedDocument doc;
  // setMimeData takes ownership of the data, so it is not deleted here.
  auto* mime = new QMimeData;
  mime->setText("AB\nCD");
  // An empty payload is enough; the format's presence is what marks the block as rectangular.
  mime->setData("text/x-qscintilla-rectangular", QByteArray());
  QApplication::clipboard()->setMimeData(mime);
  // With the caret after "ow" in "own text", the block goes in as "AB", a line break and "CD",
  // splitting the line into "owAB" and "CDn text" and making seven lines.
  doc.CaretTo(5);
  doc.Peer.Key(Qt::Key_V, Qt::ControlModifier);
  const std::vector<std::string> lines = doc.Peer.EditorLines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], "owAB");
  EXPECT_EQ(lines[5], "CDn text");
  EXPECT_EQ(lines[6], "last");  // the free line below is untouched
  EXPECT_EQ(doc.Peer.Manager.Count(), 7);
}

TEST(EditorKeyFilter, TransposeIsNoCommandEvenInTheUsersLine) {
  GuardedDocument doc;
  doc.CaretTo(5);
  doc.Peer.Key(Qt::Key_T, Qt::ControlModifier);
  // Ctrl+T swaps nothing: the annotated row above and the user's row both stay in place.
  EXPECT_EQ(doc.Peer.EditorLines()[3], "annotated text");
  EXPECT_EQ(doc.Peer.EditorLines()[4], "own text");
}

TEST(EditorKeyFilter, KeysReachTheFilterInVirtualKeyNumbering) {
  GuardedDocument doc;
  std::vector<std::pair<int, TShiftState>> seen;
  std::vector<int> characters;
  // The editor's own handlers are kept and called from the wrappers, so the filter still runs.
  auto keyDown = doc.Peer.Editor->OnKeyDown;
  auto keyPress = doc.Peer.Editor->OnKeyPress;
  doc.Peer.Editor->OnKeyDown = [&](int& Key, TShiftState Shift) {
    // Codes 16, 17 and 18 are skipped, so each press is recorded once.
    if (Key != 16 && Key != 17 && Key != 18) seen.emplace_back(Key, Shift);  // not the modifier keys' own
    keyDown(Key, Shift);
  };
  doc.Peer.Editor->OnKeyPress = [&](int& Key) {
    characters.push_back(Key);
    keyPress(Key);
  };
  doc.CaretTo(5);
  doc.Peer.Key(Qt::Key_V, Qt::ControlModifier);
  doc.Peer.Key(Qt::Key_Insert, Qt::ShiftModifier);
  doc.Peer.Key(Qt::Key_Delete);
  doc.Peer.Key(Qt::Key_Return);
  doc.Peer.Type("a");
  // One entry per press: the code the filter sees and the shift state with it; the letters come as
  // their uppercase character codes.
  const std::vector<std::pair<int, TShiftState>> expected = {
      {'V', ssCtrl}, {45, ssShift}, {46, 0}, {13, 0}, {'A', 0}};
  EXPECT_EQ(seen, expected);
  // Only Enter and the typed letter reach OnKeyPress, and the letter comes in lowercase as typed.
  EXPECT_EQ(characters, (std::vector<int>{13, 'a'}));
}

TEST(EditorKeyFilter, MiddleButtonPasteIsAskedAsShiftInsertWhereItWouldGo) {
  GuardedDocument doc;
  std::vector<std::pair<int, int>> asked;  // key, caret row
  auto keyDown = doc.Peer.Editor->OnKeyDown;
  doc.Peer.Editor->OnKeyDown = [&](int& Key, TShiftState Shift) {
    // Records keys pressed with Shift alone, together with the caret row at that moment.
    if (Shift == ssShift) asked.emplace_back(Key, doc.Peer.Editor->CaretRow());
    keyDown(Key, Shift);
  };
  doc.CaretTo(5);
  const std::vector<std::string> before = doc.Peer.EditorLines();
  // A middle click over free row 1, while the caret sits in the user's row 5.
  QTest::mouseClick(doc.Peer.Viewport(), Qt::MiddleButton, Qt::NoModifier, doc.Peer.TextPoint(1, 2));
  // The paste is asked once, with the same code and state that Shift+Insert gave in the test
  // above, and with the caret already on row 1 where the text would go.
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{45, 1}}));
  EXPECT_EQ(doc.Peer.EditorLines(), before);
  EXPECT_EQ(doc.Peer.Editor->CaretRow(), 5);  // a refused paste leaves the caret alone
}

TEST(EditorKeyFilter, DraggingStartsOnlyFromTextTheUserMayCut) {
  GuardedDocument doc;
  // Row 1 is free, so pressing inside its selection clears the selection and no drag begins.
  doc.SelectWithinRow(1);
  QTest::mousePress(doc.Peer.Viewport(), Qt::LeftButton, Qt::NoModifier, doc.Peer.TextPoint(1, 3));
  EXPECT_TRUE(doc.Peer.Editor->SendScintilla(Sci::SCI_GETSELECTIONEMPTY));
  QTest::mouseRelease(doc.Peer.Viewport(), Qt::LeftButton, Qt::NoModifier, doc.Peer.TextPoint(1, 3));

  // Row 5 is the user's own, so the selection survives the press and a drag may start.
  doc.SelectWithinRow(5);
  QTest::mousePress(doc.Peer.Viewport(), Qt::LeftButton, Qt::NoModifier, doc.Peer.TextPoint(5, 3));
  EXPECT_FALSE(doc.Peer.Editor->SendScintilla(Sci::SCI_GETSELECTIONEMPTY));
  QTest::mouseRelease(doc.Peer.Viewport(), Qt::LeftButton, Qt::NoModifier, doc.Peer.TextPoint(5, 3));
}

TEST(EditorKeyFilter, AWordDeleteStaysWithinTheLine) {
  ServerCopy server({"first", "   second", "third"});
  UiPeer peer;
  peer.Load(server.Snapshot());
  // Both the first and second rows are locked, so a join between them is allowed.
  peer.ClickGutter(1);
  peer.ClickGutter(2);
  peer.Sent.clear();
  // Caret at zero-based row 1, column 3, just after the three leading blanks.
  peer.Editor->SendScintilla(Sci::SCI_SETEMPTYSELECTION,
                             static_cast<unsigned long>(peer.Editor->positionFromLineIndex(1, 3)));
  peer.Key(Qt::Key_Backspace, Qt::ControlModifier);  // only the blanks before the caret
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"first", "second", "third"}));
  // A change inside a held line sends nothing before the line is released.
  EXPECT_TRUE(peer.Sent.empty());
  peer.Key(Qt::Key_Backspace, Qt::ControlModifier);  // at the line's start: a join, as Backspace
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"firstsecond", "third"}));
  // Only the join, a change in the line structure, is sent, as the delete of the lower line.
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Kind, mxDelete);
  EXPECT_EQ(ManagerTexts(peer.Manager).size(), 2u);
}

// ---- Undo ----------------------------------------------------------------------

TEST(EditorUndo, TakesBackTheUsersTypingInAHeldLine) {
  ServerCopy server(Numbered(3));
  UiPeer peer;
  peer.Load(server.Snapshot());
  peer.ClickGutter(2);
  peer.Type("abc");
  ASSERT_EQ(peer.Editor->Line(1), "abcline 1");
  peer.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(peer.Editor->Line(1), "line 1");
}

// Undo takes back the user's own typing while the line is held, whatever a
// partner does elsewhere; a release ends the line's history.
TEST(EditorUndo, ReachesAHeldLineAcrossOthersChangesButNotAfterItsRelease) {
  const struct {
    const char* Name;
    std::function<void(UiPeer&)> Between;
    bool Undone;
  } cases[] = {
      {"nothing between", [](UiPeer&) {}, true},
      {"unlocked by a gutter click", [](UiPeer& p) { p.ClickGutter(2); }, false},
      {"a remote change elsewhere",
       [](UiPeer& p) {
         TMXDelta d;
         d.Kind = mxInsert;
         d.LineID = NewGUID();
         d.UserID = NewGUID();
         d.PrevLineID = p.IdAt(2);
         p.Proxy->ApplyDelta(d);
       },
       true},
  };
  for (const auto& c : cases) {
    ServerCopy server(Numbered(3));
    UiPeer peer;
    peer.Load(server.Snapshot());
    // Rows 1 and 2 are both locked; the second click leaves the caret on row 2, where "abc" goes.
    peer.ClickGutter(1);
    peer.ClickGutter(2);
    peer.Type("abc");
    c.Between(peer);
    const std::vector<std::string> before = peer.EditorLines();
    // The undo key is pressed on a line the user holds, so the filter lets it through.
    peer.Editor->SendScintilla(Sci::SCI_SETEMPTYSELECTION, 0ul);
    peer.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(peer.Editor->Line(1) == "line 1", c.Undone) << c.Name;
    if (!c.Undone) {
      // When the undo is refused, no line changes at all.
      EXPECT_EQ(peer.EditorLines(), before) << c.Name;
    }
  }
}

// ---- The user's line edits reach the manager ----------------------------------------

TEST(EditorLineEdits, EnterInAHeldLineIsOneInsertedLineAndBackspaceJoinsItAgain) {
  ServerCopy server(Numbered(4));
  UiPeer peer;
  peer.Load(server.Snapshot());
  peer.ClickGutter(2);
  peer.Sent.clear();
  peer.Editor->SendScintilla(Sci::SCI_SETEMPTYSELECTION,
                             static_cast<unsigned long>(peer.Editor->positionFromLineIndex(1, 4)));

  peer.Key(Qt::Key_Return);
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"line 0", "line", " 1", "line 2", "line 3"}));
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Kind, mxInsert);
  EXPECT_EQ(peer.Sent[0].PrevLineID, server.IdAt(1));  // the split line keeps its id on its first part
  ASSERT_EQ(peer.Manager.Count(), 5);
  // The new line sits at index 2 under the id the insert named, and stays locked like the line it
  // came from.
  EXPECT_EQ(peer.LockOf(2).LineID, peer.Sent[0].LineID);
  EXPECT_EQ(peer.LockOf(2).LockType, qlLocked);
  // CaretRow counts from one, so row 3 is the new line at index 2.
  EXPECT_EQ(peer.Editor->CaretRow(), 3);

  peer.Key(Qt::Key_Backspace);  // the caret stands at the new line's start
  EXPECT_EQ(peer.EditorLines(), Numbered(4));
  ASSERT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.Sent[1].Kind, mxDelete);
  // The delete names the id that the insert made, so the manager is back to its four lines.
  EXPECT_EQ(peer.Sent[1].LineID, peer.Sent[0].LineID);
  EXPECT_EQ(ManagerTexts(peer.Manager).size(), 4u);
}

TEST(EditorLineEdits, WholeLinesCutOrPastedKeepTheOtherLinesIdentity) {
  ServerCopy server(Numbered(4));
  UiPeer peer;
  peer.Load(server.Snapshot());
  peer.ClickGutter(2);
  peer.ClickGutter(3);
  peer.Sent.clear();
  peer.Editor->setSelection(1, 0, 2, 0);
  peer.Key(Qt::Key_X, Qt::ControlModifier);  // cuts "line 1" with its line break
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Kind, mxDelete);
  EXPECT_EQ(peer.Sent[0].LineID, server.IdAt(1));
  // The line below moved up with its own id, so the other lines keep who they are.
  EXPECT_EQ(peer.IdAt(1), server.IdAt(2));

  peer.Key(Qt::Key_V, Qt::ControlModifier);  // pasted back above the caret's line
  EXPECT_EQ(peer.EditorLines(), Numbered(4));
  ASSERT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.Sent[1].Kind, mxInsert);
  // After the paste the original third line is back at index 2 under its own id.
  EXPECT_EQ(peer.IdAt(2), server.IdAt(2));
  EXPECT_EQ(peer.Manager.Count(), 4);
}

TEST(EditorLineEdits, ProgramChangesReportNothing) {
  ServerCopy server(Numbered(3));
  UiPeer peer;
  peer.Load(server.Snapshot());
  int reports = 0;
  // Counts every row insertion and deletion the editor reports to its plugins.
  struct Counter : TEditorPlugin {
    int* Count;
    Counter(TEditorInterface* E, int* C) : TEditorPlugin(E), Count(C) {}
    void AfterRowsPainted(void*, const TRect&, int, int) override {}
    void RowsInserted(int, int) override { ++*Count; }
    void RowsDeleted(int, int) override { ++*Count; }
  } counter(peer.Editor.get(), &reports);

  // A remote insert after the first line.
  TMXDelta insert;
  insert.Kind = mxInsert;
  insert.LineID = NewGUID();
  insert.UserID = NewGUID();
  insert.PrevLineID = server.IdAt(0);
  peer.Proxy->ApplyDelta(insert);
  // A direct editor insert and delete cancel out.
  peer.Editor->InsertLine(0, "direct");
  peer.Editor->DeleteLine(0);
  // A remote delete of the third line brings the count back down.
  peer.Proxy->RemoteDelete(server.IdAt(2));
  Settle();
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(peer.Sent.empty());
  // One remote insert and one remote delete leave three lines, and the direct insert and delete
  // leave the editor matching the manager.
  EXPECT_EQ(peer.Manager.Count(), 3);
  EXPECT_EQ(peer.EditorLines(), ManagerTexts(peer.Manager));
}

// ---- Remote changes ----------------------------------------------------------------

TEST(EditorRemote, CaretStaysOnItsLineAndColumn) {
  ServerCopy server(Numbered(8));
  UiPeer peer;
  peer.Load(server.Snapshot());
  // Caret at zero-based row 4, column 3.
  peer.Editor->SendScintilla(Sci::SCI_SETEMPTYSELECTION,
                             static_cast<unsigned long>(peer.Editor->positionFromLineIndex(4, 3)));
  TMXDelta insert;
  insert.Kind = mxInsert;
  insert.LineID = NewGUID();
  insert.UserID = NewGUID();
  // An insert after index 1 lands above the caret, so the caret moves down one row and keeps its
  // column.
  insert.PrevLineID = server.IdAt(1);
  peer.Proxy->ApplyDelta(insert);
  int line = 0, index = 0;
  peer.Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 5);
  EXPECT_EQ(index, 3);

  TMXDelta remove;
  remove.Kind = mxDelete;
  // Deleting the first line moves the caret back up one row.
  remove.LineID = server.IdAt(0);
  peer.Proxy->ApplyDelta(remove);
  peer.Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(peer.EditorLines(), ManagerTexts(peer.Manager));
}

TEST(EditorRemote, CaretRowsOutsideTheDocumentAreClamped) {
  ServerCopy server(Numbered(6));
  UiPeer peer;
  peer.Load(server.Snapshot());
  // SetCaretRow counts from one and clamps to the document: -1 and 0 go to 1, 99 goes to 6 of the
  // six lines, 4 stays 4.
  for (const auto& [row, expected] : std::vector<std::pair<int, int>>{{-1, 1}, {0, 1}, {4, 4}, {99, 6}}) {
    peer.Editor->SetCaretRow(row);
    EXPECT_EQ(peer.Editor->CaretRow(), expected) << row;
  }
}

TEST(EditorRemote, HotTrackingScrollsTheChangedLineToTheMiddle) {
  ServerCopy server(Numbered(2000));
  UiPeer peer;
  peer.Load(server.Snapshot());
  // With hot tracking on, a remote change brings its line into view.
  peer.Proxy->HotTracking = true;
  TMXDelta change;
  change.Kind = mxChange;
  change.LineID = server.IdAt(1000);
  change.Text = "changed";
  peer.Proxy->ApplyDelta(change);
  // The changed line is centred: with 40 visible rows, for example, the top row becomes 1000 - 20
  // + 1 = 981.
  EXPECT_EQ(peer.Editor->TopRow(), 1000 - peer.Editor->VisibleRows() / 2 + 1);
  EXPECT_EQ(peer.Editor->Line(1000), "changed");
}

// No document the server sends is empty: a copy is empty only while its
// lines are on their way, and looking at it or typing there makes no line.
// The first line that arrives is the editor's row, and a line after it goes
// beside it.
TEST(EditorRemote, AnEmptyCopyGetsItsRowFromTheFirstLineThatArrives) {
  UiPeer peer;
  peer.Proxy->LoadText("");
  ASSERT_EQ(peer.Editor->LineCount(), 0);
  peer.Viewport()->grab();  // a paint asks the row's colours
  // Typing into the empty copy makes no line, sends nothing and leaves the manager empty.
  peer.Type("lost");
  EXPECT_EQ(peer.Manager.Count(), 0);
  EXPECT_EQ(peer.Editor->LineCount(), 0);
  EXPECT_TRUE(peer.Sent.empty());

  TMXDelta first;
  first.Kind = mxInsert;
  first.LineID = NewGUID();
  first.UserID = peer.UserID;  // the user's own, as the server put it back
  peer.Proxy->ApplyDelta(first);
  EXPECT_EQ(peer.Manager.Count(), 1);
  EXPECT_EQ(peer.Editor->LineCount(), 1);
  TMXDelta partners;
  partners.Kind = mxInsert;
  partners.LineID = NewGUID();
  // The partner's line goes after the first one, giving two rows.
  partners.PrevLineID = first.LineID;
  partners.UserID = NewGUID();
  peer.Proxy->ApplyDelta(partners);
  EXPECT_EQ(peer.Manager.Count(), 2);
  EXPECT_EQ(peer.Editor->LineCount(), 2);
  // Clicking the text of row 1 and typing puts the text in the empty first line and locks it for
  // the user.
  peer.ClickText(1);
  peer.Type("mine");
  // Both lines arrived with no text, so only the typed line has any.
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"mine", ""}));
  EXPECT_TRUE(SameGUID(peer.LockOf(0).OwnerID, peer.UserID));
}

TEST(EditorRemote, ALineBreakInsideALinesTextKeepsItOneLine) {
  ServerCopy server(Numbered(3));
  UiPeer peer;
  peer.Load(server.Snapshot());
  // Each of CR and LF inside the text becomes a space: "a\r\nb\nc" is shown as "a  b c", and the
  // line count stays three.
  peer.Proxy->RemoteUpdate(server.IdAt(1), NewGUID(), qlNone, "a\r\nb\nc", "");
  EXPECT_EQ(peer.Editor->LineCount(), 3);
  EXPECT_EQ(peer.Editor->Line(1), "a  b c");
  EXPECT_EQ(peer.Editor->Line(2), "line 2");
}

TEST(EditorRemote, SnapshotLoadsInOneStepWithEveryByte) {
  std::vector<std::string> lines = Numbered(2000);
  // The explicit length keeps the NUL byte and the bytes after it in the line.
  lines[7] = std::string("nul\0byte", 8);
  // Bytes that are not valid UTF-8 must still round-trip through the editor and the manager.
  lines[8] = "caf\xc3\xa9 \xff";
  lines[9] = "";
  ServerCopy server(lines);
  UiPeer peer;
  peer.Load(server.Snapshot());
  EXPECT_EQ(peer.EditorLines(), lines);
  EXPECT_EQ(ManagerTexts(peer.Manager), lines);
  // Loading a snapshot leaves no undo history, so an undo cannot take the loaded text away.
  EXPECT_FALSE(peer.Editor->isUndoAvailable());

  // Clearing empties the editor without marking it modified.
  peer.Editor->ClearAll();
  EXPECT_EQ(peer.Editor->LineCount(), 0);
  EXPECT_FALSE(peer.Editor->isModified());
}

// ---- Row colours and gutter marks as rendered ----------------------------------------

// Whether a 14 x 14 mark drawn at x = 14 of the row holds a pixel near Color.
bool MarkHolds(const QImage& Image, const UiPeer& Peer, int Row, QRgb Color) {
  const int h = Peer.Editor->RowHeight();
  // Rows count from one against TopRow, and the mark is centred in its row: with a row height of
  // 20, row 3 and top row 1, top = 2 * 20 + 3 = 43.
  const int top = (Row - Peer.Editor->TopRow()) * h + (h - 14) / 2;
  // The grabbed image is in device pixels, so logical coordinates are scaled by the ratio before
  // reading a pixel.
  const qreal ratio = Image.devicePixelRatio();
  for (int y = top; y < top + 14; ++y)
    for (int x = 14; x < 28; ++x) {
      const QRgb p = Image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
      // Each channel may differ by less than 12, which allows for antialiased edges of the mark.
      if (std::abs(qRed(p) - qRed(Color)) < 12 && std::abs(qGreen(p) - qGreen(Color)) < 12 &&
          std::abs(qBlue(p) - qBlue(Color)) < 12)
        return true;
    }
  return false;
}

TEST(EditorPainting, RowsAndMarksShowTheLockStates) {
  const TGUID partner = NewGUID();
  ServerCopy server({"free", "mine", "partner's", "highlighted", "annotated"});
  server.SetState(2, qlLocked, partner);
  server.SetState(3, qlHighlighted, partner);
  server.SetState(4, qlAnnotated, partner, "note");
  UiPeer peer;
  peer.Load(server.Snapshot());
  // The gutter click locks row 2 ("mine") for the user; rows 3 to 5 carry the partner's states set
  // above.
  peer.ClickGutter(2);
  Settle();

  const QRgb lockRed = qRgb(0xc0, 0x39, 0x2b), lockGreen = qRgb(0x2e, 0x8b, 0x3a), infoBlue = qRgb(0x1f, 0x6f, 0xd1),
             noteYellow = qRgb(0xff, 0xf6, 0xc2);
  const struct {
    int Row;
    QRgb Background;
    QRgb Mark;  // 0: no mark
  } rows[] = {
      {1, 0xFFFFFF, 0},           {2, 0xC0DCC0, lockGreen}, {3, 0xFFB7B7, lockRed},
      {4, 0xFFFFB3, infoBlue},    {5, 0xA6CAF0, noteYellow},
  };
  const QImage image = peer.Viewport()->grab().toImage();
  // Samples 10 pixels in from the right edge, away from the gutter and the text.
  const int right = peer.Viewport()->width() - 10;
  for (const auto& r : rows) {
    EXPECT_EQ(PixelAt(peer.Viewport(), {right, peer.RowMiddle(r.Row)}), r.Background) << "row " << r.Row;
    // Each row must show its own mark and none of the other three colours; a Mark of 0 matches no
    // colour, so that row must show none.
    for (const QRgb mark : {lockRed, lockGreen, infoBlue, noteYellow})
      EXPECT_EQ(MarkHolds(image, peer, r.Row, mark), mark == r.Mark) << "row " << r.Row << " colour " << std::hex << mark;
  }

  peer.ClickGutter(2);  // released again: plain row, no mark
  Settle();
  const QImage after = peer.Viewport()->grab().toImage();
  // Once released, row 2 has the plain background and no green mark.
  EXPECT_EQ(PixelAt(peer.Viewport(), {right, peer.RowMiddle(2)}), 0xFFFFFFu);
  EXPECT_FALSE(MarkHolds(after, peer, 2, lockGreen));
}

// ---- The note balloon ----------------------------------------------------------------

TEST(EditorBalloon, ClickInAnAnnotatedLineShowsItsNoteAndKeepsTheFocus) {
  ServerCopy server(Numbered(3));
  // Server index 1 is row 2 counted from one; its note has a CR LF line break.
  server.SetState(1, qlAnnotated, NewGUID(), "first\r\nsecond");
  UiPeer peer;
  peer.Load(server.Snapshot());
  // The editor must be the active window, or the focus check at the end could not hold.
  ASSERT_TRUE(QTest::qWaitForWindowActive(peer.Editor.get()));
  peer.Editor->setFocus();

  // Row 1 carries no note, so clicking there opens no balloon.
  peer.ClickText(1, 2);
  EXPECT_EQ(peer.Editor->LastBalloon(), nullptr);
  peer.ClickText(2, 2);
  TBalloon* balloon = peer.Editor->LastBalloon();
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->TitleLabel()->text(), "Note:");
  // The CR LF in the note is shown as a single line break.
  EXPECT_EQ(balloon->TextLabel()->text(), "first\nsecond");
  EXPECT_TRUE(balloon->TimerActive());
  Settle();
  // Showing the balloon leaves the keyboard focus in the editor.
  EXPECT_EQ(QApplication::focusWidget(), peer.Editor.get());
  // The balloon is closed here so that it does not outlive the test.
  balloon->close();
}

}  // namespace
}  // namespace merovix
