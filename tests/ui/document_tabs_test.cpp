// Document tabs of the main window: opening from a body, the commands of the
// "Document" menu, hot tracking per tab, the highlighter submenu and the
// editors' menu with its line commands.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "main_window_support.h"
#include "ui/editor/CodeEditor.h"
#include "ui/dialogs/AddNoteForm.h"
#include "wire/PresenceNotices.h"
#include "wire/WireFields.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts joined with a listing of two documents, unit1.PAS and index.html; tab 0 is the
// "Shared" page, so document tabs begin at index 1.
class DocumentTabsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    JoinListing({{unit, "unit1.PAS"}, {page, "index.html"}});
    // Called only to take what the join sent, so later expectations see only the lines each test
    // causes.
    Sent();
  }
  // The server sends a body; the window opens (or refreshes) its tab.
  void Body(const TGUID& document, const std::vector<std::string>& lines) {
    // Wraps the lines as a snapshot in a data line for this session and document, then feeds it in
    // as if it came from the server.
    Say(DataLine(session, document, Snapshot(lines)));
  }
  // Null once the document's tab is closed or the session is disconnected, as the tests below rely
  // on.
  TMerovixProxy* Binding(const TGUID& document) { return window->Proxies().FindByDocument(document); }
  QString TabText(int index) { return Pages()->tabText(index); }

  // Fresh ids for each test; only these two are in the listing, so a body with any other id is one
  // the window never listed.
  TGUID unit = NewGUID(), page = NewGUID();
};

TEST_F(DocumentTabsTest, ABodyOpensATabNamedByItsRecordOrItsId) {
  Body(unit, {"program P;", "begin", "end."});
  ASSERT_EQ(Pages()->count(), 2);
  EXPECT_EQ(TabText(1).toStdString(), "unit1.PAS");
  // The newly opened tab becomes the current one.
  EXPECT_EQ(Pages()->currentIndex(), 1);
  TCodeEditor* editor = window->EditorOf(unit);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Text(), "program P;\nbegin\nend.");
  // The Pascal highlighter follows from the listed name unit1.PAS; the unlisted document below,
  // named only by its id, gets none.
  EXPECT_EQ(editor->Highlighter(), hlPascal);
  EXPECT_EQ(editor->accessibleName().toStdString(), "unit1.PAS") << "each editor is named by its document";
  EXPECT_EQ(window->CurrentProxy(), Binding(unit));
  EXPECT_TRUE(Binding(unit)->Tracking());
  EXPECT_EQ(Binding(unit)->Manager->UserID, user);
  EXPECT_TRUE(Find<QMenu>("Document1")->menuAction()->isVisible());
  // Panel 2 reports the hot-track state of the active tab, which is off for a newly opened
  // document.
  EXPECT_EQ(Panel(2).toStdString(), "HotTrack OFF");

  // A body of a document this window never listed.
  const TGUID stranger = NewGUID();
  Body(stranger, {"x"});
  ASSERT_EQ(Pages()->count(), 3);
  EXPECT_EQ(TabText(2).toStdString(), GUIDToString(stranger));
  EXPECT_EQ(window->EditorOf(stranger)->Highlighter(), hlNone);

  // The "Shared" page hides the "Document" menu; a document tab shows it.
  Pages()->setCurrentIndex(0);
  // With the "Shared" page current there is no current proxy, and the "Document" menu is hidden.
  EXPECT_FALSE(Find<QMenu>("Document1")->menuAction()->isVisible());
  EXPECT_EQ(window->CurrentProxy(), nullptr);
  Pages()->setCurrentIndex(1);
  EXPECT_TRUE(Find<QMenu>("Document1")->menuAction()->isVisible());
  EXPECT_EQ(window->CurrentProxy(), Binding(unit));
  // No message box was raised by any of these steps.
  EXPECT_THAT(watcher.Messages, IsEmpty());
}

TEST_F(DocumentTabsTest, CommitRefreshAndCloseActOnTheCurrentDocument) {
  Body(unit, {"a", "b"});
  Sent();
  // The current document is unit, so the commit names unit and this session.
  window->CommitDocument1Click();
  EXPECT_THAT(Sent(), ElementsAre(SyncCommitLine(unit, session)));

  window->RefreshDocument1Click();
  // Refresh empties the editor and the manager and stops tracking until the server answers with a
  // new body.
  EXPECT_EQ(window->EditorOf(unit)->LineCount(), 0) << "empty until the body arrives";
  EXPECT_EQ(Binding(unit)->Manager->Count(), 0);
  EXPECT_FALSE(Binding(unit)->Tracking());
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentRefreshLine(group, unit, session)));
  // A body for a document that already has a tab fills that tab again instead of opening another
  // one.
  Body(unit, {"a", "b2", "c"});
  EXPECT_EQ(Pages()->count(), 2) << "no second tab";
  EXPECT_EQ(window->EditorOf(unit)->Text(), "a\nb2\nc");
  EXPECT_TRUE(Binding(unit)->Tracking()) << "typing reaches the manager again";
  Sent();

  window->CloseDocument1Click();
  EXPECT_THAT(Sent(), ElementsAre(SyncDisconnectLine(unit, session)));
  EXPECT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Binding(unit), nullptr);
  EXPECT_EQ(window->CurrentProxy(), nullptr);
  // With no current document all three commands must send nothing; Sent() is checked once for all
  // of them.
  window->CommitDocument1Click();
  window->RefreshDocument1Click();
  window->CloseDocument1Click();
  EXPECT_THAT(Sent(), IsEmpty()) << "without a current document the commands do nothing";
}

// The page body arrives last, so its tab, index 2, is current when hot tracking is switched on,
// and only its proxy changes.
TEST_F(DocumentTabsTest, HotTrackingIsPerDocumentAndPanelTwoFollowsTheActiveTab) {
  Body(unit, {"a"});
  Body(page, {"<p>"});
  window->HotTracking1Click();
  EXPECT_EQ(Panel(2).toStdString(), "HotTrack ON");
  EXPECT_TRUE(Binding(page)->HotTracking);
  EXPECT_FALSE(Binding(unit)->HotTracking);
  Pages()->setCurrentIndex(1);
  EXPECT_EQ(Panel(2).toStdString(), "HotTrack OFF");
  Pages()->setCurrentIndex(2);
  EXPECT_EQ(Panel(2).toStdString(), "HotTrack ON");
  // Opening the popup sets the check mark of HotTracking1 from the current proxy, which is page,
  // tracking on.
  window->PopupMenu1Popup();
  EXPECT_TRUE(Action("HotTracking1")->isChecked());
}

TEST_F(DocumentTabsTest, TheHighlighterSubmenuSetsTheCurrentEditorsHighlighter) {
  Body(unit, {"a"});
  Body(page, {"<p>"});
  QMenu* submenu = Find<QMenu>("Hightlighter1");
  std::vector<std::string> captions;
  for (QAction* item : submenu->actions()) captions.push_back(item->text().toStdString());
  // The captions are in alphabetical order, so index 7 below is "Python".
  EXPECT_THAT(captions, ElementsAre("C++", "HTML", "INI Files", "JavaScript", "Pascal", "Perl", "PHP", "Python",
                                    "SQL", "StyleSheets (CSS)", "VB", "VBScript", "XML"));
  EXPECT_EQ(submenu->title().toStdString(), "&Highlighter");
  submenu->actions().at(7)->trigger();  // Python
  // Only the current editor (page, index 2) changes; unit keeps the Pascal highlighter it got from
  // its name.
  EXPECT_EQ(window->EditorOf(page)->Highlighter(), hlPython);
  EXPECT_EQ(window->EditorOf(unit)->Highlighter(), hlPascal);
}

// PointerRow counts from 1, while LineIDAt and ApplyUpdate take a 0-based index: row 1 is index 0,
// "free".
TEST_F(DocumentTabsTest, ThePopupShowsTheLineCommandsThatFitTheLineUnderThePointer) {
  Body(unit, {"free", "highlighted", "mine", "theirs", "noted"});
  TMerovixProxy* binding = Binding(unit);
  TMessengingManager& manager = *binding->Manager;
  // Maps a 0-based index to the id of the line there.
  auto id = [&](int index) {
    TGUID line;
    manager.LineIDAt(index, line);
    return line;
  };
  // Index 1 is row 2, highlighted by the user; row 3 is the user's lock, row 4 a lock held by a
  // new id, row 5 the user's note.
  manager.ApplyUpdate(id(1), user, qlHighlighted, "highlighted", "");
  manager.ApplyUpdate(id(2), user, qlLocked, "mine", "");
  manager.ApplyUpdate(id(3), NewGUID(), qlLocked, "theirs", "");
  manager.ApplyUpdate(id(4), user, qlAnnotated, "noted", "a note");

  struct Case {
    int row;
    std::vector<std::string> shown;
  };
  // Row 1 is free, so it offers highlight and note; the user's highlight or note offers only its
  // removal; any lock, the user's own included, and rows 0 and 6, which have no line, offer none
  // of the four.
  const std::vector<Case> cases = {
      {1, {"HIghlightLine1", "AddaNote1"}},
      {2, {"RemoveHighlight1"}},
      {3, {}},
      {4, {}},
      {5, {"RemoveNote1"}},
      {6, {}},  // below the last line
      {0, {}},
  };
  for (const Case& c : cases) {
    binding->PointerRow = c.row;
    window->PopupMenu1Popup();
    std::vector<std::string> shown;
    for (const char* name : {"HIghlightLine1", "RemoveHighlight1", "AddaNote1", "RemoveNote1"})
      if (Action(name)->isVisible()) shown.push_back(name);
    EXPECT_EQ(shown, c.shown) << "row " << c.row;
    // The document commands stay visible on every row, whatever the line's state.
    for (const char* always : {"CommitDocument2", "RefreshDocument2", "HotTracking1", "CloseDocument1"})
      EXPECT_TRUE(Action(always)->isVisible()) << always;
  }

  // Over the "Shared" page only the document commands are left, and do nothing.
  binding->PointerRow = 1;
  // Over the "Shared" page there is no current proxy, so the row set on the binding is not used.
  Pages()->setCurrentIndex(0);
  window->PopupMenu1Popup();
  EXPECT_FALSE(Action("HIghlightLine1")->isVisible());
  EXPECT_EQ(window->CurrentProxy(), nullptr);
}

// The Menu key (or Shift+F10) opens the menu for the caret's line, whatever
// row the mouse last crossed; a right click keeps the row under the pointer.
TEST_F(DocumentTabsTest, TheMenuFromTheKeyboardIsForTheCaretsLine) {
  // Row 2, index 1, is locked by another user, so only row 1 offers HIghlightLine1.
  Body(unit, {"free", "theirs"});
  TMerovixProxy* binding = Binding(unit);
  TGUID theirs;
  binding->Manager->LineIDAt(1, theirs);
  binding->Manager->ApplyUpdate(theirs, NewGUID(), qlLocked, "theirs", "");
  auto* editor = dynamic_cast<TCodeEditor*>(binding->Editor);
  ASSERT_NE(editor, nullptr);
  editor->SetCaretRow(1);
  // Sends a context-menu event with the given reason, then reports whether the menu showed with
  // the highlight command offered; it hides the menu afterwards so each call starts with it
  // closed.
  auto openMenu = [&](QContextMenuEvent::Reason reason) {
    QContextMenuEvent event(reason, QPoint(5, 5), editor->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor, &event);
    const bool shown = editor->ContextMenu()->isVisible();
    const bool highlight = Action("HIghlightLine1")->isVisible();
    editor->ContextMenu()->hide();
    return shown && highlight;
  };

  binding->PointerRow = 2;
  // A mouse-reason event keeps the row the pointer last crossed, row 2, so highlight is not
  // offered.
  EXPECT_FALSE(openMenu(QContextMenuEvent::Mouse));
  EXPECT_EQ(binding->PointerRow, 2);

  // A keyboard-reason event moves PointerRow to the caret's row, 1, which is free.
  EXPECT_TRUE(openMenu(QContextMenuEvent::Keyboard));
  EXPECT_EQ(binding->PointerRow, 1);

  editor->SetCaretRow(2);
  // Caret on row 2, the other user's lock: the keyboard menu now follows the caret there, so
  // highlight is not offered.
  EXPECT_FALSE(openMenu(QContextMenuEvent::Keyboard));
  EXPECT_EQ(binding->PointerRow, 2);

  // Shift+F10 opens it as the Menu key does.
  editor->SetCaretRow(1);
  QTest::keyClick(editor, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(editor->ContextMenu()->isVisible());
  EXPECT_TRUE(Action("HIghlightLine1")->isVisible());
  EXPECT_EQ(binding->PointerRow, 1);
  editor->ContextMenu()->hide();
}

// PointerRow 2 is index 1, "two", which is what LockAt(1) reads.
TEST_F(DocumentTabsTest, LineCommandsChangeThePointersLineAndTellThePeers) {
  Body(unit, {"one", "two"});
  TMerovixProxy* binding = Binding(unit);
  TMessengingManager& manager = *binding->Manager;
  Sent();

  binding->PointerRow = 2;
  window->HighlightLine1Click();
  EXPECT_EQ(manager.LockAt(1)->LockType, qlHighlighted);
  std::vector<std::string> lines = Sent();
  ASSERT_EQ(lines.size(), 1u);
  // Each line command sends exactly one delta, and it carries the new lock type.
  EXPECT_EQ(SentDelta(lines[0]).NewType, qlHighlighted);
  window->RemoveHighlight1Click();
  EXPECT_EQ(manager.LockAt(1)->LockType, qlNone);
  EXPECT_EQ(Sent().size(), 1u);

  // A note: asked with the note dialog, attached as it came back.
  std::string typed;
  // Answers the note dialog: an empty text clicks Button2, anything else is typed in and confirmed
  // with Button1.
  auto answerNote = [&](QWidget& modal) {
    if (auto* form = qobject_cast<TAddNoteForm*>(&modal)) {
      form->Notes->setPlainText(QString::fromStdString(typed));
      if (typed.empty())
        form->Button2->click();
      else
        form->Button1->click();
    }
  };
  watcher.AnswerOther = answerNote;
  typed = "";
  window->AddaNOte1Click();
  // Three spaces are confirmed, not cancelled, yet the expectation below shows that a blank note
  // attaches nothing and sends nothing.
  typed = "   ";
  window->AddaNOte1Click();
  EXPECT_EQ(manager.LockAt(1)->LockType, qlNone) << "a cancelled or blank note attaches nothing";
  EXPECT_THAT(Sent(), IsEmpty());
  typed = " check this ";
  window->AddaNOte1Click();
  EXPECT_EQ(manager.LockAt(1)->LockType, qlAnnotated);
  // A note that is not blank is stored as typed, its leading and trailing spaces included.
  EXPECT_EQ(manager.LockAt(1)->Note, " check this ");
  EXPECT_EQ(Sent().size(), 1u);
  window->RemoveNote1Click();
  EXPECT_EQ(manager.LockAt(1)->LockType, qlNone);
  EXPECT_EQ(Sent().size(), 1u);

  // Below the last line, nothing.
  binding->PointerRow = 3;
  window->HighlightLine1Click();
  window->RemoveNote1Click();
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(manager.Count(), 2);
}

// The menu is opened for a line; by the time its command runs (after the
// note dialog, say) the partner may have inserted or deleted lines above it.
TEST_F(DocumentTabsTest, ALineCommandActsOnTheLineItsMenuWasOpenedFor) {
  Body(unit, {"one", "two", "three"});
  TMerovixProxy* binding = Binding(unit);
  TMessengingManager& manager = *binding->Manager;
  TGUID two;
  // Each line's id is taken before the edits so the test can find the line after it moves.
  manager.LineIDAt(1, two);
  Sent();

  // Highlight: a line inserted at the top moves "two" to row 3.
  binding->PointerRow = 2;
  // Opening the popup fixes which line the commands act on; the insert that follows changes what
  // row 2 shows.
  window->PopupMenu1Popup();
  manager.ApplyInsert(NewGUID(), TGUID(), TGUID(), "zero");
  window->HighlightLine1Click();
  EXPECT_EQ(manager.FindLock(two)->LockType, qlHighlighted);
  // Index 1 is now "one", the line that moved onto row 2, and it stays unhighlighted.
  EXPECT_EQ(manager.LockAt(1)->LockType, qlNone) << "not the line that moved under the row";
  std::vector<std::string> lines = Sent();
  ASSERT_EQ(lines.size(), 1u);
  // The delta names the line by id, so peers apply it to "two" wherever it now sits.
  EXPECT_EQ(SentDelta(lines[0]).LineID, two);

  // A note: the partner inserts while the dialog is open.
  TGUID three;
  // After the first insert the lines are zero, one, two, three, so index 3 is "three", shown on
  // row 4.
  manager.LineIDAt(3, three);
  binding->PointerRow = 4;
  window->PopupMenu1Popup();
  // The dialog hook inserts a line while the dialog is open and then confirms, so the note must
  // reach the line the menu was opened for.
  watcher.AnswerOther = [&](QWidget& modal) {
    if (auto* form = qobject_cast<TAddNoteForm*>(&modal)) {
      manager.ApplyInsert(NewGUID(), TGUID(), TGUID(), "minus one");
      form->Notes->setPlainText(QStringLiteral("look"));
      form->Button1->click();
    }
  };
  window->AddaNOte1Click();
  EXPECT_EQ(manager.FindLock(three)->LockType, qlAnnotated);
  EXPECT_EQ(manager.FindLock(three)->Note, "look");
  Sent();

  // A line deleted meanwhile takes nothing, and no other line takes it.
  binding->PointerRow = 1;
  window->PopupMenu1Popup();
  TGUID first;
  manager.LineIDAt(0, first);
  manager.ApplyDelete(first);
  window->HighlightLine1Click();
  EXPECT_THAT(Sent(), IsEmpty());
  // Index 0 is now the line that followed the deleted one, and it took no highlight.
  EXPECT_EQ(manager.LockAt(0)->LockType, qlNone);
}

// Who is in the session, as the server tells it: news in the status bar,
// "Who Is Here" with the lines each one holds in the current document, and
// a window title that tells whose window it is.
TEST_F(DocumentTabsTest, PresenceNoticesTellWhoJoinsLeavesAndCommitsAndWhoHoldsWhat) {
  // While joined, the title names the user and the host.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Orrindale - Merovix LE \u2014 ann, joined to localhost"));
  const TGUID bob = NewGUID(), carol = NewGUID();
  const QString before = Panel(1);
  Say(GroupNoticeLine(group, kw::Here, PresenceText("carol", carol)));
  Say(GroupNoticeLine(group, kw::Joined, PresenceText("ann", user)));
  // Neither the "Here" notice for someone already present nor the user's own "Joined" notice
  // changes panel 1.
  EXPECT_EQ(Panel(1), before) << "who was here already, and the user's own login, say nothing";
  Say(GroupNoticeLine(group, kw::Joined, PresenceText("bob", bob)));
  EXPECT_EQ(Panel(1).toStdString(), "bob joined the session.");
  Say(GroupNoticeLine(group, kw::Committed, "bob:unit1.PAS"));
  EXPECT_EQ(Panel(1).toStdString(), "bob committed unit1.PAS.");
  Say(GroupNoticeLine(group, kw::Committed, "ann:unit1.PAS"));
  // A commit notice from the user leaves panel 1 showing the last message.
  EXPECT_EQ(Panel(1).toStdString(), "bob committed unit1.PAS.") << "the user's own commit is told otherwise";

  QMenu* who = Find<QMenu>("WhoIsHere1");
  // Emits aboutToShow so the window rebuilds the menu as it would when the user opens it, then
  // reads its captions.
  auto whoIsHere = [&] {
    emit who->aboutToShow();
    std::vector<std::string> lines;
    for (QAction* action : who->actions()) lines.push_back(action->text().toStdString());
    return lines;
  };
  // The user comes first, marked "(you)", and the others follow in the order their notices
  // arrived.
  EXPECT_THAT(whoIsHere(), ElementsAre("ann (you)", "carol", "bob"));

  Body(unit, {"one", "two", "three", "four"});
  TMessengingManager& manager = *Binding(unit)->Manager;
  TGUID id[4];
  for (int i = 0; i < 4; ++i) manager.LineIDAt(i, id[i]);
  manager.ApplyUpdate(id[0], user, qlLocked, "one", "");
  manager.ApplyUpdate(id[1], bob, qlLocked, "two", "");
  manager.ApplyUpdate(id[3], bob, qlLocked, "four", "");
  manager.ApplyUpdate(id[2], carol, qlHighlighted, "three", "");
  EXPECT_THAT(whoIsHere(), ElementsAre("ann (you): line 1 of unit1.PAS", "carol: no line of unit1.PAS",
                                       "bob: lines 2, 4 of unit1.PAS"));

  Say(GroupNoticeLine(group, kw::Left, PresenceText("bob", bob)));
  EXPECT_EQ(Panel(1).toStdString(), "bob left the session.");
  Pages()->setCurrentIndex(0);
  // On the "Shared" page there is no current document, so the names are listed without lines.
  EXPECT_THAT(whoIsHere(), ElementsAre("ann (you)", "carol"));

  window->actDisconnectExecute();
  // Processes pending events so the disconnect completes and the title drops the user and host.
  Run();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Orrindale - Merovix LE"));
}

// Disconnecting releases every proxy and tab, leaves only the "Shared" page, and clears the tree
// and the file list.
TEST_F(DocumentTabsTest, DisconnectReleasesEveryTab) {
  Body(unit, {"a"});
  Body(page, {"b"});
  window->actDisconnectExecute();
  Run();
  EXPECT_EQ(window->Proxies().Count(), 0);
  EXPECT_EQ(Pages()->count(), 1);
  EXPECT_EQ(window->CurrentProxy(), nullptr);
  EXPECT_FALSE(Find<QMenu>("Document1")->menuAction()->isVisible());
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(Files()->topLevelItemCount(), 0);
}


// ---- Keys --------------------------------------------------------------------

class DocumentKeysTest : public DocumentTabsTest {
 protected:
  void SetUp() override {
    DocumentTabsTest::SetUp();
    // The window must be active, so that its shortcuts receive the keys pressed in its widgets.
    QApplication::setActiveWindow(window.get());
  }
  // A key as the user presses it in the focused widget; the window's
  // shortcuts get their chance first, and their commands run.
  void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Focus is set first so the key goes to the intended widget, and Run afterwards lets any
    // queued command finish.
    target->setFocus();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    Run();
  }
  TCodeEditor* Editor(const TGUID& document) { return window->EditorOf(document); }
  // Rows count from 1; the caret goes to column index 1 of that line.
  void CaretTo(const TGUID& document, int row) { Editor(document)->setCursorPosition(row - 1, 1); }
  void ClickGutter(const TGUID& document, int row) {
    TCodeEditor* editor = Editor(document);
    // The middle of the row's band, measured from the first visible row: with TopRow 1 and
    // RowHeight 16, row 1 gives y = 8; x is half the gutter's width.
    const int y = (row - editor->TopRow()) * editor->RowHeight() + editor->RowHeight() / 2;
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(editor->GutterWidth() / 2, y));
    Run();
  }
};

// Index 1 is locked by the partner, index 2 highlighted, index 3 noted; only row 1 is free.
TEST_F(DocumentKeysTest, CtrlLLocksAndReleasesTheCaretsLineAsTheGutterClickDoes) {
  Body(unit, {"free", "theirs", "highlighted", "noted"});
  TMessengingManager& manager = *Binding(unit)->Manager;
  auto id = [&](int index) {
    TGUID line;
    manager.LineIDAt(index, line);
    return line;
  };
  const TGUID partner = NewGUID();
  manager.ApplyUpdate(id(1), partner, qlLocked, "theirs", "");
  manager.ApplyUpdate(id(2), partner, qlHighlighted, "highlighted", "");
  manager.ApplyUpdate(id(3), partner, qlAnnotated, "noted", "a note");
  Sent();

  // Another user's lock, a highlight and a note stay as they are.
  for (int row : {2, 3, 4}) {
    CaretTo(unit, row);
    Press(Editor(unit), Qt::Key_L, Qt::ControlModifier);
    EXPECT_THAT(Sent(), IsEmpty()) << "row " << row;
    // LockAt takes the 0-based index, so row - 1.
    EXPECT_EQ(manager.LockAt(row - 1)->OwnerID, partner) << "row " << row;
  }
  EXPECT_EQ(Editor(unit)->Text(), "free\ntheirs\nhighlighted\nnoted") << "Ctrl+L cuts no line";

  // A free line: locked for the user with the delta a gutter click sends,
  // then released; the key does exactly what the click does.
  std::vector<TMXDelta> byKey, byClick;
  CaretTo(unit, 1);
  Press(Editor(unit), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(manager.LockAt(0)->LockType, qlLocked);
  EXPECT_EQ(manager.LockAt(0)->OwnerID, user);
  Press(Editor(unit), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(manager.LockAt(0)->LockType, qlNone);
  // The two Ctrl+L deltas are kept, then compared field by field with the two that the gutter
  // clicks send.
  for (const std::string& line : Sent()) byKey.push_back(SentDelta(line));
  ClickGutter(unit, 1);
  ClickGutter(unit, 1);
  for (const std::string& line : Sent()) byClick.push_back(SentDelta(line));
  ASSERT_EQ(byKey.size(), 2u);
  ASSERT_EQ(byClick.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(byKey[i].Kind, byClick[i].Kind);
    EXPECT_EQ(byKey[i].LineID, byClick[i].LineID);
    EXPECT_EQ(byKey[i].NewType, byClick[i].NewType);
    EXPECT_EQ(byKey[i].OldType, byClick[i].OldType);
    EXPECT_EQ(byKey[i].UserID, byClick[i].UserID);
    EXPECT_EQ(byKey[i].Text, byClick[i].Text);
  }
  EXPECT_EQ(byKey[0].NewType, qlLocked);
  EXPECT_EQ(byKey[1].NewType, qlNone);
}

// The same key acts on whatever has the focus: the current editor's document or, on the "Shared"
// page, the file list.
TEST_F(DocumentKeysTest, EachKeyRunsOneCommandOfWhatHasTheFocus) {
  Body(unit, {"a", "b"});
  Sent();
  Press(Editor(unit), Qt::Key_S, Qt::ControlModifier);
  EXPECT_THAT(Sent(), ElementsAre(SyncCommitLine(unit, session)));

  // F5 in an editor refreshes its document; on the "Shared" page, the file list.
  Press(Editor(unit), Qt::Key_F5);
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentRefreshLine(group, unit, session)));
  Body(unit, {"a", "b"});
  Sent();
  Pages()->setCurrentIndex(0);
  // F5 on the file list asks for a new listing; the check below shows that line does not carry
  // unit's id.
  Press(Files(), Qt::Key_F5);
  const std::vector<std::string> listing = Sent();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].find(GUIDToBase64(unit)), std::string::npos) << "no document is refreshed from the list";
  // The list stays empty until the new listing arrives.
  EXPECT_EQ(Files()->topLevelItemCount(), 0) << "the list waits for the new listing";
  // Delete on the list is the file list's; in an editor it never reaches a file.
  Pages()->setCurrentIndex(1);
  // Delete in an editor sends nothing and raises no message box.
  Press(Editor(unit), Qt::Key_Delete);
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_THAT(watcher.Messages, IsEmpty());

  Press(Editor(unit), Qt::Key_W, Qt::ControlModifier);
  EXPECT_THAT(Sent(), ElementsAre(SyncDisconnectLine(unit, session)));
  EXPECT_EQ(Pages()->count(), 1);
}

}  // namespace
}  // namespace merovix::ui_test
