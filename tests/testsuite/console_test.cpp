/*
 * Drives the test console window against suites that register themselves through named owners.
 * Each test builds suites, calls Refresh to fill the tree and the test list, then clicks buttons
 * or double-clicks nodes. It then reads the tree's images and log children and the pass-rate
 * label. The fixture subclass records run errors instead of showing them, and SetUp asserts that
 * the process-wide registry starts empty. A last test checks the picture set the tree draws from.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "harness_support.h"
#include "testsuite/SuiteRegistry.h"
#include "testsuite/TestSuite.h"
#include "testsuite/console/ConsoleImages.h"
#include "testsuite/console/TestConsole.h"

namespace merovix {
namespace {

using test::AddRaisingTest;
using test::AddTest;

// Makes one QApplication for the whole process on the first call; argc and argv are static because
// Qt requires them to stay valid as long as the application object lives.
void EnsureApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "testsuite_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// A console that keeps the errors it would show in a box.
class TRecordingConsole : public TTestConsole {
 public:
  // The texts passed to ReportRunError, in the order they arrived, so tests can inspect them
  // without a modal box appearing.
  QStringList Errors;

 protected:
  void ReportRunError(const QString& text) override { Errors << text; }
};

class TestConsole : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so a suite left from another test would add
  // owners to the tree and throw off every count below.
  void SetUp() override { ASSERT_EQ(SuiteCount(), 0); }

  // Looks up a child widget by object name; a missing one records a non-fatal failure and returns
  // null.
  template <typename T>
  T* Child(const char* name) {
    T* child = console.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QTreeWidget* Tree() { return Child<QTreeWidget>("TestTree"); }
  QComboBox* List() { return Child<QComboBox>("cboTestList"); }
  QString PassText() { return Child<QLabel>("Passcount")->text(); }
  void Click(const char* button) { Child<QPushButton>(button)->click(); }

  // The first item anywhere in the tree whose caption matches exactly, or null; the tests keep
  // their captions unique.
  QTreeWidgetItem* Node(const QString& caption) {
    const auto found = Tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  // ImageRole holds the image index the console chose for a node, compared below with qtPass,
  // OwnerImage, SuiteImage and the like.
  static int Image(const QTreeWidgetItem* node) { return node->data(0, TTestConsole::ImageRole).toInt(); }
  static QStringList Captions(const QTreeWidgetItem* node) {
    QStringList captions;
    for (int i = 0; i < node->childCount(); ++i) captions << node->child(i)->text(0);
    return captions;
  }

  // Widgets need the application first.
  const bool appReady = (EnsureApp(), true);
  TNamedTestOwner mainOwner{"frmMain"};
  TNamedTestOwner chatOwner{"ChatWindow"};
  // Declared after appReady because members are built in declaration order, so the QApplication
  // already exists when the console makes its widgets.
  TRecordingConsole console;
};

// Owners appear sorted by name, so "ChatWindow" comes before "frmMain". Suites and tests keep the
// order in which they were added, and a test without a name shows as "TMTest".
TEST_F(TestConsole, ShowsOwnersSortedWithTheirSuitesAndTestsInRegistrationOrder) {
  TTestSuite lines("LineSuite", &mainOwner);
  AddTest(lines, "Lock", qtPass);
  AddTest(lines, "Unlock", qtPass);
  TTestSuite chat("ChatSuite", &chatOwner);
  AddTest(chat, "Send", qtPass);
  TTestSuite deltas("DeltaSuite", &mainOwner);
  deltas.Tests().Add();  // unnamed

  console.Refresh();
  QTreeWidget* tree = Tree();
  // Three suites under two owners: DeltaSuite joins frmMain beside LineSuite.
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* chatNode = tree->topLevelItem(0);
  QTreeWidgetItem* mainNode = tree->topLevelItem(1);
  EXPECT_EQ(chatNode->text(0), "ChatWindow");
  EXPECT_EQ(mainNode->text(0), "frmMain");
  EXPECT_EQ(Image(mainNode), OwnerImage);
  EXPECT_EQ(Captions(mainNode), (QStringList{"LineSuite", "DeltaSuite"}));
  EXPECT_EQ(Image(mainNode->child(0)), SuiteImage);
  EXPECT_EQ(Captions(mainNode->child(0)), (QStringList{"Lock", "Unlock"}));
  EXPECT_EQ(Captions(mainNode->child(1)), (QStringList{"TMTest"}));
  // Refresh runs nothing, so a test node starts with the untested image.
  EXPECT_EQ(Image(mainNode->child(0)->child(1)), qtUntested);
  EXPECT_EQ(Captions(chatNode), (QStringList{"ChatSuite"}));
  EXPECT_TRUE(mainNode->child(0)->isExpanded());
  // Either the test node is expanded or it has no children to expand.
  EXPECT_TRUE(Node("Send")->isExpanded() || Node("Send")->childCount() == 0);

  QComboBox* list = List();
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  // The list follows registration order across owners, so ChatSuite.Send sits between the two
  // frmMain suites even though the tree shows ChatWindow first.
  EXPECT_EQ(entries, (QStringList{"LineSuite.Lock", "LineSuite.Unlock", "ChatSuite.Send", "DeltaSuite.TMTest"}));
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(list->currentText(), "LineSuite.Lock");
}

// Eight tests across two suites, of which p1, p2 and p3 pass; "nobody" has no body, still counts
// in the total and keeps the untested image.
TEST_F(TestConsole, RunAllTestsShowsOutcomesLogLinesAndThePassRate) {
  TTestSuite first("First", &mainOwner);
  AddTest(first, "p1", qtPass);
  AddTest(first, "f1", qtFail);
  AddRaisingTest(first, "raises", "boom");
  first.Tests().Add().SetTestName("nobody");  // no body: stays untested
  TTestSuite second("Second", &chatOwner);
  AddTest(second, "p2", qtPass);
  AddTest(second, "p3", qtPass);
  AddTest(second, "f2", qtFail);
  AddTest(second, "f3", qtFail);

  console.Refresh();
  Click("btnRunAllTests");
  // 3 of 8 is 37.5 percent, which rounds half to even to 38.
  EXPECT_EQ(PassText(), "38% Passed (3/8).");
  const struct {
    const char* test;
    int image;
  } expected[] = {{"p1", qtPass}, {"f1", qtFail}, {"raises", qtException}, {"nobody", qtUntested}, {"p3", qtPass}};
  for (const auto& e : expected) {
    QTreeWidgetItem* node = Node(e.test);
    ASSERT_NE(node, nullptr) << e.test;
    EXPECT_EQ(Image(node), e.image) << e.test;
  }
  // The raised message becomes the one log child under its test node, drawn with the exception
  // image.
  QTreeWidgetItem* raises = Node("raises");
  ASSERT_EQ(raises->childCount(), 1);
  EXPECT_EQ(raises->child(0)->text(0), "boom");
  EXPECT_EQ(Image(raises->child(0)), qtException);

  // A second run replaces the log lines instead of adding to them.
  Click("btnRunAllTests");
  EXPECT_EQ(Node("raises")->childCount(), 1);
  // The same rate again, since each run starts every test from a reset result.
  EXPECT_EQ(PassText(), "38% Passed (3/8).");
  // Exceptions thrown inside test bodies stay with their tests, so nothing reaches ReportRunError.
  EXPECT_TRUE(console.Errors.isEmpty());
}

// Untested results still count toward the total but never as passes: one pass and one untested
// give 1/2, shown as 50%.
TEST_F(TestConsole, UntestedResultsLeaveThePassRateAlone) {
  TTestSuite suite("Suite", &mainOwner);
  AddTest(suite, "passes", qtPass);
  suite.Tests().Add().SetTestName("nobody");
  console.Refresh();
  Click("btnRunAllTests");
  EXPECT_EQ(PassText(), "50% Passed (1/2).");
  EXPECT_EQ(Image(Node("nobody")), qtUntested);
}

TEST_F(TestConsole, RunAllWithNothingRegisteredShowsZeroOfZero) {
  console.Refresh();
  Click("btnRunAllTests");
  // PassRateText gives 0% for a zero total, and with no suites the tree stays empty.
  EXPECT_EQ(PassText(), "0% Passed (0/0).");
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

// Index 1 is "passes" because the list keeps registration order; a single run counts only the
// chosen test, leaves the other untested and skips the suite's OnSetup.
TEST_F(TestConsole, RunSingleRunsTheChosenTestWithoutTheSuiteEvents) {
  TTestSuite suite("Suite", &mainOwner);
  bool suiteEventRan = false;
  suite.OnSetup = [&](TTestSuite&) { suiteEventRan = true; };
  TMTest& fails = AddTest(suite, "fails", qtFail);
  TMTest& passes = AddTest(suite, "passes", qtPass);
  console.Refresh();

  List()->setCurrentIndex(1);
  Click("btnRunSingleTest");
  EXPECT_EQ(PassText(), "100% Passed (1/1).");
  EXPECT_EQ(passes.Result(), qtPass);
  EXPECT_EQ(fails.Result(), qtUntested);
  EXPECT_FALSE(suiteEventRan);

  List()->setCurrentIndex(0);
  Click("btnRunSingleTest");
  // The second single run replaces the earlier rate with its own 0/1 instead of adding to it.
  EXPECT_EQ(PassText(), "0% Passed (0/1).");
  EXPECT_EQ(Image(Node("fails")), qtFail);
}

TEST_F(TestConsole, DoubleClickRunsOnlyATestNode) {
  TTestSuite suite("Suite", &mainOwner);
  TMTest& passes = AddTest(suite, "passes", qtPass);
  TMTest& fails = AddTest(suite, "fails", qtFail);
  console.Refresh();

  // Double-clicking a suite node or an owner node runs nothing, so the label stays empty and the
  // tests stay untested.
  console.TestTreeDblClick(Node("Suite"));
  console.TestTreeDblClick(Node("frmMain"));
  EXPECT_EQ(PassText(), "");
  EXPECT_EQ(passes.Result(), qtUntested);

  console.TestTreeDblClick(Node("fails"));
  EXPECT_EQ(PassText(), "0% Passed (0/0).");
  EXPECT_EQ(fails.Result(), qtFail);
  console.TestTreeDblClick(Node("passes"));
  EXPECT_EQ(PassText(), "100% Passed (1/1).");
}

// Assistive technology reads the rate with its value, and the tree's hidden
// header by a name rather than a column number.
TEST_F(TestConsole, ThePassRateIsReadWithItsValueAndTheTreeHeaderHasAName) {
  TTestSuite suite("Suite", &mainOwner);
  AddTest(suite, "passes", qtPass);
  console.Refresh();
  console.TestTreeDblClick(Node("passes"));
  // A screen reader gets the label's text after a "Pass rate: " prefix, and the tree's header item
  // carries the name "Tests".
  QAccessibleInterface* rate = QAccessible::queryAccessibleInterface(Child<QLabel>("Passcount"));
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->text(QAccessible::Name).toStdString(), "Pass rate: 100% Passed (1/1).");
  EXPECT_EQ(Child<QTreeWidget>("TestTree")->headerItem()->text(0).toStdString(), "Tests");
}

// Destroying a suite takes it out of the registry, but its nodes and list entry stay until the
// next Refresh.
TEST_F(TestConsole, ASuiteDestroyedAfterTheConsoleFilledIsLeftAlone) {
  auto gone = std::make_unique<TTestSuite>("Gone", &mainOwner);
  AddTest(*gone, "stale", qtPass);
  TTestSuite kept("Kept", &mainOwner);
  AddTest(kept, "alive", qtPass);
  console.Refresh();
  gone.reset();

  QTreeWidgetItem* stale = Node("stale");
  ASSERT_NE(stale, nullptr);
  console.TestTreeDblClick(stale);
  // Double-clicking the stale test's node runs nothing.
  EXPECT_EQ(PassText(), "");
  Click("btnRunSingleTest");  // the first entry is the stale test
  // The stale list entry still counts toward the total but cannot pass, so the rate is 0/1.
  EXPECT_EQ(PassText(), "0% Passed (0/1).");
  Click("btnRunAllTests");
  // Run all only sees the registered suite that is left, so Kept alone gives 1/1.
  EXPECT_EQ(PassText(), "100% Passed (1/1).");
}

// The trigger's body posts a zero-delay timer that destroys Second, refreshes the console and asks
// for another full run, all while the first run is still going.
TEST_F(TestConsole, ARunSurvivesEventsThatDestroySuitesOrAskForAnotherRun) {
  TTestSuite first("First", &mainOwner);
  auto second = std::make_unique<TTestSuite>("Second", &mainOwner);
  int secondRuns = 0;
  TMTest& counted = second->Tests().Add();
  counted.OnTest = [&](TMTest&, TMTestResult& result) {
    ++secondRuns;
    result = qtPass;
  };
  int firstRuns = 0;
  TMTest& trigger = first.Tests().Add();
  trigger.SetTestName("trigger");
  trigger.OnTest = [&](TMTest&, TMTestResult& result) {
    ++firstRuns;
    result = qtPass;
    // Delivered while the console shows this result.
    QTimer::singleShot(0, &console, [&] {
      second.reset();
      console.Refresh();
      console.btnRunAllTestsClick();
    });
  };
  console.Refresh();
  // The timer fires before Second's test gets its turn, so that test never runs. The nested
  // request starts no second pass over the trigger, and the total of two, counted at the start,
  // gives 1/2.
  Click("btnRunAllTests");
  EXPECT_EQ(firstRuns, 1);
  EXPECT_EQ(secondRuns, 0);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(PassText(), "50% Passed (1/2).");
  EXPECT_EQ(Image(Node("trigger")), qtPass);
}

// A std::exception from a suite's OnSetup escapes the suite run, and the console passes its text
// to ReportRunError instead of ending the program.
TEST_F(TestConsole, ErrorsThatEscapeTheTestsAreReportedAndTheNextRunWorks) {
  TTestSuite suite("Suite", &mainOwner);
  AddTest(suite, "passes", qtPass);
  suite.OnSetup = [](TTestSuite&) { throw std::runtime_error("no database"); };
  TMTest& foreign = AddTest(suite, "foreign", qtPass);
  foreign.OnTest = [](TMTest&, TMTestResult&) { throw 7; };
  console.Refresh();

  Click("btnRunAllTests");
  EXPECT_EQ(console.Errors, QStringList{"no database"});
  console.TestTreeDblClick(Node("foreign"));
  // An int thrown from a single test's body also reaches ReportRunError; only the number of
  // reports is checked.
  ASSERT_EQ(console.Errors.size(), 2);

  suite.OnSetup = nullptr;
  console.TestTreeDblClick(Node("passes"));
  // After two escaped errors the console still runs a test and shows its rate.
  EXPECT_EQ(PassText(), "100% Passed (1/1).");
}

// Checks the window's title, its starting size and where each control sits. It then checks that
// each control follows its anchored edges when the window grows by 100 by 80.
TEST_F(TestConsole, ControlsFollowTheirEdgesWhenTheWindowGrows) {
  console.show();
  QApplication::processEvents();
  EXPECT_EQ(console.windowTitle(), "VUrez Console");
  // The starting size, or more where the desktop's font needs it.
  EXPECT_GE(console.width(), 348);
  EXPECT_GE(console.height(), 318);
  const char* const names[] = {"TestTree",       "btnRunSingleTest", "cboTestList",
                               "btnRunAllTests", "Passcount",        "btnCancel"};
  std::vector<QRect> before;
  for (const char* name : names) {
    QWidget* child = Child<QWidget>(name);
    EXPECT_FALSE(child->accessibleName().isEmpty()) << name;
    before.push_back(child->geometry());
  }
  const QRect tree = before[0];
  EXPECT_EQ(tree.topLeft(), QPoint(8, 8));
  // The tree starts eight pixels in from the top-left corner and spans most of the width.
  EXPECT_GT(tree.width(), 300);

  const int dx = 100, dy = 80;
  console.resize(console.width() + dx, console.height() + dy);
  QApplication::processEvents();
  const struct {
    bool left, top, right, bottom;  // which edges the control follows
  } anchors[] = {
      {true, true, true, true},   {true, false, false, true}, {true, false, true, true},
      {true, false, false, true}, {true, false, false, true}, {false, false, true, true},
  };
  for (size_t i = 0; i < std::size(names); ++i) {
    const QRect now = Child<QWidget>(names[i])->geometry();
    const QRect was = before[i];
    const auto& a = anchors[i];
    // A control held on the left keeps its left edge, and one that is not moves right by the full
    // dx; the right edge works the other way around.
    EXPECT_EQ(now.left() - was.left(), a.left ? 0 : dx) << names[i];
    EXPECT_EQ(now.right() - was.right(), a.right ? dx : 0) << names[i];
    EXPECT_EQ(now.top() - was.top(), a.top ? 0 : dy) << names[i];
    // Every control follows the bottom edge, so each bottom moves down by dy and the tree grows
    // taller.
    EXPECT_EQ(now.bottom() - was.bottom(), dy) << names[i];
  }

  Click("btnCancel");
  // Cancel hides the window.
  EXPECT_FALSE(console.isVisible());
}

// ShowTestConsole keeps one console per owning window and refreshes it on each call, so a suite
// added after the first show appears once the console is shown again.
TEST_F(TestConsole, ShowTestConsoleMakesOneConsolePerOwnerAndRefreshesIt) {
  QWidget window;
  TTestConsole* shown = ShowTestConsole(window);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_TRUE(shown->isWindow());
  EXPECT_EQ(shown->findChild<QTreeWidget*>("TestTree")->topLevelItemCount(), 0);

  TTestSuite suite("Suite", &mainOwner);
  AddTest(suite, "passes", qtPass);
  shown->close();  // the close box hides it
  EXPECT_EQ(ShowTestConsole(window), shown);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->findChild<QTreeWidget*>("TestTree")->topLevelItemCount(), 1);
}

// Each of the ConsoleImageCount icons must draw at twice the scale as 24 by 24 device pixels over
// a 12 by 12 logical size, paint more than 20 pixels and differ from every earlier icon.
TEST(ConsoleImages, SevenDistinctPicturesSharpAtEveryScale) {
  EnsureApp();
  std::vector<QImage> seen;
  for (int i = 0; i < ConsoleImageCount; ++i) {
    const QIcon icon = ConsoleImage(i);
    ASSERT_FALSE(icon.isNull()) << i;
    const QPixmap doubled = icon.pixmap(ConsoleImageSize, 2.0);
    EXPECT_EQ(doubled.size(), QSize(24, 24)) << i;  // drawn at 24 x 24, not a stretched 12 x 12
    EXPECT_EQ(doubled.deviceIndependentSize(), QSizeF(12, 12)) << i;
    const QImage image = icon.pixmap(ConsoleImageSize).toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(painted, 20) << i;
    for (const QImage& other : seen) EXPECT_NE(image, other) << i;
    seen.push_back(image);
  }
  // One index past the last gives a null icon.
  EXPECT_TRUE(ConsoleImage(ConsoleImageCount).isNull());
}

}  // namespace
}  // namespace merovix
