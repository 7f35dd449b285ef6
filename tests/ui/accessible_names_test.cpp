// Screen readers and UI automation find every control of the connection
// dialog and the chat window by name: fields by their caption, picture
// buttons by what they do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/windows/MainWindow.h"

namespace merovix::ui_test {
namespace {

std::string AccessibleName(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible ? accessible->text(QAccessible::Name).toStdString() : std::string();
}

// Object name -> accessible name of every control a person can act on.
std::map<std::string, std::string> ControlNames(QWidget& window) {
  std::map<std::string, std::string> names;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QTextEdit*>(widget);
    // Controls that Qt makes inside its own widgets (scroll bars, the
    // menu bar's extension button) have no object name of ours.
    if (control && !widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
      names[widget->objectName().toStdString()] = AccessibleName(widget);
  }
  return names;
}

TEST(AccessibleNamesTest, EveryControlOfBothWindowsIsNamed) {
  EnsureWidgetApp();
  QTemporaryDir data;
  TConnectForm connect(data.path().toStdString());
  const std::map<std::string, std::string> expected = {
      {"Username", "Nickname:"},
      {"Password", "Password:"},
      {"RadioShare", "I share files and other peers connect to me."},
      {"ServerPort", "Port:"},
      {"RadioPeer", "I connect to a peer, "},
      {"PeerName", "Peer Name or IP:"},
      {"PeerPort", "Port:"},
      {"ServerShare", "Share Folder:"},
      {"BitBtn1", "Browse for folder"},
      {"UserNick", "Nickname:"},
      {"UserPass", "Password:"},
      {"AddUser", "Add user"},
      {"DeleteUser", "Delete user"},
      {"UserList", "Users:"},
      {"ConnectButton", "Connect/Listen"},
      {"Button1", "Close"},
      {"EncryptTls", "Encrypt (TLS)"},
      {"RequireTls", "Require TLS"},
      {"TlsFingerprint", "Fingerprint"},
      {"CopyFingerprint", "Copy Fingerprint"},
      {"ForgetFingerprint", "Forget Saved Fingerprint"},
  };
  EXPECT_EQ(ControlNames(connect), expected);
  EXPECT_EQ(AccessibleName(&connect), "Connections");

  TChatForm chat;
  const std::map<std::string, std::string> chatExpected = {
      {"Script", "Chat transcript"},
      {"ChatEdit", "Message"},
      {"Button1", "Say"},
  };
  EXPECT_EQ(ControlNames(chat), chatExpected);
  EXPECT_EQ(AccessibleName(&chat), "Merovix chat");
  for (QAction* action : chat.menuBar()->actions()) EXPECT_FALSE(action->text().isEmpty());
}

}  // namespace
}  // namespace merovix::ui_test

namespace merovix::ui_test {
namespace {

// Every menu item of the main window, its menus' and its popups', by the
// name assistive technology reads; and its views by name.
TEST(AccessibleNamesTest, TheMainWindowsMenusAndViewsAreNamed) {
  EnsureWidgetApp();
  QTemporaryDir data;
  TMerovixMain window(data.path().toStdString());
  std::vector<std::string> items;
  std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      items.push_back(action->text().remove(QLatin1Char('&')).toStdString());
      if (action->menu()) collect(action->menu()->actions());
    }
  };
  collect(window.menuBar()->actions());
  for (const char* popup : {"FileMenu", "PopupMenu1"})
    collect(window.findChild<QMenu*>(QString::fromLatin1(popup))->actions());
  EXPECT_FALSE(items.empty());
  EXPECT_EQ(std::count(items.begin(), items.end(), std::string()), 0);
  const std::map<std::string, std::string> views = {
      {"FolderTree", "Folders"}, {"ListView1", "Shared Files"}, {"pc_Pages", "Pages"}};
  for (const auto& [objectName, name] : views)
    EXPECT_EQ(AccessibleName(window.findChild<QWidget*>(QString::fromStdString(objectName))), name);
  EXPECT_EQ(AccessibleName(&window), "Orrindale - Merovix LE");
  std::vector<std::string> menus;
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.menuBar());
  for (int i = 0; bar && i < bar->childCount(); ++i) menus.push_back(bar->child(i)->text(QAccessible::Name).toStdString());
  EXPECT_EQ(menus, (std::vector<std::string>{"Connections", "Edit", "Document", "View", "Chat", "Help"}));
}

}  // namespace
}  // namespace merovix::ui_test
