// A long first body is loaded into its document as it arrives: the tab shows
// once the body is whole, with every line and edit tracking on; what goes
// wrong on the way leaves the lines that were read, or nothing, never a
// document that stays half made.
#include <QApplication>
#include <string>
#include <vector>

#include "main_window_support.h"
#include "protocol/MerovixClient.h"
#include "ui/editor/CodeEditor.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr int kLines = 6000;

class WindowLongBodyTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    JoinListing({{main, "main.cpp"}});
    std::vector<std::string> texts;
    for (int i = 0; i < kLines; ++i) texts.push_back("  int value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");");
    snapshot = Snapshot(texts);
    SelectFile("main.cpp");
    window->ListView1DblClick();
    Sent();
  }
  // The line of main.cpp's body with this snapshot, as its pieces are
  // written; AfterPiece runs after each.
  void SendBody(const std::string& body, size_t upTo, const std::function<void()>& afterPiece = {}) {
    const std::string bytes = S + ":DATA:" + GUIDToBase64(main) + ":" + Base64Encode(body) + "\r\n";
    ASSERT_GT(bytes.size(), 3 * TMerovixClient::kBodyProgressStep);
    for (size_t at = 0; at < std::min(upTo, bytes.size()); at += 50000) {
      peer->Send(std::string_view(bytes).substr(at, std::min<size_t>(50000, upTo - at)));
      Run();
      if (afterPiece) afterPiece();
    }
  }
  const TMerovixProxy* Binding() { return window->Proxies().FindByDocument(main); }

  TGUID main = NewGUID();
  std::string snapshot;
};

TEST_F(WindowLongBodyTest, TheTabShowsOnceTheWholeBodyIsInWithEveryLineEditable) {
  int piecesWithoutTab = 0;
  SendBody(snapshot, std::string::npos, [&] {
    if (Pages()->count() == 1) ++piecesWithoutTab;
  });
  EXPECT_GT(piecesWithoutTab, 3) << "no tab while the body is on its way";
  ASSERT_EQ(Pages()->count(), 2);
  EXPECT_EQ(Pages()->tabText(1), QStringLiteral("main.cpp"));
  const TCodeEditor* editor = window->EditorOf(main);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->LineCount(), kLines);
  EXPECT_EQ(editor->Line(kLines - 1), "  int value_5999 = compute(5999);");
  ASSERT_NE(Binding(), nullptr);
  EXPECT_TRUE(Binding()->Tracking());
  EXPECT_EQ(Binding()->Manager->Count(), kLines);
  EXPECT_THAT(Sent(), ElementsAre("SYNC:READY:" + GUIDToBase64(main) + ":" + S));
  EXPECT_TRUE(watcher.TakeMessages().empty());
}

TEST_F(WindowLongBodyTest, ARecordThatFailsOnTheWayLeavesTheLinesReadBeforeIt) {
  std::string broken = snapshot;
  size_t at = 0;
  for (int i = 0; i < 4000; ++i) at = broken.find("\r\n", at) + 2;
  broken = broken.substr(0, at) + "x" + broken.substr(at);  // a record of a length no Base64 has
  SendBody(broken, std::string::npos);
  const std::vector<std::string> said = watcher.TakeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], StartsWith("main.cpp could not be read: "));
  ASSERT_EQ(Pages()->count(), 2);
  EXPECT_EQ(window->EditorOf(main)->LineCount(), 4000);
  EXPECT_EQ(Binding()->Manager->Count(), 4000);
  EXPECT_TRUE(Sent().empty()) << "no READY for a body not read";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowLongBodyTest, ABodyCutOffByTheEndOfTheConnectionLeavesNoDocument) {
  SendBody(snapshot, 5 * TMerovixClient::kBodyProgressStep);
  ASSERT_NE(Binding(), nullptr) << "the document is being loaded";
  EXPECT_EQ(Pages()->count(), 1);
  peer->Close();
  Run();
  EXPECT_EQ(Binding(), nullptr);
  EXPECT_EQ(Pages()->count(), 1);
}

}  // namespace
}  // namespace merovix::ui_test
