// The editing comforts in the main window: the "Document" menu's editing
// commands and their keys, the "View" menu's tab switching from anywhere,
// close buttons on the document tabs, captions with "&", the hints and the
// caret's place in the status bar.
#include <QAbstractButton>
#include <QAction>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTabBar>
#include <QTest>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "main_window_support.h"
#include "ui/editor/CodeEditor.h"
#include "wire/WireFields.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class EditingWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    JoinListing({{main, "main.cpp"}, {rd, "R&D.txt"}});
    Sent();
    // Makes the window the active one so that the key clicks, shortcuts and focus checks in the
    // tests reach it as they would for a user.
    QApplication::setActiveWindow(window.get());
  }
  // Delivers a server data line from the session that carries a snapshot of the given lines for
  // one document, as if the server had sent it.
  void Body(const TGUID& document, const std::vector<std::string>& lines) {
    Say(DataLine(session, document, Snapshot(lines)));
  }
  TCodeEditor* Editor(const TGUID& document) { return window->EditorOf(document); }
  // Finds the proxy bound to the document and dereferences its manager, so the document must
  // already be open when this is called.
  TMessengingManager& Manager(const TGUID& document) { return *window->Proxies().FindByDocument(document)->Manager; }
  // Focuses the target first so the key lands there rather than wherever focus was, then runs the
  // event loop so the window's reactions take effect before the test checks them.
  void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    target->setFocus();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    Run();
  }
  QString Label(const char* name) { return Find<QLabel>(name)->text(); }

  // Fresh ids for each test; main is listed as "main.cpp" and rd as "R&D.txt", whose "&" the tab
  // caption test relies on.
  TGUID main = NewGUID(), rd = NewGUID();
};

// Checks, for each new command, its object name, its caption with "&" before the access key, and
// its shortcut.
TEST_F(EditingWindowTest, TheNewCommandsHaveMenuItemsAccessKeysAndShortcuts) {
  struct Case {
    const char* object;
    const char* text;
    QKeySequence key;
  };
  // Each row pairs an action's object name with the caption it must carry and the shortcut it must
  // answer to.
  const Case cases[] = {
      {"LockLinesAsIType1", "Lock Lines as I &Type", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L)},
      {"ReleaseAllMyLines1", "Release &All My Lines", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
      {"SaveCopyAs1", "Save Cop&y As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {"NextTab1", "&Next Tab", QKeySequence(Qt::CTRL | Qt::Key_Tab)},
      {"PreviousTab1", "&Previous Tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},  // not "Backtab"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    QAction* action = Action(c.object);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), c.text);
    EXPECT_EQ(action->shortcut(), c.key);
  }
  // Only the three editing commands are required in the "Document" menu; the tab commands are
  // checked through the "View" menu's title alone.
  for (const char* object : {"LockLinesAsIType1", "ReleaseAllMyLines1", "SaveCopyAs1"})
    EXPECT_TRUE(Find<QMenu>("Document1")->actions().contains(Action(object))) << object;
  EXPECT_EQ(Find<QMenu>("View1")->title().toStdString(), "&View");
  EXPECT_FALSE(Action("LockLinesAsIType1")->isChecked()) << "off unless the user turned it on";
}

// Turning the option on must outlive the window and must make typing on a free line lock that
// line.
TEST_F(EditingWindowTest, LockLinesAsITypeIsRemembered) {
  Body(main, {"a"});
  Action("LockLinesAsIType1")->trigger();
  EXPECT_TRUE(Action("LockLinesAsIType1")->isChecked());
  {
    // A second main window on its own data directory still sees the option checked, so the choice
    // is kept in the user's settings and not in the first window's data, as the check at the end
    // reads.
    TMerovixMain second(QDir(data.path()).filePath(QStringLiteral("data2")).toStdString(), &transport);
    EXPECT_TRUE(second.findChild<QAction*>(QStringLiteral("LockLinesAsIType1"))->isChecked());
  }
  // With it on, the first key on a free line locks it and types.
  Editor(main)->setCursorPosition(0, 1);
  Press(Editor(main), Qt::Key_X);
  EXPECT_EQ(Editor(main)->Line(0), "ax");
  // The typed key both changed the text and left row 0 locked by the user, with no separate lock
  // command.
  EXPECT_TRUE(HeldBy(Manager(main).LockAt(0), user));
  // Turning the option off again must write false back to the native per-user settings under
  // "Editing/LockLinesAsIType".
  Action("LockLinesAsIType1")->trigger();
  EXPECT_FALSE(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Merovix", "Merovix")
                   .value("Editing/LockLinesAsIType")
                   .toBool());
}

TEST_F(EditingWindowTest, AHintOnAPartnersLineAndTheCaretsPlaceInTheStatusBar) {
  Body(main, {"mine", "theirs"});
  // Receives the id of row 1 through the out parameter of LineIDAt.
  TGUID second;
  Manager(main).LineIDAt(1, second);
  // Locks row 1 for a freshly made id that no chat has named, so the panel can only say "another
  // user".
  Manager(main).ApplyUpdate(second, NewGUID(), qlLocked, "theirs", "");
  Editor(main)->setCursorPosition(1, 2);
  Run();
  // The caret is placed zero-based at row 1, column 2; the panel counts from one, so it reads "Ln
  // 2, Col 3".
  EXPECT_EQ(Label("CaretPlacePanel").toStdString(), "Ln 2, Col 3");
  EXPECT_EQ(Label("CaretLinePanel").toStdString(), "Held by another user");
  // The caret's place and its line's holder lead the bar, before the connection.
  EXPECT_LT(Find<QLabel>("CaretPlacePanel")->x(), Find<QLabel>("CaretLinePanel")->x());
  EXPECT_LT(Find<QLabel>("CaretLinePanel")->x(), Find<QLabel>("StatusPanel0")->x());
  // Assistive technology reads them with their values.
  for (const char* panel : {"CaretPlacePanel", "CaretLinePanel"})
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Find<QLabel>(panel))->text(QAccessible::Name), Label(panel))
        << panel;
  // A key on a line held by a partner is refused: the text stays as it was and status panel 1
  // explains why, naming the line from one.
  Press(Editor(main), Qt::Key_Z);
  EXPECT_EQ(Panel(1).toStdString(), "Line 2 is held by another user.");
  EXPECT_EQ(Editor(main)->Line(1), "theirs");
  // Once the partner's name is heard in the chat, their lines carry it.
  Say(ChatLine(group, "bob", "hello"));
  Editor(main)->setCursorPosition(1, 1);
  Run();
  EXPECT_EQ(Label("CaretLinePanel").toStdString(), "Held by bob");
  // Delete on the free first line is refused too, and the hint tells how to lock that line.
  Editor(main)->setCursorPosition(0, 0);
  Press(Editor(main), Qt::Key_Delete);
  EXPECT_EQ(Panel(1).toStdString(), "Line 1 is free: click its gutter or press Ctrl+L to lock it.");
  // Ctrl+L locks the caret's line for the user, which the line panel then reports as held by you.
  Press(Editor(main), Qt::Key_L, Qt::ControlModifier);
  Run();
  EXPECT_EQ(Label("CaretLinePanel").toStdString(), "Held by you");
  // Caret at zero-based row 0, column 0 reads as "Ln 1, Col 1".
  EXPECT_EQ(Label("CaretPlacePanel").toStdString(), "Ln 1, Col 1");
  // The "Shared" page has no caret.
  Pages()->setCurrentIndex(0);
  EXPECT_FALSE(Find<QLabel>("CaretPlacePanel")->isVisibleTo(window.get()));
}

TEST_F(EditingWindowTest, ReleaseAllMyLinesLetsGoOfEveryHeldLineWithItsText) {
  Body(main, {"a", "b", "c"});
  // Locks rows 0 and 2 and types an "x" at column 1 of each, so each line holds unreleased text.
  for (int row : {0, 2}) {
    Editor(main)->setCursorPosition(row, 1);
    Press(Editor(main), Qt::Key_L, Qt::ControlModifier);
    Press(Editor(main), Qt::Key_X);
  }
  // Drains the lock deltas so that the next Sent() holds only what the release command sends.
  Sent();
  Press(Editor(main), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  std::vector<std::string> texts;
  // Every line sent by the release must be a delta that sets the line free and carries its typed
  // text.
  for (const std::string& line : Sent()) {
    const TMXDelta delta = SentDelta(line);
    EXPECT_EQ(delta.NewType, qlNone);
    texts.push_back(delta.Text);
  }
  // One release per held line, in row order, each with the text as typed: "a" became "ax" and "c"
  // became "cx".
  EXPECT_THAT(texts, ElementsAre("ax", "cx"));
  EXPECT_EQ(Panel(1).toStdString(), "Released 2 lines.");
}

TEST_F(EditingWindowTest, SaveCopyAsWritesTheDocumentAsTheUserSeesIt) {
  Body(main, {"int x;", "caf\xE9"});
  Editor(main)->setCursorPosition(0, 0);
  Press(Editor(main), Qt::Key_L, Qt::ControlModifier);
  // The slash goes in at column 0 of the held row, so the copy must read "/int x;" even though
  // nothing has been released.
  Press(Editor(main), Qt::Key_Slash);  // typed, not yet released
  // Drains the lock delta so the final check sees only what saving the copy sent.
  Sent();
  const QString path = QDir(data.path()).filePath(QStringLiteral("copy of main.cpp"));
  QString suggested;
  // Answers the file dialog by remembering the file it proposed, choosing the test's path and
  // accepting, so no dialog waits for a user.
  watcher.AnswerFileDialog = [&](QFileDialog& dialog) {
    suggested = dialog.selectedFiles().value(0);
    dialog.selectFile(path);
    static_cast<QDialog&>(dialog).accept();
  };
  Press(Editor(main), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_THAT(watcher.FileDialogs, ElementsAre("Save Copy As"));
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("main.cpp"))) << suggested.toStdString();
  QFile copy(path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // Each line ends with a single LF and the bytes of the second line are written back unconverted.
  EXPECT_EQ(copy.readAll().toStdString(), "/int x;\ncaf\xE9\n") << "LF as a peer, the document's own bytes";
  EXPECT_THAT(Sent(), IsEmpty()) << "a copy of one's own tells nobody";
  EXPECT_EQ(Panel(1).toStdString(), "Saved a copy as " + path.toStdString() + ".");
}

TEST_F(EditingWindowTest, AFileThatIsNotUtf8IsShownInItsLikelyEncodingAndAnotherCanBeChosen) {
  Body(main, {"caf\xE9", "x"});
  // The second line holds a byte sequence that is not valid UTF-8, so the editor picks
  // Windows-1252 for the document.
  EXPECT_EQ(Editor(main)->Encoding(), TTextEncoding::Windows1252);
  // The editor's own text is the line converted to UTF-8, with its line break, while Line() keeps
  // the document's bytes.
  EXPECT_EQ(Editor(main)->text(0).toStdString(), "caf\xC3\xA9\n");
  // Emitting aboutToShow lets the menu check the item of the editor's current encoding before it
  // is inspected.
  Find<QMenu>("Encoding1")->aboutToShow();
  EXPECT_TRUE(Action("EncodingWindows1252")->isChecked());
  Action("EncodingLatin1")->trigger();
  Run();
  EXPECT_EQ(Editor(main)->Encoding(), TTextEncoding::Latin1);
  // Changing the shown encoding leaves the document's bytes as they were.
  EXPECT_EQ(Editor(main)->Line(0), "caf\xE9");
  Body(rd, {"\xC3\xA9t\xC3\xA9"});
  EXPECT_EQ(Editor(rd)->Encoding(), TTextEncoding::Utf8) << "UTF-8 stays UTF-8";
}

TEST_F(EditingWindowTest, TabsCloseByTheirButtonAndSwitchFromInsideTheEditor) {
  Body(main, {"a"});
  Body(rd, {"b"});
  // Three pages: the "Shared" page and one per document.
  ASSERT_EQ(Pages()->count(), 3);
  // A tab caption doubles each "&", so it is shown literally and does not become an access key.
  EXPECT_EQ(Pages()->tabText(2).toStdString(), "R&&D.txt") << "shown as R&D.txt";
  QTabBar* bar = Pages()->tabBar();
  // Neither side of the "Shared" tab has a close button, so that page cannot be closed.
  EXPECT_EQ(bar->tabButton(0, QTabBar::RightSide), nullptr) << "the Shared page stays";
  EXPECT_EQ(bar->tabButton(0, QTabBar::LeftSide), nullptr);

  // Round the pages with the keys, from inside an editor.
  ASSERT_EQ(Pages()->currentIndex(), 2);
  // Ctrl+Tab from the last page wraps round to page 0, even though the key starts inside an editor
  // that would otherwise take the Tab.
  Press(Editor(rd), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(Pages()->currentIndex(), 0);
  // Page 0 has no editor, so the key goes to whatever holds the focus, or to the window when
  // nothing does.
  Press(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_PageDown,
        Qt::ControlModifier);
  EXPECT_EQ(Pages()->currentIndex(), 1);
  // Switching to a document page gives its editor the focus, so typing goes straight into it.
  EXPECT_EQ(QApplication::focusWidget(), Editor(main)) << "the page's editor takes the keys";
  Press(Editor(main), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(Pages()->currentIndex(), 0);
  Pages()->setCurrentIndex(1);
  // Ctrl+Shift+Tab arrives as Backtab with both modifiers and must still go back one page.
  Press(Editor(main), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_EQ(Editor(main)->Line(0), "a") << "the keys typed nothing";
  // Drains whatever the tab switching sent so the close check sees only the disconnect.
  Sent();

  // The close button of a document's tab closes that document.
  QWidget* close = bar->tabButton(2, QTabBar::RightSide);
  if (!close) close = bar->tabButton(2, QTabBar::LeftSide);
  ASSERT_NE(close, nullptr);
  static_cast<QAbstractButton*>(close)->click();
  Run();
  // Closing a document's tab sends exactly one sync disconnect for that document and session, then
  // drops its page and editor.
  EXPECT_THAT(Sent(), ElementsAre(SyncDisconnectLine(rd, session)));
  EXPECT_EQ(Pages()->count(), 2);
  EXPECT_EQ(Editor(rd), nullptr);
}

}  // namespace
}  // namespace merovix::ui_test
