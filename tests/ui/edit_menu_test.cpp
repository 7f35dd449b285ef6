// The main window's "Edit" menu and the editors' menu: the commands, their
// keys and access keys, each enabled only when it can act on the current
// document, and each acting as its key does.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <set>

#include "collab/MessagingManager.h"
#include "main_window_support.h"
#include "ui/editor/CodeEditor.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using Sci = QsciScintillaBase;

// The object names of the Edit commands in menu order; Enabled() reports them in this order, so
// expectations list them the same way.
const char* const kEditItems[] = {"Undo1",      "Redo1", "Cut1",    "Copy1",    "Paste1",
                                  "SelectAll1", "Find1", "Replace1", "GoToLine1"};

class EditMenuTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    JoinListing({{doc, "main.cpp"}});
    Sent();
  }
  void Body(const std::vector<std::string>& lines) {
    // A standalone manager loads the lines and renders them, so the body has the same form a
    // manager produces.
    TMessengingManager manager;
    manager.LoadFromStrings(lines);
    Say(DataLine(session, doc, RenderSnapshot(manager)));
  }
  QMenu* EditMenu() const { return Find<QMenu>("Edit1"); }
  // What each item offers as the menu opens.
  std::vector<std::string> Enabled() {
    // Emitting aboutToShow makes the window set each command's enabled state, as it does when the
    // user opens the menu.
    emit EditMenu()->aboutToShow();
    std::vector<std::string> enabled;
    for (const char* name : kEditItems)
      if (Action(name)->isEnabled()) enabled.push_back(name);
    return enabled;
  }
  void Run(const char* name) {
    Action(name)->trigger();
    // Processes events so whatever the command queued is done before the test checks the result.
    QApplication::processEvents();
  }
  TCodeEditor* Editor() { return window->EditorOf(doc); }
  // Row and columns count from 1, and the selection stops before column to: Select(1, 1, 5) on
  // "free line" selects "free".
  void Select(int row, int from, int to) {
    const long start = Editor()->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(row - 1));
    Editor()->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(start + from - 1), start + to - 1);
  }

  TGUID doc = NewGUID();
};

TEST_F(EditMenuTest, TheMenuBarsEditMenuHasEveryCommandWithItsKeyAndDistinctAccessKeys) {
  QMenu* edit = EditMenu();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->title(), "&Edit");
  std::vector<std::string> captions, keys;
  std::set<QChar> accessKeys;
  for (QAction* action : edit->actions()) {
    if (action->isSeparator()) continue;
    captions.push_back(action->text().toStdString());
    keys.push_back(action->shortcut().toString().toStdString());
    const qsizetype amp = action->text().indexOf(QLatin1Char('&'));
    ASSERT_GE(amp, 0) << action->text().toStdString();
    // The access key is the character after the first '&', lowercased; a duplicate makes insert
    // return false and fails the test.
    EXPECT_TRUE(accessKeys.insert(action->text().at(amp + 1).toLower()).second) << action->text().toStdString();
  }
  EXPECT_THAT(captions, ElementsAre("&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Select &All", "&Find...",
                                    "R&eplace...", "&Go to Line..."));
  EXPECT_THAT(keys, ElementsAre("Ctrl+Z", "Ctrl+Y", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A", "Ctrl+F", "Ctrl+H",
                                "Ctrl+G"));
  // Redo answers Ctrl+Shift+Z besides the Ctrl+Y listed above.
  EXPECT_TRUE(Action("Redo1")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
  // No other menu of the bar answers Alt+E.
  for (QAction* menu : window->menuBar()->actions())
    if (menu->menu() != edit) {
      // An "&E" in any other menu's caption would compete with the Edit menu for Alt+E.
      EXPECT_FALSE(menu->text().contains("&E", Qt::CaseInsensitive)) << menu->text().toStdString();
    }
  // The editors' menu offers the same commands.
  QMenu* popup = Find<QMenu>("PopupMenu1");
  for (const char* name : kEditItems) EXPECT_TRUE(popup->actions().contains(Action(name))) << name;
}

TEST_F(EditMenuTest, EachCommandIsEnabledOnlyWhenItCanActAndActsAsItsKey) {
  EXPECT_TRUE(Enabled().empty()) << "no document";
  Body({"free line", "mine"});
  TMerovixProxy* binding = window->Proxies().FindByDocument(doc);
  ASSERT_NE(binding, nullptr);
  QApplication::clipboard()->setText("pasted ");
  // On a free line: reading, selecting and finding only.
  Editor()->SetCaretRow(1);
  // The caret is on a free line with nothing selected, so nothing that changes text and no Copy is
  // offered.
  EXPECT_THAT(Enabled(), ElementsAre("SelectAll1", "Find1", "Replace1", "GoToLine1"));
  Select(1, 1, 5);
  EXPECT_THAT(Enabled(), ElementsAre("Copy1", "SelectAll1", "Find1", "Replace1", "GoToLine1"));
  // Cut is disabled here, so triggering it leaves the free line whole.
  Run("Cut1");  // disabled: nothing happens
  EXPECT_EQ(Editor()->Line(0), "free line");

  // On a line the user holds: cut and paste too, and undo once typed.
  binding->ToggleLockAtCaret();  // the caret's line is row 1
  Select(1, 1, 6);
  EXPECT_THAT(Enabled(), ElementsAre("Cut1", "Copy1", "Paste1", "SelectAll1", "Find1", "Replace1", "GoToLine1"));
  QApplication::clipboard()->clear();
  // With the clipboard empty, Paste is withdrawn while Cut and Copy remain.
  EXPECT_THAT(Enabled(), ElementsAre("Cut1", "Copy1", "SelectAll1", "Find1", "Replace1", "GoToLine1"));
  Run("Cut1");
  EXPECT_EQ(Editor()->Line(0), "line");
  EXPECT_EQ(QApplication::clipboard()->text(), "free ");
  // After the cut nothing is selected, so Cut and Copy go; Paste returns because the clipboard now
  // holds "free ".
  EXPECT_THAT(Enabled(), ElementsAre("Undo1", "Paste1", "SelectAll1", "Find1", "Replace1", "GoToLine1"));
  Run("Undo1");
  EXPECT_EQ(Editor()->Line(0), "free line");
  EXPECT_THAT(Enabled(), ::testing::Contains("Redo1"));
  Run("Redo1");
  EXPECT_EQ(Editor()->Line(0), "line");
  Run("Paste1");
  EXPECT_EQ(Editor()->Line(0), "free line");
  Run("SelectAll1");
  // Select All leaves the selection's end at the text's length.
  EXPECT_EQ(Editor()->SendScintilla(Sci::SCI_GETSELECTIONEND), static_cast<long>(Editor()->Text().size()));

  Run("Find1");
  ASSERT_NE(Editor()->SearchBars().FindBar(), nullptr);
  EXPECT_TRUE(Editor()->SearchBars().FindBar()->isVisible());
  Run("GoToLine1");
  ASSERT_NE(Editor()->SearchBars().GoToLineBar(), nullptr);
  EXPECT_TRUE(Editor()->SearchBars().GoToLineBar()->isVisible());
  // Opening the go-to-line bar hides the find bar.
  EXPECT_FALSE(Editor()->SearchBars().FindBar()->isVisible());
}

}  // namespace
}  // namespace merovix::ui_test
