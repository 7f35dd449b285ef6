#pragma once
// The console window ("VUrez Console") of the in-program test harness: shows
// every registered suite under its owner's name with its tests as a tree, runs
// all tests or one, and shows each test's outcome, its log lines and the pass
// rate. Tests run synchronously on the GUI thread, inside the click handlers.
//
// The window is made once (ShowTestConsole) and then only hidden and shown;
// every showing rebuilds the tree and the test list from the registry. Its
// nodes and list entries remember the suite of each test, and a test is only
// touched while that suite is still registered and still holds it, so a suite
// destroyed after the console was filled is skipped instead of used.
//
// Children: TestTree, btnRunSingleTest, cboTestList, btnRunAllTests,
// Passcount and btnCancel (object names as here).
#include <QList>
#include <QWidget>

#include "testsuite/MTest.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace merovix {

class TTestSuite;

class TTestConsole : public QWidget {
  Q_OBJECT

 public:
  // Data roles of tree nodes and list entries.
  enum : int {
    ImageRole = Qt::UserRole + 1,  // int: the node's picture index
    SuiteRole,                     // TTestSuite*, as quintptr
    TestRole,                      // TMTest*, as quintptr
  };

  explicit TTestConsole(QWidget* parent = nullptr);

  // Empties the pass rate, then fills the tree and the list from the
  // registry. Ignored while tests run.
  void Refresh();

  // The three commands, as the buttons and a double-click run them.
  void btnRunAllTestsClick();
  void btnRunSingleTestClick();
  void TestTreeDblClick(QTreeWidgetItem* node);

 protected:
  // Tells the user that a run ended early because something was thrown that
  // the test framing does not contain (a suite event, a teardown, a foreign
  // object). A modal box titled with the application's name.
  virtual void ReportRunError(const QString& text);

 private:
  // The test a node or list entry holds, while its suite still has it.
  static TMTest* LiveTest(const QVariant& suite, const QVariant& test);
  QTreeWidgetItem* FindTestNode(const TMTest* test) const;
  void SetNodeImage(QTreeWidgetItem* node, int image);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& caption, int image);
  // Shows a test's outcome on its node and in the pass rate.
  void ShowResult(TMTest& test, int total);
  // The pass rate, shown and read out with its value.
  void ShowPassRate(const QString& text);
  // Runs a command with re-entry refused and escaping exceptions reported.
  template <typename Command>
  void Guarded(Command command);

  QTreeWidget* TestTree;
  QPushButton* btnRunSingleTest;
  QComboBox* cboTestList;
  QPushButton* btnRunAllTests;
  QLabel* Passcount;
  QPushButton* btnCancel;
  QList<QIcon> ImageList1;

  int fPassCount = 0;
  bool fRunning = false;
};

// Makes the owner's console on first use (a window of its own that closes
// with the owner), refreshes it and shows it, not modal. Returns it.
TTestConsole* ShowTestConsole(QWidget& owner);

}  // namespace merovix
