// The main window against a server played by hand: status texts of the
// client's events, the folder tree and file list from listings, the current
// folder, the file commands, the start's checks and how connections end.
#include <QAction>
#include <QGroupBox>
#include <QPushButton>
#include <QMenu>
#include <QFile>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextEdit>

#include "main_window_support.h"
#include "protocol/QtTransport.h"
#include "testsuite/console/TestConsole.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/text/PortText.h"
#include "ui/windows/FolderImages.h"
#include "ui/windows/WindowStatus.h"
#include "ui/dialogs/HelpViewer.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the window's idle start, then how the visible actions, pages and menus swap when a join
// succeeds and swap back when the user disconnects.
TEST_F(MainWindowTest, StartsIdleAndJoiningShowsThePagesAndTheChat) {
  EXPECT_EQ(window->windowTitle().toStdString(), "Orrindale - Merovix LE");
  // The idle text here has no closing period, while the text after a disconnect ends with one;
  // both spellings are pinned.
  EXPECT_EQ(Panel(0).toStdString(), "Not Listening/Connected");
  EXPECT_EQ(Panel(1).toStdString(), "Ready.");
  EXPECT_FALSE(Pages()->isVisible());
  EXPECT_TRUE(Action("actConnect")->isVisible());
  EXPECT_FALSE(Action("actDisconnect")->isVisible());
  EXPECT_FALSE(Find<QMenu>("Document1")->menuAction()->isVisible());
  EXPECT_FALSE(Find<QMenu>("Chat1")->menuAction()->isVisible());

  Join();
  // The pages and the chat menu show only once joined, while the Document menu stays hidden
  // because no document is open.
  EXPECT_TRUE(Pages()->isVisible());
  EXPECT_FALSE(Action("actConnect")->isVisible());
  EXPECT_TRUE(Action("actDisconnect")->isVisible());
  EXPECT_TRUE(Find<QMenu>("Chat1")->menuAction()->isVisible());
  EXPECT_FALSE(Find<QGroupBox>("Folderbox")->isVisible()) << "until the first listing starts";
  // The user and group used by the join become the window's own IDs.
  EXPECT_EQ(window->LocalUserID(), user);
  EXPECT_EQ(window->GroupID(), group);

  // Every check below waits for Run(), so that whatever the disconnect sets off has already
  // happened.
  window->actDisconnectExecute();
  Run();
  EXPECT_FALSE(Pages()->isVisible());
  EXPECT_TRUE(Action("actConnect")->isVisible());
  EXPECT_FALSE(Find<QMenu>("Chat1")->menuAction()->isVisible());
  EXPECT_EQ(Panel(0).toStdString(), "Not Listening/Connected.");
  EXPECT_EQ(Panel(1).toStdString(), "Ready.");
  // An ordinary disconnect puts up no message box.
  EXPECT_THAT(watcher.Messages, IsEmpty());
}

// Connects through the form rather than Join, so each stage of the connection shows in panel 0.
// Server lines are then fed one at a time and panel 1 is checked after each.
TEST_F(MainWindowTest, StatusPanelsFollowTheClientsEvents) {
  TConnectAnswer answer;
  // Only the port is filled in; the rest of the form keeps TConnectAnswer's defaults.
  answer.Port = QString::number(server->Port());
  FillConnectForm(window->ConnectForm(), answer);
  window->actConnectExecute();
  // The connection is still pending before Run(), so panel 0 shows the in-between text.
  EXPECT_EQ(Panel(0).toStdString(), "Connecting.");
  Run();
  EXPECT_EQ(Panel(0).toStdString(), "Connected.");
  EXPECT_EQ(Panel(1).toStdString(), "Connected.");
  // The session line has to come first, because the login line in the table begins with the
  // session S it names.
  Say("SESSION:" + S);

  const std::string G = GUIDToString(group);
  struct Case {
    std::string line;
    std::string status;
  };
  // The cases run in order, and each expected status depends on the ones before it. For example,
  // ann's stop after bob's typing resets the panel to "Ready.", but bob's stop right after bob's
  // message leaves the message text in place.
  const std::vector<Case> cases = {
      {S + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group), "Logged in."},
      {FoldersStartLine(session, group), "Downloading shared folders..."},
      {FoldersEndLine(session, group), "Ready."},
      {ChatLine(group, "bob", "hello"), "bob sent a message."},
      {ChatStoppedLine(group, "bob"), "bob sent a message."},  // the sender's stop right after it
      {ChatTypingLine(group, "bob"), "bob is typing a message."},
      {ChatTypingLine(group, "ann"), "bob is typing a message."},  // the user's own typing says nothing
      {ChatStoppedLine(group, "ann"), "Ready."},                   // anyone's stop does
      {ChatTypingLine(group, "bob"), "bob is typing a message."},
      {GroupNoticeLine(group, "SOMETHING", "bob"), "bob is typing a message."},
      {ErrorLine("COMMIT", "Commit failed: disk full"), "Ready."},
  };
  // Panel 0 stays "Connected." for every line, the error line included.
  for (const Case& c : cases) {
    Say(c.line);
    EXPECT_EQ(Panel(1).toStdString(), c.status) << c.line;
    EXPECT_EQ(Panel(0).toStdString(), "Connected.");
  }
  // The error line's message (not its command) in the window's error box.
  EXPECT_THAT(watcher.Messages, ElementsAre("Commit failed: disk full"));
  // The error box takes the product's name as its title, not the command that failed.
  EXPECT_THAT(watcher.MessageTitles, ElementsAre("Merovix"));
  // The chat message reached the chat window, shown or not.
  EXPECT_FALSE(window->ChatForm().isVisible());
  // The chat window is never shown in this test, yet its script already holds bob's text.
  EXPECT_TRUE(window->ChatForm().findChild<QTextEdit*>("Script")->toPlainText().contains("hello"));
}

// Sends the same listing twice. The tree must merge the repeat by folder ID, nest each folder
// under its listed parent, and pick the right image for depth and expansion.
TEST_F(MainWindowTest, ListingsBuildTheTreeOnceWithItsImagesAndTheFileList) {
  Join();
  const TGUID top = NewGUID(), src = NewGUID(), detail = NewGUID(), orphan = NewGUID();
  // The folder IDs are captured from outside the lambda, so both listings name the very same
  // folders.
  auto list = [&] {
    ListStart();
    Folder(group, top, "project");
    Folder(top, src, "project/src");
    Folder(src, detail, "project/src\\detail");
    Folder(NewGUID(), orphan, "C:stray");  // its parent was never listed: a top-level node
    Document(group, NewGUID(), "main.cpp");
    Document(group, NewGUID(), "Makefile");
    ListEnd();
  };
  list();
  // Refresh clears the file list right away and asks the server for the group's folders under the
  // current session.
  window->Refresh1Click();
  EXPECT_THAT(FileNames(), IsEmpty()) << "the list empties at once";
  EXPECT_THAT(Sent(), ElementsAre(SyncFoldersRefreshLine(group, session)));
  // This second listing answers the refresh, and it is the one whose merge the counts below check.
  list();

  // There are two top-level nodes: "project", whose parent is the group, and "stray", whose parent
  // never came.
  ASSERT_EQ(Tree()->topLevelItemCount(), 2) << "a second listing adds no node twice";
  QTreeWidgetItem* project = Tree()->topLevelItem(0);
  EXPECT_EQ(project->text(0).toStdString(), "project");
  // Each node shows only the last part of its path, and '/', '\\' and ':' all split it. So
  // "C:stray" shows as "stray" and "project/src\\detail" as "detail".
  EXPECT_EQ(Tree()->topLevelItem(1)->text(0).toStdString(), "stray");
  ASSERT_EQ(project->childCount(), 1);
  QTreeWidgetItem* srcNode = project->child(0);
  EXPECT_EQ(srcNode->text(0).toStdString(), "src");
  ASSERT_EQ(srcNode->childCount(), 1);
  EXPECT_EQ(srcNode->child(0)->text(0).toStdString(), "detail");

  // Images: 0/1 for a top-level node collapsed/expanded, 2/3 for a nested one.
  auto image = [](QTreeWidgetItem* node) { return node->icon(0).cacheKey(); };
  // Icons are compared by cache key, so each node must carry the same icon that FolderImage hands
  // out.
  EXPECT_EQ(image(project), FolderImage(0).cacheKey());
  EXPECT_EQ(image(srcNode), FolderImage(2).cacheKey());
  // Expanding a node swaps its image without any new listing, and collapsing it swaps the image
  // back.
  project->setExpanded(true);
  srcNode->setExpanded(true);
  EXPECT_EQ(image(project), FolderImage(1).cacheKey());
  EXPECT_EQ(image(srcNode), FolderImage(3).cacheKey());
  srcNode->setExpanded(false);
  EXPECT_EQ(image(srcNode), FolderImage(2).cacheKey());

  // Only documents fill the file list; the listed folders appear only in the tree.
  EXPECT_THAT(FileNames(), ElementsAre("main.cpp", "Makefile"));
  EXPECT_FALSE(Files()->topLevelItem(0)->icon(0).isNull()) << "the desktop's icon for the file's type";
  // Both boxes become visible once a listing has arrived.
  EXPECT_TRUE(Find<QGroupBox>("Folderbox")->isVisible());
  EXPECT_TRUE(Find<QGroupBox>("FileBox")->isVisible());
}

// Follows which folder is current while a listing arrives, when a tree node is picked, and when a
// file is created there.
TEST_F(MainWindowTest, TheCurrentFolderIsTheFolderTheListShows) {
  Join();
  const TGUID top = NewGUID(), second = NewGUID(), nested = NewGUID();
  ListStart();
  // ListStart names the group, so the group itself is current until a folder arrives.
  EXPECT_EQ(window->CurrentFolderID(), group) << "the group's listing starts at the group";
  Folder(group, top, "top");
  // "nested" comes after "top" but hangs under "top", not the group, so it does not become
  // current.
  Folder(top, nested, "top/nested");
  EXPECT_EQ(window->CurrentFolderID(), top) << "the group's first folder, whose documents follow";
  Folder(group, second, "second");
  ListEnd();
  EXPECT_EQ(window->CurrentFolderID(), top) << "a later folder of the group is not the one listed";
  ASSERT_EQ(Tree()->topLevelItem(1)->text(0).toStdString(), "top");  // sorted after "second"
  // Once the listing ends, the tree's highlight follows the current folder.
  EXPECT_EQ(Tree()->currentItem(), Tree()->topLevelItem(1)) << "the tree highlights the listed folder";

  // A click lists the folder at once; its listing names no folder of the
  // group, and the folder stays current.
  Tree()->setCurrentItem(Tree()->topLevelItem(1)->child(0));  // "nested"
  // Picking a node lists that folder at once, with no double click needed.
  EXPECT_THAT(Sent(), ElementsAre(SyncFoldersRefreshLine(nested, session)));
  EXPECT_EQ(window->CurrentFolderID(), nested);
  ListStart();
  // This folder's listing names no folder of the group, so "nested" stays current while the
  // listing runs.
  EXPECT_EQ(window->CurrentFolderID(), nested);
  ListEnd();
  // A double click on the folder that is already current sends the same refresh line again.
  window->FolderTreeDblClick();
  EXPECT_THAT(Sent(), ElementsAre(SyncFoldersRefreshLine(nested, session)));
  ListStart();
  ListEnd();

  // The spaces around the answer are trimmed before the create line goes out.
  inputAnswer = QStringLiteral("  new.txt  ");
  window->NewFile1Click();
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentCreateLine(nested, "new.txt", session),
                                  SyncFoldersRefreshLine(nested, session)))
      << "created where the list shows, and that folder listed again";
}

// A message that comes while the chat window is closed is not missed: the
// status bar tells it and the "Chat" menu counts it until the window opens.
TEST_F(MainWindowTest, AMessageWhileTheChatIsClosedMarksTheChatMenu) {
  Join();
  QMenu* chat = Find<QMenu>("Chat1");
  // The '&' marks the menu's shortcut letter, and the count of new messages is added after the
  // title.
  EXPECT_EQ(chat->title().toStdString(), "Ch&at");
  Say(ChatLine(group, "bob", "hi"));
  EXPECT_EQ(Panel(1).toStdString(), "bob sent a message.");
  // Each message counts for as long as the chat window stays closed.
  EXPECT_EQ(chat->title().toStdString(), "Ch&at (1 new)");
  Say(ChatLine(group, "bob", "are you there?"));
  EXPECT_EQ(chat->title().toStdString(), "Ch&at (2 new)");
  EXPECT_EQ(Action("ShowChatWindow1")->text().toStdString(), "&Show Chat Window (2 new)");
  // Opening the window resets the count in the menu title and in the action's text alike.
  window->ShowChatWindow1Click();
  EXPECT_EQ(chat->title().toStdString(), "Ch&at");
  EXPECT_EQ(Action("ShowChatWindow1")->text().toStdString(), "&Show Chat Window");
  Say(ChatLine(group, "bob", "there you are"));
  EXPECT_EQ(chat->title().toStdString(), "Ch&at") << "read as it comes";
}

// Drives New, Rename, Delete and Open through the input and message boxes that the fixture
// answers, and checks exactly what reaches the server after each.
TEST_F(MainWindowTest, FileCommandsAskSendAndRefresh) {
  Join();
  const TGUID main = NewGUID(), notes = NewGUID();
  ListStart();
  Document(group, main, "main.cpp");
  Document(group, notes, "notes.txt");
  ListEnd();
  const std::string refresh = SyncFoldersRefreshLine(group, session);

  // New File: cancelled or blank answers send nothing.
  inputAnswer = QString();
  window->NewFile1Click();
  inputAnswer = QStringLiteral("   ");
  window->NewFile1Click();
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_THAT(FileNames(), ElementsAre("main.cpp", "notes.txt"));

  // Rename: asks under its own title with the current name; a cancel
  // renames nothing, but the list is read again either way.
  SelectFile("notes.txt");
  inputAnswer = QStringLiteral(" todo.txt ");
  window->RenameFile1Click();
  // The new name is trimmed and sent with the document's ID, followed by a refresh of the folder.
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentRenameLine(notes, "todo.txt", session), refresh));
  ListStart();
  Document(group, main, "main.cpp");
  Document(group, notes, "todo.txt");
  ListEnd();
  SelectFile("todo.txt");
  inputAnswer = QString();
  window->RenameFile1Click();
  EXPECT_THAT(Sent(), ElementsAre(refresh));
  // inputs records each prompt as "title | label | default". New File starts empty, while Rename
  // starts with the file's current name.
  EXPECT_THAT(inputs, ElementsAre("Create New File | Filename | ", "Create New File | Filename | ",
                                  "Rename File | Filename | notes.txt", "Rename File | Filename | todo.txt"));
  ListStart();
  Document(group, main, "main.cpp");
  Document(group, notes, "todo.txt");
  ListEnd();

  // Delete asks first, No being the default answer.
  SelectFile("todo.txt");
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  // The hook answers the confirm box and records its default button, so the test can see that a
  // bare Enter would answer No.
  watcher.AnswerMessage = [&](QMessageBox& box) {
    defaultButton = box.standardButton(box.defaultButton());
    return QMessageBox::No;
  };
  window->DeleteFile1Click();
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_THAT(watcher.TakeMessages(),
              ElementsAre("Delete todo.txt from the shared folder? This cannot be undone."));
  EXPECT_EQ(defaultButton, QMessageBox::No);
  watcher.AnswerMessage = [](QMessageBox&) { return QMessageBox::Yes; };
  window->DeleteFile1Click();
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentDeleteLine(notes, session), refresh));
  // The confirmed delete also asked exactly once before sending.
  EXPECT_EQ(watcher.TakeMessages().size(), 1u);
  watcher.AnswerMessage = nullptr;

  // Open asks for the document once; an open document is not asked again
  // nor deleted, but renamed (its tabs follow the server's notice).
  ListStart();
  Document(group, main, "main.cpp");
  ListEnd();
  SelectFile("main.cpp");
  // A double click asks for the document's body, naming the group and the document.
  window->ListView1DblClick();
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentRefreshLine(group, main, session)));
  // A data line, even an empty one, is enough for the document to count as open.
  Say(DataLine(session, main, ""));
  // The result is dropped, so the next check sees only the lines sent after this point.
  Sent();
  // The document is already open, so the open sends nothing and the delete is refused without a
  // box; only the rename below reaches the server.
  window->ListView1DblClick();
  window->DeleteFile1Click();
  inputAnswer = QStringLiteral("other.cpp");
  window->RenameFile1Click();
  EXPECT_THAT(Sent(), ElementsAre(SyncDocumentRenameLine(main, "other.cpp", session), refresh));
  EXPECT_THAT(watcher.Messages, IsEmpty());

  // Without a selected item nothing happens.
  Files()->clearSelection();
  Files()->setCurrentItem(nullptr);
  window->ListView1DblClick();
  window->RenameFile1Click();
  window->DeleteFile1Click();
  EXPECT_THAT(Sent(), IsEmpty());
}

// Each bad port or nickname stops the start before any connection: its message comes up, the
// window stays idle and the server sees no peer.
TEST_F(MainWindowTest, BadPortsAndNicknamesStopTheStartWithTheirMessage) {
  struct Case {
    QString nickname, port;
    std::string message;
  };
  // The text that is not a number gets the integer message. Numbers outside 1 to 65535 get the
  // port message, including one too big even for a 64-bit integer.
  const std::vector<Case> cases = {
      {"ann", "90x", "'90x' is not a valid integer value"},
      {"ann", "0", "'0' is not a valid port number."},
      {"ann", "65536", "'65536' is not a valid port number."},
      {"ann", "-1", "'-1' is not a valid port number."},
      {"ann", "99999999999999999999", "'99999999999999999999' is not a valid port number."},
      {"a:b", "9090",
       "The nickname \"a:b\" cannot be used: a nickname must not hold \"=\", \":\", spaces or control characters, "
       "nor begin with a double quote."},
  };
  for (const Case& c : cases) {
    TConnectAnswer answer;
    answer.Nickname = c.nickname;
    answer.Port = c.port;
    FillConnectForm(window->ConnectForm(), answer);
    window->actConnectExecute();
    Run();
    EXPECT_THAT(watcher.TakeMessages(), ElementsAre(c.message));
    EXPECT_FALSE(window->Started());
    EXPECT_FALSE(Pages()->isVisible());
    EXPECT_TRUE(Action("actConnect")->isVisible());
    // peer is set only by the server's connect callback, so if it stays empty, nothing reached the
    // server.
    EXPECT_FALSE(peer) << "no connection was attempted";
  }
  // ParsePortText trims spaces and accepts a leading plus sign.
  EXPECT_EQ(ParsePortText(" 9091 ").Port, 9091);
  EXPECT_EQ(ParsePortText("+80").Port, 80);
}

TEST_F(MainWindowTest, AShutdownNoticeIsToldAndTheWindowGoesIdle) {
  Join();
  Say(ShutdownLine(group));
  peer->Close();  // the server closes the connection soon after: no second message
  Run();
  // Only the shutdown text appears; the close that follows adds no "lost" message.
  EXPECT_THAT(watcher.Messages, ElementsAre("The server you were connected to has shut down."));
  EXPECT_FALSE(window->Started());
  EXPECT_FALSE(Pages()->isVisible());
  EXPECT_TRUE(Action("actConnect")->isVisible());
  EXPECT_FALSE(Action("actDisconnect")->isVisible());
  EXPECT_EQ(Panel(0).toStdString(), "Not Listening/Connected.");
}

TEST_F(MainWindowTest, AFailedOrLostConnectionIsToldAndTheWindowGoesIdle) {
  // The port is kept before the server is dropped, so the connect goes to a port where nothing
  // listens.
  const uint16_t port = server->Port();
  server.reset();
  TConnectAnswer answer;
  answer.Port = QString::number(port);
  FillConnectForm(window->ConnectForm(), answer);
  window->actConnectExecute();
  Run();
  // The refusal names the host, the port and the system's reason.
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("Could not connect to localhost on port " + std::to_string(port) +
                                                  ": Connection refused."));
  EXPECT_FALSE(window->Started());
  EXPECT_TRUE(Action("actConnect")->isVisible());

  // A new server on a fresh port. Its callback keeps the accepted connection in peer, so the test
  // can close it from the server's side.
  server = transport.CreateServer();
  server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) { peer = c; };
  server->Listen(0);
  answer.Port = QString::number(server->Port());
  FillConnectForm(window->ConnectForm(), answer);
  window->actConnectExecute();
  Run();
  ASSERT_TRUE(window->Started());
  // A close from the server's side with no shutdown notice brings the "lost" message, and the
  // window goes idle.
  peer->Close();
  Run();
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("The connection to localhost was lost."));
  EXPECT_FALSE(window->Started());
  EXPECT_FALSE(Pages()->isVisible());
  EXPECT_TRUE(Action("actConnect")->isVisible());
  EXPECT_EQ(Panel(0).toStdString(), "Not Listening/Connected.");
}

// "... is typing a message." whose stop never comes turns back to "Ready.".
TEST(WindowStatusTest, AnExpiringActivityGoesBackToReadyUnlessANewerOneCame) {
  // Tests TWindowStatus alone, on a bare status bar, with real time passing on the event loop.
  EnsureWidgetApp();
  QStatusBar bar;
  TWindowStatus status(bar);
  auto activity = [&] { return bar.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text().toStdString(); };
  status.ShowExpiring(QStringLiteral("Connected."), QStringLiteral("bob is typing a message."), 30);
  EXPECT_EQ(activity(), "bob is typing a message.");
  // Waiting 120 outlasts the 30 given above, so the activity falls back to "Ready.".
  RunEventLoopFor(120);
  EXPECT_EQ(activity(), "Ready.");
  status.ShowExpiring(QStringLiteral("Connected."), QStringLiteral("bob is typing a message."), 30);
  // A plain Show after the expiring text replaces it, and the earlier expiry no longer resets the
  // panel.
  status.Show(QStringLiteral("Connected."), QStringLiteral("bob sent a message."));
  RunEventLoopFor(120);
  EXPECT_EQ(activity(), "bob sent a message.");
}

TEST(HelpViewerTest, ShowsTheGuideAndRefusesAFileThatIsNotThere) {
  EnsureWidgetApp();
  // The guide is written into a temporary folder, so the test does not depend on an installed help
  // file.
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("MXHelp.html"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body><h1>Quick start</h1><p>Share a folder.</p></body></html>");
  file.close();
  THelpViewer viewer;
  ASSERT_TRUE(viewer.Open(path));
  EXPECT_THAT(viewer.Browser()->toPlainText().toStdString(), ::testing::HasSubstr("Share a folder."));
  // Open returns false for a path that does not exist.
  EXPECT_FALSE(viewer.Open(QDir(dir.path()).filePath(QStringLiteral("missing.html"))));
}

// The console shows suites as owner, then suite, then test group; here there is exactly one of
// each under "MerovixMain".
TEST_F(MainWindowTest, HelpOffersTheTestConsoleWithTheWindowsSuite) {
  window->TestConsole1Click();
  auto* console = window->findChild<TTestConsole*>();
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->isVisible());
  auto* tree = console->findChild<QTreeWidget*>(QStringLiteral("TestTree"));
  // findItems without Qt::MatchRecursive searches only the top-level items, so this finds the
  // owner node alone.
  const QList<QTreeWidgetItem*> owners = tree->findItems(QStringLiteral("MerovixMain"), Qt::MatchExactly);
  ASSERT_EQ(owners.size(), 1);
  ASSERT_EQ(owners[0]->childCount(), 1);
  EXPECT_EQ(owners[0]->child(0)->text(0).toStdString(), "TestSuite1");
  ASSERT_EQ(owners[0]->child(0)->childCount(), 1);
  EXPECT_EQ(owners[0]->child(0)->child(0)->text(0).toStdString(), "Messaging");
}

}  // namespace
}  // namespace merovix::ui_test
