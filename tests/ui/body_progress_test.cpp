// A long document body on its way: panel 1 counts the megabytes as they
// arrive, the cursor is busy until the download ends whichever way it ends,
// and a download that takes long shows a bar that blocks nothing.
#include <QProgressBar>
#include <QStatusBar>

#include "collab/MessagingManager.h"
#include "main_window_support.h"
#include "protocol/QtTransport.h"
#include "ui/editor/CodeEditor.h"
#include "ui/windows/BodyProgress.h"

namespace merovix::ui_test {
namespace {

using ::testing::IsEmpty;

bool Busy() { return QApplication::overrideCursor() != nullptr; }

class BodyProgressWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_FALSE(Busy());
    JoinListing({{big, "big.txt"}});
    Sent();
    // About 1.3 MB of body: 20,000 lines.
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) lines.push_back("line " + std::to_string(i) + " of a long document, padded");
    TMessengingManager manager;
    manager.LoadFromStrings(lines);
    line = DataLine(session, big, RenderSnapshot(manager)) + "\r\n";
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    EXPECT_FALSE(Busy()) << "the cursor is the user's again";
  }
  // The server writes the first Bytes of the line not yet written.
  void SendUpTo(size_t bytes) {
    peer->Send(std::string_view(line).substr(written, bytes - written));
    written = bytes;
    Run();
  }

  TGUID big = NewGUID();
  std::string line;
  size_t written = 0;
};

TEST_F(BodyProgressWindowTest, PanelOneCountsTheMegabytesAndTheCursorIsBusyUntilTheTabOpens) {
  std::vector<std::string> shown;
  for (size_t at = 100000; at < line.size(); at += 100000) {
    SendUpTo(at);
    if (shown.empty() || shown.back() != Panel(1).toStdString()) shown.push_back(Panel(1).toStdString());
    if (at >= TMerovixClient::kBodyProgressStep) {
      EXPECT_TRUE(Busy()) << at;
    }
  }
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], "Ready.") << "nothing before the first step";
  EXPECT_EQ(shown[1], "Downloading big.txt... 0.3 MB");
  const std::string prefix = "Downloading big.txt... ";
  double before = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i].rfind(prefix, 0), 0u) << shown[i];
    const double megabytes = std::stod(shown[i].substr(prefix.size()));
    EXPECT_GT(megabytes, before) << shown[i];
    before = megabytes;
  }
  EXPECT_EQ(Pages()->count(), 1) << "no tab before the body is whole";

  SendUpTo(line.size());
  EXPECT_FALSE(Busy());
  EXPECT_EQ(Pages()->count(), 2);
  EXPECT_EQ(window->EditorOf(big)->LineCount(), 20000);
  EXPECT_EQ(Panel(1).toStdString(), "Ready.");
  EXPECT_THAT(watcher.Messages, IsEmpty());
}

TEST_F(BodyProgressWindowTest, EveryOtherEndOfTheDownloadGivesTheCursorBack) {
  // Disconnecting halfway.
  SendUpTo(line.size() / 2);
  ASSERT_TRUE(Busy());
  window->actDisconnectExecute();
  Run();
  EXPECT_FALSE(Busy()) << "after disconnecting";

  // The server going away halfway.
  Join();
  written = 0;
  SendUpTo(line.size() / 2);
  ASSERT_TRUE(Busy());
  peer->Close();
  Run();
  EXPECT_FALSE(Busy()) << "after the connection was lost";
  EXPECT_THAT(watcher.TakeMessages(), IsEmpty()) << "the connection is tried again, without a box";
  window->actDisconnectExecute();  // given up
  Run();

  // The tab of a refresh under way closed.
  Join();
  written = 0;
  SendUpTo(line.size());
  ASSERT_EQ(Pages()->count(), 2);
  window->RefreshDocument1Click();
  written = 0;
  SendUpTo(line.size() / 2);
  ASSERT_TRUE(Busy());
  window->CloseDocument1Click();
  EXPECT_FALSE(Busy()) << "after closing the tab";
}

TEST(BodyProgress, ALongDownloadShowsTheBarAndEveryEndHidesItWithTheCursor) {
  EnsureWidgetApp();
  QStatusBar bar;
  bar.show();
  QString status;
  TBodyProgress progress(&bar, [&](const QString& text) { status = text; });
  progress.ShowBarAfterMs = 0;
  const TGUID one = NewGUID(), two = NewGUID();
  progress.Update(one, QStringLiteral("a.cpp"), 38 * 1024 * 1024);
  EXPECT_EQ(status.toStdString(), "Downloading a.cpp... 38.0 MB");
  EXPECT_TRUE(Busy());
  EXPECT_FALSE(progress.Bar()->isVisible()) << "not before the time is up";
  RunEventLoopFor(20);
  EXPECT_TRUE(progress.Bar()->isVisible());
  EXPECT_FALSE(QApplication::activeModalWidget()) << "nothing modal";

  progress.Finish(two);  // another document's end
  EXPECT_TRUE(progress.Active());
  progress.Update(two, QStringLiteral("b.cpp"), 1);  // another document's start ends the first
  EXPECT_EQ(progress.Document(), two);
  EXPECT_FALSE(progress.Bar()->isVisible());
  progress.Finish(two);
  EXPECT_FALSE(Busy());
  EXPECT_FALSE(progress.Bar()->isVisible());
  RunEventLoopFor(20);
  EXPECT_FALSE(progress.Bar()->isVisible()) << "the timer of an ended download shows nothing";
  progress.Finish();  // nothing under way: nothing happens
  EXPECT_FALSE(Busy());
}

}  // namespace
}  // namespace merovix::ui_test
