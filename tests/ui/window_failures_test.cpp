// What the window says when things go wrong or change under it: one box with
// the reason, the busy cursor ended, and lists and tabs that follow the
// server's renames and deletes.
#include <QApplication>
#include <QCursor>
#include <string>
#include <vector>

#include "collab/MessagingManager.h"
#include "main_window_support.h"
#include "protocol/MerovixClient.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture for a window that connects to the test's local server: it adds a connect step and a
// check that a failed connection left the window idle.
class WindowFailuresTest : public MainWindowTest {
 protected:
  // Connect is run with the form's other answers left as TConnectAnswer gives them, so only the
  // port points at the test server; the ASSERT stops the test when no peer was accepted.
  void Start() {
    TConnectAnswer answer;
    answer.Port = QString::number(server->Port());
    FillConnectForm(window->ConnectForm(), answer);
    window->actConnectExecute();
    Run();
    ASSERT_TRUE(peer);
  }
  // After a failure the window must be fully back to its start: not started, Connect offered
  // again, and no busy cursor left set.
  void ExpectIdle() {
    EXPECT_FALSE(window->Started());
    EXPECT_TRUE(Action("actConnect")->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
};

// The server refuses the client in answer to CONNECT and then closes, yet only the ERR's reason is
// shown, with no second box for the closed connection.
TEST_F(WindowFailuresTest, AServerRefusingThePeerIsTheOneBoxShown) {
  Start();
  Say(std::string(kBanner));
  Say(ErrorLine(kw::Connect, kErrMaxConnections));
  peer->Close();
  Run();
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre(std::string(kErrMaxConnections)));
  ExpectIdle();
}

// The server never sends the banner; moving the fake clock by the banner timeout makes the client
// give up with a box naming host and port.
TEST_F(WindowFailuresTest, SomethingElseOnThePortIsNotAMerovixShare) {
  Start();
  EXPECT_TRUE(window->Started());
  transport.Advance(TMerovixClient::kBannerTimeoutMs);
  Run();
  const std::vector<std::string> said = watcher.TakeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], StartsWith("Could not connect to localhost on port " + std::to_string(server->Port()) +
                                  ": it is not a Merovix share"));
  ExpectIdle();
}

// The DATA field is not valid Base64: one box names the file, the wait cursor ends, no tab is
// added, and the connection stays up.
TEST_F(WindowFailuresTest, ABodyThatCannotBeReadIsToldAndTheWaitEnds) {
  Join();
  const TGUID main = NewGUID();
  ListStart();
  Document(group, main, "main.cpp");
  ListEnd();
  SelectFile("main.cpp");
  window->ListView1DblClick();
  Sent();
  Say(S + ":DATA:" + GUIDToBase64(main) + ":not*base64");
  const std::vector<std::string> said = watcher.TakeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], StartsWith("main.cpp could not be read: "));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Pages()->count(), 1) << "no tab for a body never read";
  EXPECT_TRUE(window->Started());
}

// ERR lines for DELETE and RENAME show their decoded reason word for word, in the order received,
// without ending the session.
TEST_F(WindowFailuresTest, FailedFileCommandsShowTheServersReason) {
  Join();
  Say(ErrorLine(kw::Delete, "main.cpp cannot be deleted while bob has it open."));
  Say(ErrorLine(kw::Rename, "Cannot rename \"a.cpp\" to \"b.cpp\": a file of that name exists."));
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("main.cpp cannot be deleted while bob has it open.",
                                                  "Cannot rename \"a.cpp\" to \"b.cpp\": a file of that name exists."));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(window->Started());
}

TEST_F(WindowFailuresTest, RenamesAndDeletesAnnouncedByTheServerReachTheListAndTheTabs) {
  Join();
  const TGUID main = NewGUID(), notes = NewGUID();
  ListStart();
  Document(group, main, "main.cpp");
  Document(group, notes, "notes.txt");
  ListEnd();
  TMessengingManager lines;
  lines.LoadFromStrings({"int main() {", "}"});
  // The first body for main opens its tab, so the notices below act on an open document.
  Say(DataLine(session, main, RenderSnapshot(lines)));
  ASSERT_EQ(Pages()->count(), 2);

  // The renamed document keeps its tab and its lines; the deleted one, never opened, leaves the
  // list without a box.
  Say(DocumentNoticeLine(group, kw::Renamed, "app.py", main));
  Say(DocumentNoticeLine(group, kw::Deleted, "notes.txt", notes));
  EXPECT_THAT(FileNames(), ElementsAre("app.py"));
  EXPECT_EQ(Pages()->tabText(1).toStdString(), "app.py");
  EXPECT_EQ(window->Proxies().FindByDocument(main)->Manager->Count(), 2) << "the tab keeps its lines";
  EXPECT_TRUE(watcher.TakeMessages().empty());
}

}  // namespace
}  // namespace merovix::ui_test
