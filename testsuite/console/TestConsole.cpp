/*
 * Builds the console window and runs tests from it. Refresh copies the registry into a tree of
 * owner, suite and test nodes and into a matching list. Each node and list entry stores its suite
 * and test pointers as quintptr data, and every run checks them again through LiveTest before it
 * touches a test. Guarded wraps each command so that one run cannot start inside another, and
 * anything thrown ends in a message box. ShowResult copies a finished test's outcome and log, lets
 * pending events run, and then finds the node again before writing to it.
 */
#include "testsuite/console/TestConsole.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <exception>
#include <vector>

#include "protocol/QtText.h"
#include "testsuite/PassRate.h"
#include "testsuite/SuiteRegistry.h"
#include "testsuite/TestSuite.h"
#include "testsuite/console/ConsoleImages.h"

namespace merovix {
namespace {

// Stores the pointer as an integer so that a QVariant can carry it. PointerOf reverses this, and a
// missing role gives 0 and so nullptr.
QVariant Pointer(const void* object) { return QVariant::fromValue(reinterpret_cast<quintptr>(object)); }

template <typename T>
T* PointerOf(const QVariant& value) {
  return reinterpret_cast<T*>(value.value<quintptr>());
}

// Owner names in the order the tree shows them: alphabetical without regard to
// case, names that differ only in case kept apart.
bool OwnerBefore(const std::string& a, const std::string& b) {
  // Example: "beta" and "Alpha" compare without case, so "Alpha" comes first. "abc" and "ABC" fold
  // to equal, so the byte comparison breaks the tie and "ABC" ('A' is 65, 'a' is 97) goes first.
  const int folded = FromBytes(a).compare(FromBytes(b), Qt::CaseInsensitive);
  return folded != 0 ? folded < 0 : a < b;
}

// Gives a control its form name (how code and tests find it) and the name
// assistive technology reads out.
template <typename Widget>
Widget* Named(Widget* widget, const char* objectName, const char* accessibleName) {
  widget->setObjectName(QLatin1String(objectName));
  widget->setAccessibleName(QLatin1String(accessibleName));
  return widget;
}

// Reads the registry one position at a time, taking the lock at each step. A suite removed between
// SuiteCount and SuiteAt makes SuiteAt return nullptr, and that gap is skipped.
std::vector<TTestSuite*> RegisteredSuites() {
  std::vector<TTestSuite*> suites;
  for (int i = 0; i < SuiteCount(); ++i)
    if (TTestSuite* suite = SuiteAt(i)) suites.push_back(suite);
  return suites;
}

}  // namespace

TTestConsole::TTestConsole(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("VUrez Console"));
  setObjectName(QStringLiteral("TestConsole"));
  // SetNodeImage looks pictures up by number, so index i must hold ConsoleImage(i).
  for (int i = 0; i < ConsoleImageCount; ++i) ImageList1.append(ConsoleImage(i));

  TestTree = Named(new QTreeWidget(this), "TestTree", "Tests");
  TestTree->setHeaderHidden(true);
  // Hidden, but read out: Qt's default header is the column's number.
  TestTree->setHeaderLabels({QStringLiteral("Tests")});
  TestTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TestTree->setIndentation(19);
  TestTree->setIconSize(ConsoleImageSize);
  TestTree->setMinimumSize(60, 40);

  btnRunSingleTest = Named(new QPushButton(QStringLiteral("Run Single"), this), "btnRunSingleTest", "Run Single");

  cboTestList = Named(new QComboBox(this), "cboTestList", "Test to run");
  cboTestList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cboTestList->setMinimumContentsLength(12);

  btnRunAllTests = Named(new QPushButton(QStringLiteral("Run All Tests"), this), "btnRunAllTests", "Run All Tests");

  Passcount = Named(new QLabel(this), "Passcount", "Pass rate");
  Passcount->setAlignment(Qt::AlignCenter);
  ShowPassRate(QString());
  // Fixed width, wide enough for a long rate in the desktop's font.
  Passcount->setFixedWidth(
      std::max(161, Passcount->fontMetrics().horizontalAdvance(QStringLiteral("100% Passed (999/999).")) + 8));

  btnCancel = Named(new QPushButton(QStringLiteral("Close"), this), "btnCancel", "Close");

  // The three buttons share one width: 75 pixels, or what the widest caption
  // needs in the desktop's font.
  int buttonWidth = 75;
  for (QPushButton* button : {btnRunSingleTest, btnRunAllTests, btnCancel})
    buttonWidth = std::max(buttonWidth, button->sizeHint().width());
  for (QPushButton* button : {btnRunSingleTest, btnRunAllTests, btnCancel}) button->setFixedWidth(buttonWidth);

  // The tree takes every change of size; the buttons and the pass rate keep
  // theirs, "Close" stays at the right edge and the list widens with the window.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(5);
  grid->setVerticalSpacing(6);
  grid->addWidget(TestTree, 0, 0, 1, 4);
  grid->addWidget(btnRunSingleTest, 1, 0);
  grid->addWidget(cboTestList, 1, 1, 1, 3);
  grid->addWidget(btnRunAllTests, 2, 0);
  grid->addWidget(Passcount, 2, 1);
  grid->addWidget(btnCancel, 2, 3);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(2, 1);

  connect(btnRunAllTests, &QPushButton::clicked, this, [this] { btnRunAllTestsClick(); });
  connect(btnRunSingleTest, &QPushButton::clicked, this, [this] { btnRunSingleTestClick(); });
  // Close only hides the window. ShowTestConsole then finds this same direct child, refreshes it
  // and shows it again.
  connect(btnCancel, &QPushButton::clicked, this, &QWidget::hide);
  connect(TestTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) { TestTreeDblClick(node); });

  resize(348, 318);
  // Centred on the parent's screen, or on the primary screen when there is no parent. With no
  // screen at all, the window keeps its default place.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

void TTestConsole::ReportRunError(const QString& text) {
  QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), text);
}

template <typename Command>
void TTestConsole::Guarded(Command command) {
  // Showing results lets pending events run; a second click must not start a
  // run inside the first.
  if (fRunning) return;
  fRunning = true;
  QString error;
  try {
    command();
  } catch (const std::exception& e) {
    error = FromBytes(e.what());
  } catch (...) {
    error = QStringLiteral("A test raised an error that is not an exception.");
  }
  // Cleared whatever the command threw and before the message box opens, so the console takes
  // commands again once the box is closed.
  fRunning = false;
  if (!error.isNull()) ReportRunError(error);
}

void TTestConsole::Refresh() {
  if (fRunning) return;
  ShowPassRate(QString());
  TestTree->clear();
  cboTestList->clear();

  const std::vector<TTestSuite*> suites = RegisteredSuites();
  std::vector<std::string> ownerOfSuite;
  // Each suite's owner name is read once. It serves both the sorted owner list and the lookup of
  // that suite's owner node below.
  for (TTestSuite* suite : suites) ownerOfSuite.push_back(suite->OwnerName());
  std::vector<std::string> owners = ownerOfSuite;
  std::sort(owners.begin(), owners.end(), OwnerBefore);
  // unique only merges adjacent equal names, which the sort has put side by side. Because
  // OwnerBefore keeps case variants apart, "abc" and "ABC" get two separate nodes.
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());

  std::vector<QTreeWidgetItem*> ownerNodes;
  // Owner nodes are added in sorted order, so ownerNodes[i] belongs to owners[i].
  for (const std::string& owner : owners) ownerNodes.push_back(AddNode(nullptr, owner, OwnerImage));

  for (size_t s = 0; s < suites.size(); ++s) {
    TTestSuite* suite = suites[s];
    // The same comparator finds the exact name, since every owner name is in owners. Example: with
    // owners {"ABC", "abc"}, the name "abc" gives position 1. Within each owner node, suites keep
    // their registry order.
    const auto owner = std::lower_bound(owners.begin(), owners.end(), ownerOfSuite[s], OwnerBefore);
    QTreeWidgetItem* suiteNode =
        AddNode(ownerNodes[static_cast<size_t>(owner - owners.begin())], suite->Name(), SuiteImage);
    suiteNode->setData(0, SuiteRole, Pointer(suite));
    for (int t = 0; t < suite->Tests().Count(); ++t) {
      TMTest& test = suite->Tests().Items(t);
      QTreeWidgetItem* testNode = AddNode(suiteNode, test.TestName(), qtUntested);
      testNode->setData(0, SuiteRole, Pointer(suite));
      // Only test nodes carry TestRole. Owner and suite nodes therefore give a null test, and
      // LiveTest rejects them.
      testNode->setData(0, TestRole, Pointer(&test));

      // The list entry carries the same pair of pointers as the tree node; btnRunSingleTestClick
      // reads them back.
      cboTestList->addItem(FromBytes(test.NamePath()));
      const int entry = cboTestList->count() - 1;
      cboTestList->setItemData(entry, Pointer(suite), SuiteRole);
      cboTestList->setItemData(entry, Pointer(&test), TestRole);
    }
  }
  TestTree->expandAll();
  // An empty list keeps index -1, which btnRunSingleTestClick checks before it runs anything.
  if (cboTestList->count() > 0) cboTestList->setCurrentIndex(0);
}

TMTest* TTestConsole::LiveTest(const QVariant& suiteData, const QVariant& testData) {
  auto* suite = PointerOf<TTestSuite>(suiteData);
  auto* test = PointerOf<TMTest>(testData);
  // Contains is asked of the suite only after IsSuiteRegistered has found it. A suite destroyed
  // since Refresh is therefore not touched.
  if (!suite || !test || !IsSuiteRegistered(suite) || !suite->Tests().Contains(test)) return nullptr;
  return test;
}

QTreeWidgetItem* TTestConsole::FindTestNode(const TMTest* test) const {
  // Walks the whole tree on every call and keeps no node pointer, because ShowResult lets events
  // run that may replace the nodes. Returns nullptr when no node holds the test.
  for (QTreeWidgetItemIterator it(TestTree); *it; ++it)
    if (PointerOf<TMTest>((*it)->data(0, TestRole)) == test) return *it;
  return nullptr;
}

void TTestConsole::SetNodeImage(QTreeWidgetItem* node, int image) {
  // QList::value gives a null icon for a number outside the list. ImageRole keeps the number all
  // the same.
  node->setIcon(0, ImageList1.value(image));
  node->setData(0, ImageRole, image);
}

QTreeWidgetItem* TTestConsole::AddNode(QTreeWidgetItem* parent, const std::string& caption, int image) {
  // A node without a parent becomes a top-level item of the tree.
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TestTree);
  node->setText(0, FromBytes(caption));
  SetNodeImage(node, image);
  return node;
}

void TTestConsole::ShowResult(TMTest& test, int total) {
  // Copied first: pending events run below and may free the test.
  const TMTestResult result = test.Result();
  const std::vector<TMTestLogLine> log = test.Log();
  if (QTreeWidgetItem* node = FindTestNode(&test)) {
    SetNodeImage(node, result);
    if (result != qtUntested) node->setText(0, FromBytes(test.TestName()));
    // Log lines from an earlier run are deleted first, so the children do not pile up over
    // repeated runs.
    qDeleteAll(node->takeChildren());
    QCoreApplication::processEvents();
    // Looked up again: the events may have rebuilt or emptied the tree.
    if ((node = FindTestNode(&test))) {
      for (const TMTestLogLine& line : log)
        if (!line.Text.empty()) AddNode(node, line.Text, line.Kind);
    }
  }
  // Only a pass raises fPassCount, and it counts even when the node is gone. Example: with a total
  // of 4 and a second pass, the label reads "50% Passed (2/4).".
  if (result == qtPass) ShowPassRate(FromBytes(PassRateText(++fPassCount, total)));
}

void TTestConsole::btnRunAllTestsClick() {
  Guarded([this] {
    const std::vector<TTestSuite*> suites = RegisteredSuites();
    int total = 0;
    // The total is counted once, before any test runs. Tests of a suite that is destroyed during
    // the run stay in it, so the rate can end below 100%.
    for (TTestSuite* suite : suites) total += suite->Tests().Count();
    ShowPassRate(FromBytes(PassRateText(0, total)));
    fPassCount = 0;
    for (TTestSuite* suite : suites) {
      // Each suite is checked again before use, because an earlier suite's tests or events may
      // have destroyed it.
      if (!IsSuiteRegistered(suite)) continue;
      suite->ExecuteTests();
      // Shows results from the last test down, after the whole suite has run. The registration and
      // the count are checked at every step because ShowResult lets events run that may destroy
      // the suite or shorten its list.
      for (int t = suite->Tests().Count() - 1; t >= 0; --t) {
        if (!IsSuiteRegistered(suite)) break;
        if (t >= suite->Tests().Count()) continue;
        ShowResult(suite->Tests().Items(t), total);
      }
    }
    TestTree->expandAll();
    TestTree->repaint();
    QCoreApplication::processEvents();
  });
}

void TTestConsole::btnRunSingleTestClick() {
  Guarded([this] {
    // Shows "0% Passed (0/1)." before running, and that text stays when the entry's test is gone
    // or does not pass.
    ShowPassRate(FromBytes(PassRateText(0, 1)));
    fPassCount = 0;
    const int entry = cboTestList->currentIndex();
    // -1 means the list is empty, as Refresh leaves it when no suite has tests.
    if (entry >= 0) {
      if (TMTest* test = LiveTest(cboTestList->itemData(entry, SuiteRole), cboTestList->itemData(entry, TestRole))) {
        RunTest(*test);
        ShowResult(*test, 1);
      }
    }
    TestTree->expandAll();
  });
}

void TTestConsole::TestTreeDblClick(QTreeWidgetItem* node) {
  if (!node) return;
  Guarded([this, node] {
    TMTest* test = LiveTest(node->data(0, SuiteRole), node->data(0, TestRole));
    // Double-clicking an owner node, a suite node or a log line reaches here with no test and does
    // nothing.
    if (!test) return;
    // Starts from 0/0, but ShowResult counts against a total of 1, so a pass reads "100% Passed
    // (1/1).".
    ShowPassRate(FromBytes(PassRateText(0, 0)));
    fPassCount = 0;
    RunTest(*test);
    ShowResult(*test, 1);
    TestTree->expandAll();
  });
}

TTestConsole* ShowTestConsole(QWidget& owner) {
  // Only direct children are searched, so a console that belongs to a child window of owner is not
  // reused here.
  auto* console = owner.findChild<TTestConsole*>(QString(), Qt::FindDirectChildrenOnly);
  if (!console) console = new TTestConsole(&owner);
  console->Refresh();
  console->show();
  console->raise();
  console->activateWindow();
  return console;
}

void TTestConsole::ShowPassRate(const QString& text) {
  Passcount->setText(text);
  // A label named for assistive technology is read by that name alone: the
  // name carries the rate.
  Passcount->setAccessibleName(text.isEmpty() ? QStringLiteral("Pass rate")
                                              : QStringLiteral("Pass rate: ") + text);
}

}  // namespace merovix
