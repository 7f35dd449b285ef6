// The share a window runs: the sharing user enrolled once, the shared folder
// rooted at the default group, the server on both stores.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Base64.h"
#include "core/Md5.h"
#include "protocol/LocalShare.h"
#include "protocol/MemoryTransport.h"
#include "store/StoreTestSupport.h"

namespace merovix {
namespace {

using testing_support::ReadBytes;
using testing_support::TTempDir;

TEST(LocalShare, EnrolsTheSharerOnceAndRootsTheFolderAtTheDefaultGroup) {
  TTempDir data, share;
  std::filesystem::create_directory(share / "src");
  TMemoryTransport transport;
  {
    TLocalShare first(transport, data.Path(), "ann", "secret", share.Path());
    const TGUID ann = first.AccountStore.Authenticate("ann", Base64Encode(PasswordDigest("secret")));
    ASSERT_FALSE(ann.IsNull());
    EXPECT_TRUE(first.AccountStore.IsMember(ann, first.Group()));
    EXPECT_EQ(first.FileStore.FolderCount(first.Group()), 1u) << "the shared folder hangs below the group";
    first.Listen(0);
    EXPECT_TRUE(first.Server.Active());
  }
  const std::string membership = ReadBytes(data / "membership.dat");

  // Sharing again under the same name with another password changes no
  // account and adds no membership (not even a null one).
  TLocalShare second(transport, data.Path(), "ann", "other", share.Path());
  EXPECT_EQ(ReadBytes(data / "membership.dat"), membership);
  EXPECT_TRUE(second.AccountStore.Authenticate("ann", Base64Encode(PasswordDigest("other"))).IsNull());
  EXPECT_EQ(second.AccountStore.GroupMemberCount(second.Group()), 1u);

  // A name the store refuses is not enrolled either; the share still opens.
  TLocalShare refused(transport, data.Path(), "a:b", "pw", share.Path());
  EXPECT_EQ(ReadBytes(data / "membership.dat"), membership);
}

TEST(LocalShare, APortInUseIsTheCallersToReport) {
  TTempDir data, share;
  TMemoryTransport transport;
  TLocalShare first(transport, data.Path(), "ann", "pw", share.Path());
  first.Listen(0);
  TLocalShare second(transport, data.Path(), "ann", "pw", share.Path());
  EXPECT_THROW(second.Listen(first.Server.ListeningPort()), ETransportError);
  EXPECT_FALSE(second.Server.Active());
}

}  // namespace
}  // namespace merovix
