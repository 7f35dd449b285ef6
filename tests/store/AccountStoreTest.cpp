/*
 * Tests TMAuthPhysical, the account store kept as files in a data folder: users.dat with
 * "name=id:hash" lines, membership.dat with "user:group" lines and base.dat with the DEFAULTGROUP
 * setting, each line ended by CR LF. Each test builds stores on a fresh temporary folder, drives
 * them through their public calls and checks both the answers and the exact bytes on disk. Later
 * tests write hand-made, damaged and random file contents first, to check that lines are split
 * only at CR LF and that no content makes a lookup fail.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/Base64.h"
#include "core/Md5.h"
#include "store/MAuthPhysical.h"
#include "StoreTestSupport.h"

namespace merovix {
namespace {

namespace fs = std::filesystem;
using testing_support::ModeOf;
using testing_support::ReadBytes;
using testing_support::TTempDir;
using testing_support::WriteBytes;

// Authenticate and CheckPassword take the digest in Base64, while AddUser takes the raw digest, so
// this helper gives the form a login sends.
std::string Hash(const std::string& password) { return Base64Encode(PasswordDigest(password)); }

class AccountStore : public ::testing::Test {
 protected:
  std::string Data() const { return tmp / "data"; }
  std::string File(const std::string& name) const { return Data() + "/" + name; }

  TTempDir tmp;
};

TEST_F(AccountStore, FirstStartCreatesAPrivateFolderAndEmptyFiles) {
  // Three missing levels of folders: the constructor creates all of them, with the data folder
  // itself at 0700.
  std::string nested = tmp / "deep/er/data";
  TMAuthPhysical store(nested);
  EXPECT_EQ(ModeOf(nested), 0700u);
  for (const char* name : {"users.dat", "groups.dat", "membership.dat"}) {
    EXPECT_TRUE(fs::is_regular_file(nested + "/" + name)) << name;
    EXPECT_EQ(fs::file_size(nested + "/" + name), 0u) << name;
    EXPECT_EQ(ModeOf(nested + "/" + name), 0600u) << name;
  }
  // base.dat does not exist until the default group is first asked for.
  EXPECT_FALSE(fs::exists(nested + "/base.dat"));

  // The first call makes a new group and writes it; the second call and a new store on the same
  // folder both return the same group.
  TGUID group = store.DefaultGroup();
  EXPECT_FALSE(group.IsNull());
  EXPECT_EQ(store.DefaultGroup(), group);
  EXPECT_EQ(ReadBytes(nested + "/base.dat"), "DEFAULTGROUP=" + GUIDToBase64(group) + "\r\n");
  EXPECT_EQ(ModeOf(nested + "/base.dat"), 0600u);
  EXPECT_EQ(TMAuthPhysical(nested).DefaultGroup(), group);
}

TEST_F(AccountStore, DefaultFolderIsDataBesideTheProgram) {
  // /proc/self/exe names the running test program, so the expected default is the "data" folder
  // beside it.
  std::string program = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(TMAuthPhysical::DefaultDataFolder(), fs::path(program).parent_path().string() + "/data");
}

TEST_F(AccountStore, AddUserAppendsExactlyOneLineAndRefusesAKnownName) {
  TMAuthPhysical store(Data());
  TGUID group = store.DefaultGroup();
  std::string digest = PasswordDigest("secret");
  TGUID ann = store.AddUser("ann", digest, group);
  ASSERT_FALSE(ann.IsNull());
  // A user's line is the name, '=', the Base64 id, ':', the Base64 digest and CR LF.
  std::string annLine = "ann=" + GUIDToBase64(ann) + ":" + Base64Encode(digest) + "\r\n";
  EXPECT_EQ(ReadBytes(File("users.dat")), annLine);

  // A second add under a known name returns the null GUID and leaves the file byte for byte as it
  // was.
  EXPECT_TRUE(store.AddUser("ann", PasswordDigest("other"), group).IsNull());
  EXPECT_EQ(ReadBytes(File("users.dat")), annLine);

  EXPECT_EQ(store.Authenticate("ann", Hash("secret")), ann);
  EXPECT_TRUE(store.Authenticate("ann", Hash("wrong")).IsNull());
  // Names are matched with case when logging in: "Ann" does not find ann.
  EXPECT_TRUE(store.Authenticate("Ann", Hash("secret")).IsNull());
  EXPECT_TRUE(store.CheckPassword("ann", Hash("secret")));
  EXPECT_EQ(store.UserName(ann), "ann");
}

TEST_F(AccountStore, NamesThatCouldNeverLogInAreRefused) {
  TMAuthPhysical store(Data());
  // Each bad name is empty, blank, holds a field separator ('=' or ':'), whitespace or a control
  // character, or starts with a quote; the NUL name is built with an explicit length so the string
  // keeps its zero byte.
  for (const std::string& bad : std::vector<std::string>{"", "   ", "a=b", "a:b", "two words", "tab\there", "cr\rlf\n", "\"quoted",
                          std::string("nul\0", 4), "del\x7f"}) {
    EXPECT_TRUE(store.AddUser(bad, PasswordDigest("p"), NullGUID).IsNull()) << bad;
  }
  // None of the refused names reached the file.
  EXPECT_EQ(fs::file_size(File("users.dat")), 0u);
  // Apostrophes, a quote inside the name, UTF-8 letters, dots, dashes and underscores are all
  // accepted.
  for (std::string good : {"bob", "o'brien", "quote\"inside", "Jos\xc3\xa9", "x.y-z_1"})
    EXPECT_FALSE(store.AddUser(good, PasswordDigest("p"), NullGUID).IsNull()) << good;
}

TEST_F(AccountStore, DeleteBlanksTheLineInPlaceAndKeepsMemberships) {
  TMAuthPhysical store(Data());
  TGUID group = store.DefaultGroup();
  TGUID ann = store.AddUser("ann", PasswordDigest("a"), group);
  TGUID bob = store.AddUser("bob", PasswordDigest("b"), group);
  store.AddMembership(ann, group);
  store.AddMembership(bob, group);
  std::string before = ReadBytes(File("users.dat"));
  // annLength is ann's line without its CR LF, since her line is the first in the file.
  size_t annLength = before.find("\r\n");

  store.DeleteUser("ann", group);
  std::string after = ReadBytes(File("users.dat"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, annLength + 2), std::string(annLength, ' ') + "\r\n");
  // Deleting overwrites ann's bytes with spaces and keeps her CR LF, so the size of the file and
  // bob's line that follows are unchanged.
  EXPECT_EQ(after.substr(annLength + 2), before.substr(annLength + 2));

  EXPECT_FALSE(store.UserExists("ann"));
  EXPECT_FALSE(store.UserExists(""));  // the blanked line holds no user
  EXPECT_TRUE(store.Authenticate("ann", Hash("a")).IsNull());
  EXPECT_EQ(store.UserName(ann), "");
  // Memberships are not touched by a delete: the group still counts both ann and bob.
  EXPECT_EQ(store.GroupMemberCount(group), 2u);
  EXPECT_EQ(store.Authenticate("bob", Hash("b")), bob);

  // Adding the name again gives a new id, and the new password is the one that logs in.
  TGUID again = store.AddUser("ann", PasswordDigest("a2"), group);
  EXPECT_FALSE(again.IsNull());
  EXPECT_NE(again, ann);
  EXPECT_EQ(store.Authenticate("ann", Hash("a2")), again);
}

TEST_F(AccountStore, MembershipsAreWrittenOnceAndIndexedInFileOrder) {
  TMAuthPhysical store(Data());
  TGUID g1 = NewGUID(), g2 = NewGUID(), user = NewGUID(), other = NewGUID();
  store.AddMembership(user, g1);
  // The repeated membership is not written a second time; the one with the null user is.
  store.AddMembership(user, g1);
  store.AddMembership(other, g1);
  store.AddMembership(user, g2);
  store.AddMembership(NullGUID, g1);  // what a refused AddUser leads the dialog to do
  EXPECT_EQ(ReadBytes(File("membership.dat")),
            GUIDToBase64(user) + ":" + GUIDToBase64(g1) + "\r\n" + GUIDToBase64(other) + ":" + GUIDToBase64(g1) +
                "\r\n" + GUIDToBase64(user) + ":" + GUIDToBase64(g2) + "\r\n" + GUIDToBase64(NullGUID) + ":" +
                GUIDToBase64(g1) + "\r\n");

  EXPECT_TRUE(store.IsMember(user, g2));
  EXPECT_FALSE(store.IsMember(other, g2));
  EXPECT_EQ(store.UserGroupCount(user), 2u);
  EXPECT_EQ(store.UserGroup(user, 0), g1);
  EXPECT_EQ(store.UserGroup(user, 1), g2);
  // Indexes count a user's or a group's memberships in file order; an index past the last one
  // gives the null GUID.
  EXPECT_TRUE(store.UserGroup(user, 2).IsNull());
  // g1 has three members (user, other and the null GUID), so index 2 names the null user and index
  // 3 lies past the end; both give the null GUID.
  EXPECT_EQ(store.GroupMemberCount(g1), 3u);
  EXPECT_EQ(store.GroupMember(g1, 0), user);
  EXPECT_EQ(store.GroupMember(g1, 1), other);
  EXPECT_TRUE(store.GroupMember(g1, 2).IsNull());
  EXPECT_TRUE(store.GroupMember(g1, 3).IsNull());
  EXPECT_TRUE(store.UserGroup(NewGUID(), 0).IsNull());
}

TEST_F(AccountStore, TwoStoresOnTheSameFilesSeeEachOthersWrites) {
  TMAuthPhysical dialog(Data());
  TMAuthPhysical window(Data());
  TGUID group = window.DefaultGroup();
  // The dialog store was opened before window made the group, so answers come from the files as
  // they stand at each call, not from what a store read when it was opened.
  EXPECT_EQ(dialog.DefaultGroup(), group);  // opened before the group was made, still agrees

  TGUID ann = dialog.AddUser("ann", PasswordDigest("a"), group);
  dialog.AddMembership(ann, group);
  EXPECT_EQ(window.Authenticate("ann", Hash("a")), ann);
  EXPECT_EQ(window.UserGroup(ann, 0), group);
  EXPECT_TRUE(window.AddUser("ann", PasswordDigest("x"), group).IsNull());
  window.DeleteUser("ann", group);
  EXPECT_FALSE(dialog.UserExists("ann"));
}

TEST_F(AccountStore, LinesEndOnlyAtCrLfAndAMissingLastCrLfIsSupplied) {
  TGUID ann = NewGUID(), bob = NewGUID(), carl = NewGUID();
  fs::create_directories(Data());
  // ann's line has a lone LF inside, so "x=..." is not a line of its own; bob's
  // first line has a wrong hash, his second the right one; carl's lacks CR LF.
  WriteBytes(File("users.dat"), "ann=" + GUIDToBase64(ann) + ":" + Hash("a") + "\nx=y:z\r\n" + "bob=" +
                                    GUIDToBase64(NewGUID()) + ":" + Hash("old") + "\r\n" + "bob=" + GUIDToBase64(bob) +
                                    ":" + Hash("b") + "\r\n" + "carl=" + GUIDToBase64(carl) + ":" + Hash("c"));
  TMAuthPhysical store(Data());
  EXPECT_FALSE(store.UserExists("x"));
  EXPECT_TRUE(store.Authenticate("ann", Hash("a")).IsNull());
  EXPECT_EQ(store.Authenticate("bob", Hash("b")), bob);
  EXPECT_EQ(store.Authenticate("carl", Hash("c")), carl);

  // Appending after the unfinished line does not run into it.
  TGUID dan = store.AddUser("dan", PasswordDigest("d"), NullGUID);
  EXPECT_EQ(store.Authenticate("carl", Hash("c")), carl);
  EXPECT_EQ(store.Authenticate("dan", Hash("d")), dan);

  // Deleting the last line (no CR LF before the append) blanks its bytes only.
  std::string before = ReadBytes(File("users.dat"));
  store.DeleteUser("dan", NullGUID);
  std::string after = ReadBytes(File("users.dat"));
  EXPECT_EQ(after.size(), before.size());
  // dan's line was appended with its CR LF, and blanking it keeps that ending and the file's size.
  EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
}

TEST_F(AccountStore, DefaultGroupUsesTheFirst24CharactersOfTheSetting) {
  fs::create_directories(Data());
  TGUID group = NewGUID();
  // The key is matched without case and the LF-ended "other=1" line is kept; of the value, only
  // the first 24 characters, the length of a GUID in Base64, are used.
  WriteBytes(File("base.dat"), "other=1\nDefaultGroup=" + GUIDToBase64(group) + "trailing junk\r\n");
  TMAuthPhysical store(Data());
  EXPECT_EQ(store.DefaultGroup(), group);

  TGUID next = NewGUID();
  store.SetDefaultGroup(next);
  // Rewriting the setting gives the other line a CR LF, writes the key in capitals and drops the
  // trailing junk.
  EXPECT_EQ(ReadBytes(File("base.dat")), "other=1\r\nDEFAULTGROUP=" + GUIDToBase64(next) + "\r\n");
}

TEST_F(AccountStore, DamagedFilesNeverBreakALookup) {
  fs::create_directories(Data());
  TGUID group = NewGUID();
  // The length is given explicitly, so the leading zero byte is part of the text.
  std::string junk("\0\xff=:\r\n=\r\n:\r\n\r\n\r\r\n=x:\r\nabc:d\r\n", 29);
  WriteBytes(File("users.dat"), junk + "==:=:==\r\n\xff");
  // "A:<group>" counts as a membership of the group even though "A" is no GUID text.
  WriteBytes(File("membership.dat"), junk + "A:" + GUIDToBase64(group) + "\r\nshort:x\r\n");
  TMAuthPhysical store(Data());
  EXPECT_FALSE(store.UserExists("nobody"));
  // These calls have no answer to check; they only have to return on damaged files.
  store.Authenticate("", "");
  EXPECT_EQ(store.UserName(NewGUID()), "");
  EXPECT_EQ(store.GroupMemberCount(group), 1u);
  EXPECT_TRUE(store.GroupMember(group, 0).IsNull());  // "A" is no GUID text
  for (size_t i = 0; i < 4; ++i) store.UserGroup(NullGUID, i);
  store.DeleteUser("", NullGUID);
  store.DeleteUser("abc", NullGUID);
  // Adding a user still works after the damaged lines, and the new user is found at once.
  EXPECT_FALSE(store.AddUser("eve", PasswordDigest("e"), group).IsNull());
  EXPECT_TRUE(store.UserExists("eve"));
}

// Arbitrary file contents (built from the tokens the parser cares about and
// random bytes) must give answers, never a crash; run under the sanitizers.
TEST_F(AccountStore, RandomFileContentsAreReadSafely) {
  uint32_t x = 2463534242u;
  // A fixed seed makes every run write the same 300 sets of random files.
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  TGUID group = NewGUID(), user = NewGUID();
  const std::string tokens[] = {"=", ":", "\r\n", "\n", "\r", " ", "\"", GUIDToBase64(group), GUIDToBase64(user),
                                "ann", "DEFAULTGROUP=", "AAAA", std::string(1, '\0')};
  auto randomText = [&] {
    std::string text;
    // Up to 39 pieces per file; about one in three is a random byte, the rest are tokens the
    // parser splits on or looks for.
    for (uint32_t n = next() % 40; n > 0; --n) {
      if (next() % 3 == 0)
        text += static_cast<char>(next());
      else
        text += tokens[next() % std::size(tokens)];
    }
    return text;
  };
  fs::create_directories(Data());
  for (int round = 0; round < 300; ++round) {
    WriteBytes(File("users.dat"), randomText());
    WriteBytes(File("membership.dat"), randomText());
    WriteBytes(File("base.dat"), randomText());
    TMAuthPhysical store(Data());
    try {
      store.DefaultGroup();
    } catch (const EBase64Error&) {
      // A DEFAULTGROUP value that is no GUID text is reported, as documented.
    }
    store.UserExists("ann");
    store.CheckPassword("ann", "AAAA");
    store.Authenticate("ann", GUIDToBase64(group));
    store.UserName(user);
    store.UserGroupCount(user);
    store.IsMember(user, group);
    for (size_t i = 0; i < 3; ++i) {
      store.UserGroup(user, i);
      store.GroupMember(group, i);
    }
    store.GroupMemberCount(group);
    std::string before = ReadBytes(File("users.dat"));
    store.DeleteUser("ann", group);
    // Deleting never changes the size of users.dat, whatever the file held.
    EXPECT_EQ(ReadBytes(File("users.dat")).size(), before.size());
    TGUID added = store.AddUser("zed", PasswordDigest("z"), group);
    // Whenever the add succeeds, the new user must be found at once, both by login and by id.
    if (!added.IsNull()) {
      EXPECT_EQ(store.Authenticate("zed", Hash("z")), added) << round;
      EXPECT_EQ(store.UserName(added), "zed") << round;
    }
    store.AddMembership(user, group);
    // The membership was either written now or already in the file, so the user must be a member
    // afterwards.
    EXPECT_TRUE(store.IsMember(user, group)) << round;
  }
}

}  // namespace
}  // namespace merovix
