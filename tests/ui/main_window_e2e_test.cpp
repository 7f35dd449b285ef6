// Two main windows in one process over real loopback TCP: one shares a
// scratch folder, the other joins it, and they edit a document together as
// two people would, down to the question about uncommitted changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "core/Md5.h"
#include "main_window_support.h"
#include "protocol/LocalShare.h"
#include "protocol/QtTransport.h"
#include "store/MAuthPhysical.h"
#include "ui/editor/CodeEditor.h"
#include "ui/desktop/JoinLink.h"
#include "ui/desktop/RecentConnections.h"
#include "ui/dialogs/SyncFileForm.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kWaitMs = 10000;
bool WaitFor(const std::function<bool()>& done) { return RunEventLoopUntil(done, kWaitMs); }

// A port nobody listens on right now.
int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

std::string ReadFile(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll().toStdString();
}

// One person's window: its own data folder, the real Qt transport.
struct Person {
  QTemporaryDir data;
  std::unique_ptr<TMerovixMain> window;

  Person() {
    window = std::make_unique<TMerovixMain>(DataFolder());
    window->resize(800, 600);
    window->show();
  }
  std::string DataFolder() const { return QDir(data.path()).filePath(QStringLiteral("data")).toStdString(); }

  QTreeWidget* Files() const { return window->findChild<QTreeWidget*>(QStringLiteral("ListView1")); }
  bool Lists(const std::string& name) const {
    for (int i = 0; i < Files()->topLevelItemCount(); ++i)
      if (Files()->topLevelItem(i)->text(0).toStdString() == name) return true;
    return false;
  }
  const TDOCUMENTINFO* Record(const std::string& name) const {
    for (size_t i = 0; i < window->Client().Documents.Count(); ++i)
      if (window->Client().Documents[i]->Name == name) return window->Client().Documents[i];
    return nullptr;
  }
  // Double-clicks the file and waits for its tab.
  TCodeEditor* Open(const std::string& name) {
    for (int i = 0; i < Files()->topLevelItemCount(); ++i)
      if (Files()->topLevelItem(i)->text(0).toStdString() == name) Files()->setCurrentItem(Files()->topLevelItem(i));
    window->ListView1DblClick();
    const TDOCUMENTINFO* record = Record(name);
    if (!record) return nullptr;
    const TGUID id = record->ID;
    WaitFor([&] { return window->EditorOf(id) != nullptr; });
    return window->EditorOf(id);
  }
};

// The user's hand on an editor.
int RowMiddle(TCodeEditor& editor, int row) {
  return (row - editor.TopRow()) * editor.RowHeight() + editor.RowHeight() / 2;
}
void ClickGutter(TCodeEditor& editor, int row) {
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(editor.GutterWidth() / 2, RowMiddle(editor, row)));
}
void TypeAtEndOf(TCodeEditor& editor, int row, const QString& text) {
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(editor.GutterWidth() + 4, RowMiddle(editor, row)));
  QTest::keyClick(&editor, Qt::Key_End);
  QTest::keyClicks(&editor, text);
}

class TwoWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApp();
    ASSERT_TRUE(share.isValid());
    QFile file(SharedFile());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(SharedFile()).path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("int main() {\n  return 0;\n}\n");
    file.close();
    // Bob's account on the sharing machine.
    {
      TMAuthPhysical accounts(alice.DataFolder());
      const TGUID bob = accounts.AddUser("bob", PasswordDigest("bob-pw"), accounts.DefaultGroup());
      accounts.AddMembership(bob, accounts.DefaultGroup());
    }
    AnswerWindows(watcher, [] { return QString(); }, nullptr);
    port = FreePort();
  }
  void TearDown() override {
    watcher.AnswerMessage = [](QMessageBox&) { return QMessageBox::No; };
    bob.window.reset();
    alice.window.reset();
    RunEventLoopFor(20);
  }
  // alice shares, bob joins and opens main.cpp: bob's editor once its three
  // lines are in, or null.
  TCodeEditor* BobOpensMainCpp() {
    StartSharing();
    Join();
    TCodeEditor* editor = bob.Open("main.cpp");
    if (!editor || !WaitFor([&] { return editor->LineCount() == 3; })) return nullptr;
    return editor;
  }
  QString SharedFile() const { return QDir(share.path()).filePath(QStringLiteral("project/main.cpp")); }

  void StartSharing() {
    TConnectAnswer answer;
    answer.Share = true;
    answer.Nickname = QStringLiteral("alice");
    answer.Password = QStringLiteral("alice-pw");
    answer.Port = QString::number(port);
    answer.Folder = QDir(share.path()).filePath(QStringLiteral("project"));
    FillConnectForm(alice.window->ConnectForm(), answer);
    alice.window->actConnectExecute();
    ASSERT_TRUE(WaitFor([&] { return alice.Lists("main.cpp"); })) << "alice's listing";
  }
  void Join() {
    TConnectAnswer answer;
    answer.Nickname = QStringLiteral("bob");
    answer.Password = QStringLiteral("bob-pw");
    answer.Host = QStringLiteral("127.0.0.1");
    answer.Port = QString::number(port);
    FillConnectForm(bob.window->ConnectForm(), answer);
    bob.window->actConnectExecute();
    ASSERT_TRUE(WaitFor([&] { return bob.Lists("main.cpp"); })) << "bob's listing";
  }

  TModalWatcher watcher;
  QTemporaryDir share;
  Person alice, bob;
  int port = 0;
};

TEST_F(TwoWindowsTest, ThePeerEditsTheSharedDocumentAndTheSharerSeesCommitsAndIsAskedBeforeStopping) {
  StartSharing();
  EXPECT_EQ(alice.window->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text().toStdString(), "Listening.");
  Join();

  TCodeEditor* bobs = bob.Open("main.cpp");
  ASSERT_NE(bobs, nullptr);
  ASSERT_TRUE(WaitFor([&] { return bobs->LineCount() == 3; }));
  TCodeEditor* alices = alice.Open("main.cpp");
  ASSERT_NE(alices, nullptr);
  ASSERT_TRUE(WaitFor([&] { return alices->LineCount() == 3; }));

  // Bob locks the second line, types, and unlocks it: Alice's editor shows it.
  ClickGutter(*bobs, 2);
  TypeAtEndOf(*bobs, 2, QStringLiteral(" // bob"));
  EXPECT_EQ(bobs->Line(1), "  return 0; // bob");
  EXPECT_EQ(alices->Line(1), "  return 0;") << "the text travels on unlock";
  ClickGutter(*bobs, 2);
  ASSERT_TRUE(WaitFor([&] { return alices->Line(1) == "  return 0; // bob"; })) << alices->Text();

  // Bob commits: the shared file changes.
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(SharedFile()) == "int main() {\n  return 0; // bob\n}\n"; }))
      << ReadFile(SharedFile());
  // The file is written away from the event loop; the server marks the document committed after.
  EXPECT_TRUE(WaitFor([&] { return alice.window->Share()->Server.ChangedDocuments().empty(); }));

  // A change that nobody commits.
  ClickGutter(*bobs, 3);
  TypeAtEndOf(*bobs, 3, QStringLiteral(" // end"));
  ClickGutter(*bobs, 3);
  ASSERT_TRUE(WaitFor([&] { return alices->Line(2) == "} // end"; }));

  // Alice disconnects: asked, she cancels and goes on sharing.
  std::string question;
  watcher.AnswerMessage = [&](QMessageBox& box) {
    question = box.text().toStdString();
    return QMessageBox::Cancel;
  };
  alice.window->actDisconnectExecute();
  EXPECT_EQ(question, "Commit the changes to main.cpp before stopping sharing?");
  EXPECT_TRUE(alice.window->Started());
  EXPECT_TRUE(alice.window->Share()->Server.Active());

  // Asked again, she commits: the file has the change, and Bob is told.
  watcher.AnswerMessage = [](QMessageBox& box) {
    return box.text().startsWith(QStringLiteral("Commit")) ? QMessageBox::Yes : QMessageBox::Ok;
  };
  watcher.TakeMessages();
  alice.window->actDisconnectExecute();
  EXPECT_FALSE(alice.window->Started());
  EXPECT_EQ(alice.window->Share(), nullptr);
  EXPECT_EQ(ReadFile(SharedFile()), "int main() {\n  return 0; // bob\n} // end\n");
  ASSERT_TRUE(WaitFor([&] { return !bob.window->Started(); }));
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("Commit the changes to main.cpp before stopping sharing?",
                                                  "The server you were connected to has shut down."));
}

// Each one sees who is there: the news in the status bar, "Who Is Here",
// a partner's commit, and window titles that tell the two windows apart.
TEST_F(TwoWindowsTest, EachSeesWhoIsHereWhoHoldsWhatAndThePartnersCommit) {
  auto status = [](Person& person) {
    return person.window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text().toStdString();
  };
  auto whoIsHere = [](Person& person) {
    QMenu* menu = person.window->findChild<QMenu*>(QStringLiteral("WhoIsHere1"));
    emit menu->aboutToShow();
    std::vector<std::string> lines;
    for (QAction* action : menu->actions()) lines.push_back(action->text().toStdString());
    return lines;
  };
  StartSharing();
  EXPECT_EQ(alice.window->windowTitle(), QStringLiteral("Orrindale - Merovix LE \u2014 alice, sharing"));
  Join();
  EXPECT_EQ(bob.window->windowTitle(), QStringLiteral("Orrindale - Merovix LE \u2014 bob, joined to 127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return status(alice) == "bob joined the session."; })) << status(alice);
  EXPECT_THAT(whoIsHere(alice), ElementsAre("alice (you)", "bob"));
  EXPECT_THAT(whoIsHere(bob), ElementsAre("bob (you)", "alice"));

  TCodeEditor* bobs = bob.Open("main.cpp");
  ASSERT_NE(bobs, nullptr);
  ASSERT_TRUE(WaitFor([&] { return bobs->LineCount() == 3; }));
  TCodeEditor* alices = alice.Open("main.cpp");
  ASSERT_NE(alices, nullptr);
  ClickGutter(*bobs, 2);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> lines = whoIsHere(alice);
    return lines.size() == 2 && lines[1] == "bob: line 2 of main.cpp";
  })) << ::testing::PrintToString(whoIsHere(alice));
  EXPECT_EQ(whoIsHere(bob)[0], "bob (you): line 2 of main.cpp");
  TypeAtEndOf(*bobs, 2, QStringLiteral(" // bob"));
  ClickGutter(*bobs, 2);
  ASSERT_TRUE(WaitFor([&] { return alices->Line(1) == "  return 0; // bob"; }));

  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return status(alice) == "bob committed main.cpp."; })) << status(alice);
  EXPECT_NE(status(bob), "bob committed main.cpp.") << "the committer is told in its own words";
  // bob's release marked alice's tab; his commit wrote it, so the mark goes.
  EXPECT_EQ(alice.window->findChild<QTabWidget*>(QStringLiteral("pc_Pages"))->tabText(1).toStdString(), "main.cpp");

  bob.window->actDisconnectExecute();
  ASSERT_TRUE(WaitFor([&] { return status(alice) == "bob left the session."; })) << status(alice);
  EXPECT_THAT(whoIsHere(alice), ElementsAre("alice (you): no line of main.cpp"));
}

TEST_F(TwoWindowsTest, ClosingTheSharingWindowStopsTheShareForItsPeers) {
  StartSharing();
  Join();
  alice.window->close();
  EXPECT_FALSE(alice.window->isVisible());
  EXPECT_EQ(alice.window->Share(), nullptr) << "closing does what Exit does";
  ASSERT_TRUE(WaitFor([&] { return !bob.window->Started(); }));
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("The server you were connected to has shut down."));
}

TEST_F(TwoWindowsTest, TheSyncNoticeIsShownOnlyForOtherUsersRequests) {
  StartSharing();
  Join();
  std::vector<std::string> shown;
  TSyncFileForm& notice = alice.window->SyncFileForm();
  // Alice's own request shows nothing; Bob's shows his name and the document's.
  ASSERT_NE(alice.Open("main.cpp"), nullptr);
  EXPECT_FALSE(notice.isVisible());
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (notice.isVisible()) {
      seen = true;
      shown = {notice.lblUser->text().toStdString(), notice.lblDocument->text().toStdString()};
    }
  });
  poll.start(1);
  ASSERT_NE(bob.Open("main.cpp"), nullptr);
  ASSERT_TRUE(WaitFor([&] { return seen && !notice.isVisible(); }));
  EXPECT_THAT(shown, ElementsAre("bob", "main.cpp"));
}

// The shared file changed on disk after it was opened: a commit is refused,
// and the window asks what to do about it.
void ChangeOnDisk(const QString& path, const char* text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Every button of a box is named for assistive tools.
bool ButtonsNamed(const QMessageBox& box) {
  for (QAbstractButton* button : box.buttons())
    if (button->accessibleName().isEmpty()) return false;
  return !box.accessibleName().isEmpty();
}

constexpr const char* kOriginal = "int main() {\n  return 0;\n}\n";
constexpr const char* kOnDisk = "int main() {\n  return 42; // edited elsewhere\n}\n";

TEST_F(TwoWindowsTest, APeersCommitOfAFileChangedOnDiskAsksAndOverwritesOnlyAfterAConfirmation) {
  TCodeEditor* bobs = BobOpensMainCpp();
  ASSERT_NE(bobs, nullptr);
  ChangeOnDisk(SharedFile(), kOnDisk);

  // Cancel: nothing is written; the sharer's status bar says why the commit failed.
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  bool named = true;
  watcher.AnswerMessage = [&](QMessageBox& box) {
    named = named && ButtonsNamed(box);
    return answer;
  };
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return !watcher.Messages.empty(); }));
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre(::testing::StartsWith("main.cpp changed on disk since it was opened.")));
  EXPECT_EQ(watcher.MessageTitles.back(), "Merovix");
  EXPECT_THAT(alice.window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text().toStdString(),
              ::testing::HasSubstr("bob's commit of main.cpp was refused"));
  // The sync notice says so too, naming bob and the file.
  TSyncFileForm& notice = alice.window->SyncFileForm();
  ASSERT_TRUE(WaitFor([&] { return notice.isVisible(); }));
  EXPECT_EQ(notice.lblUser->text().toStdString(), "bob");
  EXPECT_EQ(notice.lblDocument->text().toStdString(), "main.cpp");
  EXPECT_THAT(notice.StaticText1->text().toStdString(), ::testing::HasSubstr("changed on disk"));
  RunEventLoopFor(50);
  EXPECT_EQ(ReadFile(SharedFile()), kOnDisk);

  // Overwrite, confirmed: the shared copy goes to disk.
  answer = QMessageBox::Yes;
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(SharedFile()) == kOriginal; })) << ReadFile(SharedFile());
  EXPECT_THAT(watcher.TakeMessages(),
              ElementsAre(::testing::StartsWith("main.cpp changed on disk since it was opened."),
                          "Overwrite main.cpp on disk with the shared copy? The changes made on disk will be lost."));
  EXPECT_TRUE(named) << "a box or button without an accessible name";
}

TEST_F(TwoWindowsTest, ReloadingAFileChangedOnDiskShowsTheDisksTextInTheOpenTab) {
  TCodeEditor* bobs = BobOpensMainCpp();
  ASSERT_NE(bobs, nullptr);
  ChangeOnDisk(SharedFile(), kOnDisk);
  watcher.AnswerMessage = [](QMessageBox&) { return QMessageBox::No; };  // "Reload"
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return bobs->LineCount() == 3 && bobs->Line(1) == "  return 42; // edited elsewhere"; }))
      << bobs->Text();
  EXPECT_EQ(bob.window->EditorOf(bob.Record("main.cpp")->ID), bobs) << "the same tab";
  EXPECT_EQ(ReadFile(SharedFile()), kOnDisk);
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre(::testing::StartsWith("main.cpp changed on disk")));
}

// Lines the user holds carry typed text that only this window has: a
// reload of the file from disk keeps it, in a line of the user's where it
// stood, and tells the user.
TEST_F(TwoWindowsTest, ReloadingAFileChangedOnDiskKeepsTheTextOfHeldLines) {
  TCodeEditor* bobs = BobOpensMainCpp();
  ASSERT_NE(bobs, nullptr);
  ClickGutter(*bobs, 2);
  TypeAtEndOf(*bobs, 2, QStringLiteral(" // typed"));
  ChangeOnDisk(SharedFile(), kOnDisk);

  watcher.AnswerMessage = [&](QMessageBox& box) {
    return box.text().contains(QStringLiteral("changed on disk")) ? QMessageBox::No : QMessageBox::Ok;  // "Reload"
  };
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return bobs->LineCount() == 4; })) << bobs->Text();
  EXPECT_EQ(bobs->Text(), "int main() {\n  return 0; // typed\n  return 42; // edited elsewhere\n}");
  ASSERT_TRUE(WaitFor([&] { return watcher.Messages.size() == 2; }));
  EXPECT_THAT(watcher.TakeMessages(),
              ElementsAre(::testing::StartsWith("main.cpp changed on disk"),
                          "main.cpp: your text of line 2 is now line 2 (the line was gone)."));
  EXPECT_EQ(ReadFile(SharedFile()), kOnDisk);

  // The kept line is bob's, its text in the shared copy: a commit writes it.
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(SharedFile()) == "int main() {\n  return 0; // typed\n  return 42; // edited elsewhere\n}\n";
  })) << ReadFile(SharedFile());
}

// Commit writes what bob sees, the typing in the line he still holds
// included, and says so; a Disconnect with typing not yet committed asks,
// and commits it when told to.
TEST_F(TwoWindowsTest, BobsCommitSavesWhatHeSeesAndHisDisconnectAsksFirst) {
  TCodeEditor* bobs = BobOpensMainCpp();
  ASSERT_NE(bobs, nullptr);
  ClickGutter(*bobs, 2);
  TypeAtEndOf(*bobs, 2, QStringLiteral(" // bob"));
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(SharedFile()) == "int main() {\n  return 0; // bob\n}\n"; }))
      << ReadFile(SharedFile());
  auto panel = [&](int index) {
    return bob.window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index))->text().toStdString();
  };
  ASSERT_TRUE(WaitFor([&] { return panel(1) == "Committed main.cpp."; })) << panel(1);

  TypeAtEndOf(*bobs, 2, QStringLiteral("!"));
  std::vector<std::string> asked;
  watcher.AnswerMessage = [&](QMessageBox& box) {
    asked.push_back(box.text().toStdString());
    return QMessageBox::Yes;  // "Commit"
  };
  bob.window->actDisconnectExecute();
  EXPECT_FALSE(bob.window->Started());
  EXPECT_THAT(asked, ElementsAre("Commit the changes to main.cpp before disconnecting?"));
  EXPECT_EQ(ReadFile(SharedFile()), "int main() {\n  return 0; // bob!\n}\n");
}

// The share's process dies while bob types in a line he holds, and is
// started again: bob's window tries again, finds the document under its new
// id (in the share's own folder, or in a folder below it, whose listing it
// asks for), and keeps his text, in a line of his own after the line it was
// typed in.
class TwoWindowsRestartTest : public TwoWindowsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoWindowsRestartTest, BobsWindowResumesWhenTheShareComesBackAndKeepsHisTyping) {
  const QString path = QString::fromLatin1(GetParam());
  const QString file = QDir(share.path()).filePath(QStringLiteral("project/") + path);
  if (file != SharedFile()) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile copy(file);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("int main() {\n  return 0;\n}\n");
  }
  std::unique_ptr<TTransport> transport = CreateQtTransport();
  const std::string folder = QDir(share.path()).filePath(QStringLiteral("project")).toStdString();
  const auto startShare = [&] {
    auto started = std::make_unique<TLocalShare>(*transport, alice.DataFolder(), "alice", "alice-pw", folder);
    started->Listen(port);
    return started;
  };
  std::unique_ptr<TLocalShare> server = startShare();
  Join();
  const QString name = QFileInfo(path).fileName();
  if (path.contains(QLatin1Char('/'))) {
    // Bob goes into the folder first.
    auto* tree = bob.window->findChild<QTreeWidget*>(QStringLiteral("FolderTree"));
    const QList<QTreeWidgetItem*> nodes = tree->findItems(QFileInfo(path).path(), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(nodes.size(), 1);
    tree->setCurrentItem(nodes[0]);
    ASSERT_TRUE(WaitFor([&] { return bob.Lists(name.toStdString()); }));
  }
  TCodeEditor* bobs = bob.Open(name.toStdString());
  ASSERT_TRUE(bobs && WaitFor([&] { return bobs->LineCount() == 3; }));
  ClickGutter(*bobs, 2);
  TypeAtEndOf(*bobs, 2, QStringLiteral(" // bob"));
  auto panel = [&](int index) {
    return bob.window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index))->text().toStdString();
  };

  server->Server.SetActive(false);  // every connection closed, no shutdown notice: as if its process died
  server.reset();
  ASSERT_TRUE(WaitFor([&] { return panel(1).rfind("Connection lost. Reconnecting", 0) == 0; })) << panel(1);
  EXPECT_TRUE(bob.window->Started());
  EXPECT_EQ(bobs->Line(1), "  return 0; // bob");

  server = startShare();
  ASSERT_TRUE(WaitFor([&] { return bobs->LineCount() == 4; })) << bobs->Text();
  EXPECT_EQ(bobs->Text(), "int main() {\n  return 0;\n  return 0; // bob\n}");
  ASSERT_TRUE(WaitFor([&] { return !watcher.Messages.empty(); }));
  RunEventLoopFor(50);  // a failure said after it would be a box too
  EXPECT_THAT(watcher.TakeMessages(),
              ElementsAre(name.toStdString().append(": your text of line 2 is now line 3 (the line was gone).")))
      << "the id the share no longer knows is no failure to tell";
  bob.window->CommitDocument1Click();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file) == "int main() {\n  return 0;\n  return 0; // bob\n}\n"; }))
      << ReadFile(file);
  watcher.AnswerMessage = [](QMessageBox&) { return QMessageBox::No; };
  bob.window.reset();
  server.reset();
}

INSTANTIATE_TEST_SUITE_P(Folders, TwoWindowsRestartTest, ::testing::Values("main.cpp", "src/util.cpp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "TopFolder" : "Subfolder");
                         });

// Alice's window loses its own connection to her share (cut on the way, as
// by a firewall's reset): the share goes on for everybody, her window tries
// again and gets back in, and her typing reaches the shared copy.
TEST_F(TwoWindowsTest, TheSharersOwnLostConnectionDoesNotEndTheShare) {
  StartSharing();
  // Her window's end of its connection: the one whose peer is the share's port.
  int hers = -1;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in other{};
    socklen_t length = sizeof other;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &length) == 0 && other.sin_family == AF_INET &&
        ntohs(other.sin_port) == port)
      hers = fd;
  }
  ASSERT_GE(hers, 0);
  Join();
  TCodeEditor* alices = alice.Open("main.cpp");
  ASSERT_TRUE(alices && WaitFor([&] { return alices->LineCount() == 3; }));
  TCodeEditor* bobs = bob.Open("main.cpp");
  ASSERT_TRUE(bobs && WaitFor([&] { return bobs->LineCount() == 3; }));
  ClickGutter(*alices, 2);
  ASSERT_TRUE(WaitFor([&] { return bob.window->CurrentProxy()->Manager->LockAt(1)->LockType == qlLocked; }))
      << "the lock reached the share";
  TypeAtEndOf(*alices, 2, QStringLiteral(" // alice"));
  auto panel = [&](int index) {
    return alice.window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index))->text().toStdString();
  };
  ::shutdown(hers, SHUT_RDWR);
  ASSERT_TRUE(WaitFor([&] { return panel(1).rfind("Connection lost. Reconnecting", 0) == 0; })) << panel(1);
  ASSERT_NE(alice.window->Share(), nullptr);
  EXPECT_TRUE(alice.window->Share()->Server.Active()) << "the share goes on";

  // She gets back in, and her typing reaches bob.
  ASSERT_TRUE(WaitFor([&] { return bobs->Line(1) == "  return 0; // alice"; })) << bobs->Text();
  EXPECT_EQ(alices->Text(), "int main() {\n  return 0; // alice\n}");
  EXPECT_TRUE(HeldBy(alice.window->CurrentProxy()->Manager->LockAt(1), alice.window->LocalUserID()));
  EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
}

TEST_F(TwoWindowsTest, StoppingWithChangesToAFileChangedOnDiskAsksWhetherToOverwriteIt) {
  TCodeEditor* bobs = BobOpensMainCpp();
  ASSERT_NE(bobs, nullptr);
  ClickGutter(*bobs, 3);
  TypeAtEndOf(*bobs, 3, QStringLiteral(" // end"));
  ClickGutter(*bobs, 3);
  ASSERT_TRUE(WaitFor([&] { return !alice.window->Share()->Server.ChangedDocuments().empty(); }));
  ChangeOnDisk(SharedFile(), kOnDisk);

  // Cancelled at the disk question: sharing goes on, the disk keeps its text.
  QMessageBox::StandardButton onDisk = QMessageBox::Cancel;
  bool named = true;
  watcher.AnswerMessage = [&](QMessageBox& box) {
    if (!box.text().contains(QStringLiteral("changed on disk"))) return QMessageBox::Yes;
    named = named && ButtonsNamed(box);
    return onDisk;
  };
  alice.window->actDisconnectExecute();
  EXPECT_TRUE(alice.window->Started());
  EXPECT_EQ(ReadFile(SharedFile()), kOnDisk);
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre(::testing::StartsWith("Commit the changes"),
                                                  ::testing::StartsWith("main.cpp changed on disk")));

  // Overwrite: the shared copy is written and sharing stops.
  onDisk = QMessageBox::Yes;
  alice.window->actDisconnectExecute();
  EXPECT_FALSE(alice.window->Started());
  EXPECT_EQ(ReadFile(SharedFile()), "int main() {\n  return 0;\n} // end\n");
  EXPECT_TRUE(named);
}


// Alice copies her join link; Bob's program starts from a link, finds the
// dialog filled in with the focus on the password, and after the login
// offers the host next time, without the password.
TEST_F(TwoWindowsTest, AJoinLinkStartsBobsDialogReadyForThePasswordAndTheHostIsRemembered) {
  TRecentConnections().Clear();
  auto* copyLink = alice.window->findChild<QAction*>(QStringLiteral("CopyJoinLink1"));
  ASSERT_NE(copyLink, nullptr);
  EXPECT_FALSE(copyLink->isEnabled()) << "nothing to join before sharing";
  StartSharing();
  EXPECT_TRUE(copyLink->isEnabled());
  alice.window->CopyJoinLink1Click();
  const std::string copied = QApplication::clipboard()->text().toStdString();
  TJoinLink link;
  std::string error;
  ASSERT_TRUE(ParseJoinLink(copied, link, error)) << copied << ": " << error;
  EXPECT_EQ(link.Port, port);
  EXPECT_EQ(link.User, "");
  EXPECT_THAT(alice.window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text().toStdString(),
              ::testing::HasSubstr(copied));

  // The link as Bob's desktop hands it over (this machine's name may not
  // resolve in a sandbox, so the host is the loopback address).
  link.User = "bob";
  link.Host = "127.0.0.1";
  std::string focused;
  watcher.AnswerOther = [&](QWidget& modal) {
    auto* form = qobject_cast<TConnectForm*>(&modal);
    if (!form || !form->focusWidget()) return;
    focused = form->focusWidget()->objectName().toStdString();
    form->findChild<QLineEdit*>(QStringLiteral("Password"))->setText(QStringLiteral("bob-pw"));
    form->ConnectButtonClick();
  };
  bob.window->ConnectForm().PrefillJoin(link);
  bob.window->ConnectSoon();
  ASSERT_TRUE(WaitFor([&] { return bob.Lists("main.cpp"); })) << "bob's listing";
  EXPECT_EQ(focused, "Password");
  EXPECT_EQ(bob.window->ConnectForm().UsernameText(), "bob");

  const std::vector<TRecentHost> remembered = TRecentConnections().Hosts();
  EXPECT_THAT(remembered, ElementsAre(TRecentHost{"127.0.0.1", port})) << "the own share is not remembered";
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merovix"), QStringLiteral("Merovix"));
  QFile file(settings.fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
  const QByteArray stored = file.readAll();
  EXPECT_FALSE(stored.contains("bob-pw"));
  EXPECT_FALSE(stored.contains("alice-pw"));

  alice.window->actDisconnectExecute();
  EXPECT_FALSE(copyLink->isEnabled());
}

}  // namespace
}  // namespace merovix::ui_test
