// How a share ends in both programs: the notices first, time for them to
// leave, then every connection closed.
#include "protocol/ShareShutdown.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

TEST_F(ServerTest, ShuttingDownAShareTellsEveryLoggedInGroupBeforeClosing) {
  const TGUID otherGroup = NewGUID();
  accounts.Add("ann", "pw");
  accounts.Add("cid", "pw", {otherGroup});
  server->MaxConnections = -1;
  RawPeer& a = LoggedIn("ann");
  RawPeer& c = LoggedIn("cid");
  RawPeer& stranger = Connect();
  Run();
  a.Take();
  c.Take();
  stranger.Take();

  std::vector<int> waits;
  std::vector<bool> connectedWhileWaiting;
  ShutDownShare(*server, [&](int ms) {
    waits.push_back(ms);
    Run();  // the event loop: the notices leave, closings are seen
    connectedWhileWaiting.push_back(!a.disconnected);
  });
  EXPECT_EQ(waits, (std::vector<int>{kShutdownNoticeMs, 0}));
  EXPECT_EQ(connectedWhileWaiting, (std::vector<bool>{true, false}))
      << "the notices get their time before the connections close";
  EXPECT_FALSE(server->Active());
  EXPECT_EQ(a.Take(), std::vector<std::string>{ShutdownLine(a.group)});
  EXPECT_EQ(c.Take(), std::vector<std::string>{ShutdownLine(otherGroup)});
  EXPECT_TRUE(stranger.Take().empty()) << "a connection that never logged in belongs to no group";
  EXPECT_TRUE(a.disconnected && c.disconnected && stranger.disconnected);
  EXPECT_EQ(server->SessionCount(), 0u);
}

TEST_F(ServerTest, ShuttingDownAShareNobodyJoinedOnlyStopsIt) {
  int calls = 0;
  ShutDownShare(*server, [&](int) { ++calls; });
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(server->Active());
  EXPECT_EQ(server->ListeningPort(), 0);
}

}  // namespace
}  // namespace merovix::server_test
