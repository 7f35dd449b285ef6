// The account rules both programs share: adding a user to the default
// group, listing the group's users, the nickname rule, and the name a shared
// folder goes by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Md5.h"
#include "store/FolderPath.h"
#include "store/GroupUsers.h"
#include "StoreTestSupport.h"

namespace merovix {
namespace {

using testing_support::TTempDir;

// Each test gets a fresh account store in the data folder of its own scratch directory.
class GroupUsers : public ::testing::Test {
 protected:
  TTempDir tmp;
  // Declared after tmp, so the scratch directory exists before the account store is built on it.
  TMAuthPhysical accounts{tmp / "data"};
};

TEST_F(GroupUsers, AnAddedUserIsAMemberOfTheDefaultGroupAndCanLogIn) {
  const TGUID ann = AddGroupUser(accounts, "ann", "secret");
  ASSERT_FALSE(ann.IsNull());
  EXPECT_TRUE(accounts.IsMember(ann, accounts.DefaultGroup()));
  // Authenticate takes the base64 of the password digest and answers the user's ID.
  EXPECT_EQ(accounts.Authenticate("ann", Base64Encode(PasswordDigest("secret"))), ann);
  EXPECT_EQ(GroupUserNames(accounts), std::vector<std::string>{"ann"});
}

TEST_F(GroupUsers, ARefusedOrKnownNameAddsNothing) {
  AddGroupUser(accounts, "ann", "secret");
  // ann is already taken, and the other three break the nickname rule: empty, holding a colon, or
  // beginning with a double quote.
  for (const char* name : {"ann", "a:b", "", "\"quoted"}) {
    EXPECT_TRUE(AddGroupUser(accounts, name, "other").IsNull()) << name;
  }
  // Only ann is a member after the refused additions.
  EXPECT_EQ(accounts.GroupMemberCount(accounts.DefaultGroup()), 1u);
  EXPECT_EQ(GroupUserNames(accounts), std::vector<std::string>{"ann"});
}

TEST_F(GroupUsers, ListingKeepsTheStoresOrderLeavesDeletedUsersOutAndNeverReadsPastTheEnd) {
  for (const char* name : {"cid", "ann", "bob"}) AddGroupUser(accounts, name, "pw");
  // ann is deleted between cid and bob, so the listing keeps the order users were added in and
  // leaves ann out.
  accounts.DeleteUser("ann", accounts.DefaultGroup());
  // A member of another group is no user of the default group.
  const TGUID other = NewGUID();
  // dan belongs only to another group, so the default group's listing skips him.
  const TGUID stranger = accounts.AddUser("dan", PasswordDigest("pw"), other);
  accounts.AddMembership(stranger, other);
  EXPECT_EQ(GroupUserNames(accounts), (std::vector<std::string>{"cid", "bob"}));
}

TEST_F(GroupUsers, AListedNameMatchesInAnyLetterCase) {
  AddGroupUser(accounts, "Ann", "pw");
  EXPECT_TRUE(GroupListsUser(accounts, "ann"));
  EXPECT_TRUE(GroupListsUser(accounts, "ANN"));
  EXPECT_FALSE(GroupListsUser(accounts, "anna"));
  // After the deletion no spelling matches.
  accounts.DeleteUser("Ann", accounts.DefaultGroup());
  EXPECT_FALSE(GroupListsUser(accounts, "ann"));
}

TEST(NicknameRule, RefusalsAreWordedOnceForBothPrograms) {
  struct Case {
    std::string name;
    std::string refusal;
  };
  // Every refusal except a missing name is the quoted name followed by this fixed text.
  const std::string rule =
      "\" cannot be used: a nickname must not hold \"=\", \":\", spaces or control characters, nor begin with a "
      "double quote.";
  // A name made only of spaces counts as missing rather than as holding spaces, and a non-ASCII
  // letter is accepted.
  const std::vector<Case> cases{
      {"ann", ""},
      {"zoë", ""},
      {"", "A valid nickname is required."},
      {"  ", "A valid nickname is required."},
      {"a:b", "The nickname \"a:b" + rule},
      {"a=b", "The nickname \"a=b" + rule},
      {"a b", "The nickname \"a b" + rule},
      {"a\tb", "The nickname \"a\tb" + rule},
      {"\"ann", "The nickname \"\"ann" + rule},
  };
  for (const Case& c : cases) EXPECT_EQ(NicknameRefusal(c.name), c.refusal) << c.name;
}

TEST(SharedFolderName, IsAbsoluteWithoutDotsOrATrailingSlash) {
  TTempDir tmp;
  std::filesystem::create_directories(tmp / "share/sub");
  // The working directory is saved because the relative cases resolve against share/sub.
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(tmp / "share/sub");
  struct Case {
    std::string given;
    std::string expected;
  };
  // Dot components and doubled slashes collapse, trailing slashes are dropped, and "/" stays "/".
  const std::vector<Case> cases{
      {".", tmp / "share/sub"},
      {"..", tmp / "share"},
      {"./", tmp / "share/sub"},
      {"../sub/", tmp / "share/sub"},
      {tmp / "share//sub/.", tmp / "share/sub"},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsoluteFolder(c.given), c.expected) << c.given;
  // Restored before tmp removes the directory the process is standing in.
  std::filesystem::current_path(here);
}

}  // namespace
}  // namespace merovix
