// Alt+letter reaches every menu and every item and labelled field by a key
// of its own: no two in one menu or one dialog share a key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <map>

#include "WidgetTestSupport.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/windows/AccessKeys.h"
#include "ui/windows/MainWindow.h"

namespace merovix::ui_test {
namespace {

// Every item of the list has a key (unless exempt), and no key is used twice.
void ExpectOwnKeys(const QList<QAction*>& actions, const std::string& where, bool everyOne = true) {
  // Maps each access key already seen to the text of the item that took it, so that a clash can
  // name both items in its failure message.
  std::map<QChar, std::string> used;
  for (const QAction* action : actions) {
    // Separators and items without text have no label to hold a key, so they are neither reported
    // as keyless nor put in the map.
    if (action->isSeparator() || action->text().isEmpty()) continue;
    const QChar key = AccessKeyOf(action->text());
    // With everyOne false, an item without a key passes, and only two items sharing one key is
    // reported as a failure.
    if (key.isNull()) {
      EXPECT_FALSE(everyOne) << where << ": \"" << action->text().toStdString() << "\" has no access key";
      continue;
    }
    // On a duplicate key, emplace keeps the first holder: fresh is false and at points to the
    // earlier item, whose text goes into the message.
    const auto [at, fresh] = used.emplace(key, action->text().toStdString());
    EXPECT_TRUE(fresh) << where << ": \"" << action->text().toStdString() << "\" and \"" << at->second
                       << "\" share " << QString(key).toStdString();
  }
}

TEST(AccessKeysTest, EveryMenuAndItemOfTheMainWindowHasItsOwnKey) {
  EnsureWidgetApp();
  QTemporaryDir data;
  // The window gets a temporary data folder, which QTemporaryDir removes again when the test ends.
  TMerovixMain window(data.path().toStdString());
  ExpectOwnKeys(window.menuBar()->actions(), "menu bar");
  for (QAction* menu : window.menuBar()->actions()) {
    // Every top-level entry of the menu bar must open a menu; the ASSERT stops the test before a
    // null menu could be dereferenced.
    ASSERT_NE(menu->menu(), nullptr);
    ExpectOwnKeys(menu->menu()->actions(), menu->text().toStdString());
  }
  // These popup menus are not reached from the menu bar, so they are looked up by object name and
  // checked on their own.
  for (const char* popup : {"FileMenu", "PopupMenu1"})
    ExpectOwnKeys(window.findChild<QMenu*>(QString::fromLatin1(popup))->actions(), popup);
  // The highlighters keep their names; none of them clashes all the same.
  ExpectOwnKeys(window.findChild<QMenu*>(QStringLiteral("Hightlighter1"))->actions(), "Highlighter", false);
  // "Chat" and "Help" once shared the H.
  EXPECT_EQ(AccessKeyOf(window.findChild<QMenu*>(QStringLiteral("Help1"))->title()), QLatin1Char('h'));
  // Only Help's key is fixed as 'h'. Chat may take any other letter, and the lower-case 'h' is
  // what AccessKeyOf is expected to report for Help's title.
  EXPECT_NE(AccessKeyOf(window.findChild<QMenu*>(QStringLiteral("Chat1"))->title()), QLatin1Char('h'));
}

TEST(AccessKeysTest, LabelledFieldsAndOptionsOfTheDialogsHaveTheirOwnKeys) {
  EnsureWidgetApp();
  QTemporaryDir data;
  TConnectForm connect(data.path().toStdString());
  // All labels and buttons share one map because they live in one dialog, so a label and an option
  // may not share a key either.
  std::map<QChar, std::string> used;
  auto take = [&](const QString& text) {
    const QChar key = AccessKeyOf(text);
    // A missing key is a failure, and the return after it keeps the null QChar out of the map, so
    // later keyless texts are not also reported as clashing with it.
    EXPECT_FALSE(key.isNull()) << text.toStdString();
    if (key.isNull()) return;
    const auto [at, fresh] = used.emplace(key, text.toStdString());
    EXPECT_TRUE(fresh) << text.toStdString() << " and " << at->second;
  };
  int labelled = 0;
  for (const QLabel* label : connect.findChildren<QLabel*>())
    if (label->buddy()) {
      take(label->text());
      ++labelled;
    }
  // This lower bound keeps the loop from passing while checking nothing if the labels lose their
  // buddies.
  EXPECT_GE(labelled, 9);
  for (const char* option : {"RadioShare", "RadioPeer", "ConnectButton", "EncryptTls", "RequireTls"})
    take(connect.findChild<QAbstractButton*>(QString::fromLatin1(option))->text());

  TChatForm chat;
  ExpectOwnKeys(chat.menuBar()->actions(), "chat menu bar");
  // Each entry of the chat menu bar is dereferenced as a menu without a null check.
  for (QAction* menu : chat.menuBar()->actions()) ExpectOwnKeys(menu->menu()->actions(), "chat File");
}

TEST(AccessKeysTest, FreeLettersAreTakenWordStartsFirst) {
  EnsureWidgetApp();
  QMenu menu;
  QAction* copy = menu.addAction(QStringLiteral("Copy Link"));
  QAction* close = menu.addAction(QStringLiteral("Close"));
  QAction* fixed = menu.addAction(QStringLiteral("Co&nnect"));
  QAction* literal = menu.addAction(QStringLiteral("Tom && Jerry"));
  // Traced: "Copy Link" takes C at its first word start. "Close" cannot take C and has no second
  // word, so it takes its next free letter, l. "Co&nnect" keeps its own n. "&&" is a literal
  // ampersand, not a marker, so "Tom && Jerry" takes T.
  AssignMenuAccessKeys(menu);
  EXPECT_EQ(copy->text(), QStringLiteral("&Copy Link"));
  EXPECT_EQ(close->text(), QStringLiteral("C&lose")) << "C taken, and no other word";
  EXPECT_EQ(fixed->text(), QStringLiteral("Co&nnect")) << "an item's own key stays";
  EXPECT_EQ(literal->text(), QStringLiteral("&Tom && Jerry"));
}

}  // namespace
}  // namespace merovix::ui_test
