/*
 * Tests of TGUID, its text forms and the folder and document record lists. They check that the
 * byte layout, the braced hex text and the base64 text all describe the same fields, and that
 * fresh ids are distinct, including across fork. They also check that adding a record whose ID is
 * already present updates that record instead of adding another.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "core/Base64.h"
#include "core/Guid.h"
#include "core/Records.h"

namespace merovix {
namespace {

// Each field holds distinct bytes, so the byte order in the checks shows which field went where.
TGUID Sample() {
  TGUID g;
  g.D1 = 0x01234567;
  g.D2 = 0x89AB;
  g.D3 = 0xCDEF;
  g.D4 = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
  return g;
}

TEST(Guid, MemoryLayoutIsLittleEndianFields) {
  // D1, D2 and D3 are stored low byte first, and D4 as given: 0x01234567 becomes 67 45 23 01.
  auto b = Sample().Bytes();
  const uint8_t expected[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], expected[i]) << i;
  EXPECT_EQ(TGUID::FromBytes(b.data()), Sample());
}

TEST(Guid, BracedTextFollowsFieldLayout) {
  EXPECT_EQ(GUIDToString(Sample()), "{01234567-89AB-CDEF-F0E1-D2C3B4A59687}");
  EXPECT_EQ(GUIDToString(NullGUID), "{00000000-0000-0000-0000-000000000000}");
  // Lowercase hex parses to the same value as uppercase.
  EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-f0e1-d2c3b4a59687}"), Sample());
  for (const char* bad : {"", "{01234567-89AB-CDEF-F0E1-D2C3B4A5968}", "01234567-89AB-CDEF-F0E1-D2C3B4A596870",
                          "{01234567-89AB-CDEF-F0E1-D2C3B4A5968G}", "{01234567+89AB-CDEF-F0E1-D2C3B4A59687}",
                          // a byte just beside each run of digits, and one whose low bits are a digit's
                          "{/1234567-89AB-CDEF-F0E1-D2C3B4A59687}", "{01234567-89AB-CDEF-F0E1-D2C3B4A5968:}",
                          "{01234567-@9AB-CDEF-F0E1-D2C3B4A59687}", "{01234567-89AB-`DEF-F0E1-D2C3B4A59687}",
                          "{01234567-89AB-CDEF-F0g1-D2C3B4A59687}", "{01234567-89AB-CDEF-F0E1-D2C3B4A5968\xB0}"})
    EXPECT_FALSE(StringToGUID(bad).has_value()) << bad;
}

TEST(Guid, FreshIdsAreDistinctAndRoundTrip) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    TGUID g = NewGUID();
    EXPECT_FALSE(g.IsNull());
    EXPECT_EQ(StringToGUID(GUIDToString(g)), g);
    std::string text = GUIDToBase64(g);
    // 16 bytes make five 3-byte groups plus one byte left over, so the text is 24 characters and
    // ends in two padding characters.
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text.substr(22), "==");
    EXPECT_EQ(Base64ToGUID(text), g);
    // Base64ToGUID stops at the CR LF, so the text after it does not change the result.
    EXPECT_EQ(Base64ToGUID(text + "\r\nrest"), g);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Ids come from a block of the system's random bytes kept by each thread: a
// child of fork must not make the ids its parent makes next.
TEST(Guid, AForkedChildMakesOtherIdsThanItsParent) {
  NewGUID();  // the block is partly used before the fork
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const TGUID id = NewGUID();
    const ssize_t written = write(ends[1], &id, sizeof id);
    // _exit ends the child without running the test framework's exit handlers.
    _exit(written == sizeof id ? 0 : 1);
  }
  // The parent closes its write end so that read sees end of file if the child dies without
  // writing.
  close(ends[1]);
  const TGUID mine = NewGUID();
  TGUID theirs;
  EXPECT_EQ(read(ends[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(mine, theirs);
}

TEST(Guid, GuidTextEdgeCases) {
  EXPECT_EQ(GUIDToBase64(NullGUID), "AAAAAAAAAAAAAAAAAAAAAA==");
  EXPECT_EQ(Base64ToGUID("AAAAAAAAAAAAAAAAAAAAAA=="), NullGUID);
  EXPECT_EQ(Base64ToGUID(""), NullGUID);
  // Fewer than 16 decoded bytes: the rest is zero.
  TGUID short4 = Base64ToGUID("////");
  // "////" decodes to three 0xFF bytes, which fill the low three bytes of D1 in little-endian
  // order, giving 0x00FFFFFF.
  EXPECT_EQ(short4.D1, 0x00FFFFFFu);
  EXPECT_EQ(short4.D2, 0);
  // Five characters cannot be whole base64 groups, so decoding throws.
  EXPECT_THROW(Base64ToGUID("ABCDE"), EBase64Error);
}

TEST(Records, AddOrRenameKeepsContainerAndLink) {
  TPEERGROUPFOLDERS folders;
  TGUID a = NewGUID(), p1 = NewGUID(), p2 = NewGUID();
  int node = 0;
  TFOLDERINFO* first = folders.AddFolderInfo(p1, a, "/share/a", &node);
  // The second add keeps the first ParentID and Node, even though it passes nullptr, and changes
  // only the Name.
  TFOLDERINFO* again = folders.AddFolderInfo(p2, a, "/share/b", nullptr);
  EXPECT_EQ(first, again);
  EXPECT_EQ(folders.Count(), 1u);
  EXPECT_EQ(again->ParentID, p1);
  EXPECT_EQ(again->Name, "/share/b");
  EXPECT_EQ(again->Node, &node);
  EXPECT_EQ(folders.FindFolderInfo(NullGUID), nullptr);

  TPEERGROUPDOCUMENTS docs;
  EXPECT_EQ(docs.FindDocumentInfo(a), nullptr);
  TGUID d1 = NewGUID(), d2 = NewGUID();
  docs.AddDocumentInfo(d1, p1, "x.cpp", nullptr);
  docs.AddDocumentInfo(d2, p1, "y.cpp", nullptr);
  // The d1 entry keeps its place and its FolderID, and only its name changes.
  docs.AddDocumentInfo(d1, p2, "z.cpp", nullptr);
  ASSERT_EQ(docs.Count(), 2u);
  EXPECT_EQ(docs[0]->Name, "z.cpp");
  EXPECT_EQ(docs[0]->FolderID, p1);
  EXPECT_EQ(docs[1]->ID, d2);

  docs.Clear();
  // Clearing an empty list is allowed, and the list can be filled again afterwards.
  docs.Clear();
  EXPECT_EQ(docs.Count(), 0u);
  EXPECT_EQ(docs.FindDocumentInfo(d1), nullptr);
  TDOCUMENTINFO* fresh = docs.AddDocumentInfo(d1, p2, "n.cpp", nullptr);
  EXPECT_EQ(fresh->FolderID, p2);
}

}  // namespace
}  // namespace merovix
