/*
 * Tests TMFSPhysical, a store that presents one directory on disk as a folder tree holding
 * documents. The fixtures build real directories, files and symbolic links in a per-test scratch
 * folder, build the store over them, and read it back through FolderCount/FolderAt,
 * DocumentCount/DocumentAt and the lookup helpers below. Folder records come from a scan at
 * construction and are reconciled by Refresh, while every document listing scans its folder again.
 * The tests therefore change the disk between calls and check that IDs, records and line endings
 * carry over. Create, rename, delete and commit are checked against the bytes and modes on disk,
 * against names from peers, and against files or folders swapped for links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/Text.h"
#include "store/MFSPhysical.h"
#include "store/StoreError.h"
#include "StoreTestSupport.h"

namespace merovix {
namespace {

namespace fs = std::filesystem;
using testing_support::ModeOf;
using testing_support::ReadBytes;
using testing_support::TTempDir;
using testing_support::WriteBytes;

// Collects the Name of each direct child of parent in the store's order. Folder names are full
// paths on disk, so callers compare them with share + "/a" and the like.
std::vector<std::string> FolderNames(TMFSPhysical& store, const TGUID& parent) {
  std::vector<std::string> names;
  for (size_t i = 0; i < store.FolderCount(parent); ++i) names.push_back(store.FolderAt(parent, i)->Name);
  return names;
}

// Counts once and then asks DocumentAt for each index. Document names are bare file names, unlike
// folder names.
std::vector<std::string> DocumentNames(TMFSPhysical& store, const TGUID& folder) {
  std::vector<std::string> names;
  size_t count = store.DocumentCount(folder);
  for (size_t i = 0; i < count; ++i) names.push_back(store.DocumentAt(folder, i)->Name);
  return names;
}

// Returns the ID of the first document whose Name matches exactly, or NullGUID when none does.
// Each call lists the folder again, so a file written just before the call is found.
TGUID DocumentID(TMFSPhysical& store, const TGUID& folder, const std::string& name) {
  size_t count = store.DocumentCount(folder);
  for (size_t i = 0; i < count; ++i)
    if (store.DocumentAt(folder, i)->Name == name) return store.DocumentAt(folder, i)->ID;
  return NullGUID;
}

// Depth-first search from RootID on an explicit stack, matching a folder's full-path Name. It
// returns NullGUID when no folder in the tree has that path. Full paths are unique, so the search
// order cannot change the result.
TGUID FolderID(TMFSPhysical& store, const std::string& path) {
  std::vector<TGUID> pending{store.RootID()};
  while (!pending.empty()) {
    TGUID parent = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < store.FolderCount(parent); ++i) {
      TFOLDERINFO* folder = store.FolderAt(parent, i);
      if (folder->Name == path) return folder->ID;
      pending.push_back(folder->ID);
    }
  }
  return NullGUID;
}

// share/
//   .git/objects/     hidden: never scanned
//   .env              hidden file: listed
//   b/c/
//   a/
//   loop -> .         directory link: not followed
//   outside -> /      directory link: not followed
//   readme.txt
//   link.txt -> readme.txt   links are not documents
class ShareTree : public ::testing::Test {
 protected:
  // Builds the tree drawn above. readme.txt is written before link.txt is made to point at it.
  void SetUp() override {
    share = tmp / "share";
    fs::create_directories(share + "/.git/objects");
    fs::create_directories(share + "/b/c");
    fs::create_directories(share + "/a");
    WriteBytes(share + "/.env", "SECRET=1\n");
    WriteBytes(share + "/readme.txt", "hello\n");
    WriteBytes(share + "/a/one.c", "int x;\n");
    fs::create_directory_symlink(".", share + "/loop");
    fs::create_directory_symlink("/", share + "/outside");
    fs::create_symlink("readme.txt", share + "/link.txt");
  }

  // Its destructor removes the whole tree, links included, after each test.
  TTempDir tmp;
  std::string share;
  // A fresh ID per test for the root the store hangs the share under. The share folder gets its
  // own ID, and its ParentID equals root.
  TGUID root = NewGUID();
};

TEST_F(ShareTree, ScanListsVisibleFoldersDepthFirstAndSkipsHiddenFoldersAndLinks) {
  TMFSPhysical store(root, share);
  // The root holds a single folder, named by the full share path.
  ASSERT_EQ(FolderNames(store, root), std::vector<std::string>{share});
  TGUID shareID = store.FolderAt(root, 0)->ID;
  EXPECT_EQ(store.FolderAt(root, 0)->ParentID, root);
  // Only a and b are children: .git, loop and outside are left out, and a comes before b although
  // b was created first.
  EXPECT_EQ(FolderNames(store, shareID), (std::vector<std::string>{share + "/a", share + "/b"}));
  EXPECT_EQ(FolderNames(store, FolderID(store, share + "/b")), std::vector<std::string>{share + "/b/c"});
  // The share has two children, so index 2 is one past the end. FolderAt answers nullptr here,
  // whereas DocumentAt throws std::out_of_range.
  EXPECT_EQ(store.FolderAt(shareID, 2), nullptr);
  EXPECT_EQ(store.FolderCount(store.FolderAt(shareID, 0)->ID), 0u);

  // A hidden file is listed, unlike a hidden folder. link.txt is left out although it points at
  // readme.txt, and a/one.c belongs to a, not to the share.
  EXPECT_EQ(DocumentNames(store, shareID), (std::vector<std::string>{".env", "readme.txt"}));
}

// Peers see each folder's path below the share's parent: the share's own
// name first, nothing of where it lies on this machine.
TEST_F(ShareTree, PeersAreToldFolderNamesBelowTheSharesParent) {
  // Both spellings of the share path must give the same peer names, so the two trailing slashes
  // must change nothing.
  for (const std::string& given : {share, share + "//"}) {
    TMFSPhysical store(root, given);
    const TFOLDERINFO& top = *store.FolderAt(root, 0);
    EXPECT_EQ(store.FolderNameForPeers(top), "share") << given;
    // FindFolder looks a record up by ID and gives null for an ID it does not know.
    const TFOLDERINFO* c = store.FindFolder(FolderID(store, share + "/b/c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(store.FolderNameForPeers(*c), "share/b/c") << given;
    // A record from anywhere else gives away no more than its own name.
    EXPECT_EQ(store.FolderNameForPeers(TFOLDERINFO{NewGUID(), root, "/elsewhere/x", nullptr}), "x");
  }
}

// The share given with two trailing slashes is stored under the plain path, so lookups by the
// plain path still find its subfolders.
TEST_F(ShareTree, TrailingSlashOfTheSharePathIsDropped) {
  TMFSPhysical store(root, share + "//");
  ASSERT_EQ(store.FolderCount(root), 1u);
  EXPECT_EQ(store.FolderAt(root, 0)->Name, share);
  EXPECT_EQ(FolderID(store, share + "/a").IsNull(), false);
}

TEST_F(ShareTree, RefreshDropsDeletedFoldersAddsNewOnesAndKeepsTheRest) {
  TMFSPhysical store(root, share);
  TGUID shareID = FolderID(store, share), a = FolderID(store, share + "/a");
  TGUID b = FolderID(store, share + "/b"), c = FolderID(store, share + "/b/c");
  ASSERT_FALSE(c.IsNull());
  // The record pointer is kept to check, after Refresh, that a surviving folder keeps the same
  // record and not only the same ID.
  TFOLDERINFO* aRecord = store.FindFolder(a);

  fs::remove_all(share + "/b");
  fs::create_directories(share + "/0new/deep");
  // On disk b and its child c are gone, and 0new with 0new/deep is new.
  store.Refresh();

  EXPECT_EQ(store.FindFolder(b), nullptr);
  EXPECT_EQ(store.FindFolder(c), nullptr);
  EXPECT_EQ(FolderID(store, share), shareID);
  EXPECT_EQ(FolderID(store, share + "/a"), a);
  EXPECT_EQ(store.FindFolder(a), aRecord);
  // New folders come after the ones already known.
  EXPECT_EQ(FolderNames(store, shareID), (std::vector<std::string>{share + "/a", share + "/0new"}));
  EXPECT_FALSE(FolderID(store, share + "/0new/deep").IsNull());
  // The ID of a dropped folder lists no documents and does not throw.
  EXPECT_EQ(store.DocumentCount(b), 0u);
}

TEST_F(ShareTree, FolderRenamedOnDiskOnlyInLetterCaseKeepsItsIdsAndDocuments) {
  TMFSPhysical store(root, share);
  TGUID b = FolderID(store, share + "/b"), c = FolderID(store, share + "/b/c");
  WriteBytes(share + "/b/c/x.txt", "x\n");
  // The file was written after the store was built; it is found because DocumentID lists c afresh.
  TGUID doc = DocumentID(store, c, "x.txt");

  fs::rename(share + "/b", share + "/B");
  // Refresh matches B to the old b, so b and c keep their IDs and c keeps b as its parent.
  store.Refresh();

  EXPECT_EQ(FolderID(store, share + "/B"), b);
  EXPECT_EQ(FolderID(store, share + "/B/c"), c);
  EXPECT_EQ(store.FindFolder(c)->ParentID, b);
  std::vector<std::string> lines;
  // SIZE_MAX sets no size limit. The document ID taken before the rename still reads the file now
  // under B/c.
  store.LoadDocumentLines(doc, lines, SIZE_MAX);
  EXPECT_EQ(lines, std::vector<std::string>{"x"});
}

TEST_F(ShareTree, FoldersDifferingOnlyInCaseAreDistinct) {
  // Both a and A exist on disk now, each becoming its own folder.
  fs::create_directories(share + "/A");
  TMFSPhysical store(root, share);
  TGUID upper = FolderID(store, share + "/A"), lower = FolderID(store, share + "/a");
  EXPECT_FALSE(upper.IsNull());
  EXPECT_FALSE(lower.IsNull());
  EXPECT_NE(upper, lower);
  // A Refresh with nothing changed must leave each ID on its own folder, not swap or merge the two
  // by letter case.
  store.Refresh();
  EXPECT_EQ(FolderID(store, share + "/A"), upper);
  EXPECT_EQ(FolderID(store, share + "/a"), lower);
}

// Two folders with their documents, for the listing and content operations.
class TwoFolders : public ::testing::Test {
 protected:
  // The files are written before the store is made, so the construction scan sees both folders.
  // util.c uses CRLF so that tests can tell line-ending handling apart.
  void SetUp() override {
    fs::create_directories(tmp / "share/src");
    fs::create_directories(tmp / "share/docs");
    WriteBytes(tmp / "share/src/main.c", "int main() {\n  return 0;\n}\n");
    WriteBytes(tmp / "share/src/util.c", "a\r\nb\r\n");
    WriteBytes(tmp / "share/docs/notes.txt", "n\n");
    store = std::make_unique<TMFSPhysical>(root, tmp / "share");
    src = FolderID(*store, tmp / "share/src");
    docs = FolderID(*store, tmp / "share/docs");
  }

  // The vector is prefilled with "stale" so that a load which appends instead of replacing shows
  // up as a failure.
  std::vector<std::string> Lines(const TGUID& doc) {
    std::vector<std::string> lines{"stale"};
    store->LoadDocumentLines(doc, lines, SIZE_MAX);
    return lines;
  }

  TTempDir tmp;
  TGUID root = NewGUID();
  // Held by unique_ptr so it can be built in SetUp after the files exist. It is declared after
  // tmp, so it is destroyed before the scratch folder is removed.
  std::unique_ptr<TMFSPhysical> store;
  TGUID src, docs;
};

TEST_F(TwoFolders, DocumentsKeepTheirIdsAndStayUsableWhileOtherFoldersAreListed) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  TGUID notes = DocumentID(*store, docs, "notes.txt");
  ASSERT_FALSE(mainC.IsNull());
  ASSERT_FALSE(notes.IsNull());

  // Another session lists another folder between listing and opening.
  EXPECT_EQ(DocumentNames(*store, docs), std::vector<std::string>{"notes.txt"});
  // The LF-separated file gives three lines, with no empty line after the final break.
  EXPECT_EQ(Lines(mainC), (std::vector<std::string>{"int main() {", "  return 0;", "}"}));
  EXPECT_EQ(store->DocumentName(mainC), "main.c");
  // The saved file keeps LF breaks and a final break, as the expected bytes show.
  store->SaveDocument(mainC, {"int main() {", "  return 1;", "}"});
  EXPECT_EQ(ReadBytes(tmp / "share/src/main.c"), "int main() {\n  return 1;\n}\n");

  // IDs stay the same across repeated listings of both folders.
  EXPECT_EQ(DocumentID(*store, src, "main.c"), mainC);
  EXPECT_EQ(DocumentID(*store, docs, "notes.txt"), notes);
  EXPECT_EQ(DocumentNames(*store, src), (std::vector<std::string>{"main.c", "util.c"}));
}

TEST_F(TwoFolders, EveryListingRescansTheFolder) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  TGUID util = DocumentID(*store, src, "util.c");
  // Three changes before the next listing: a file is added, one is removed, and one is renamed
  // only in letter case.
  WriteBytes(tmp / "share/src/added.h", "");
  fs::remove(tmp / "share/src/util.c");
  fs::rename(tmp / "share/src/main.c", tmp / "share/src/Main.c");

  // Main.c comes before added.h because uppercase letters come before lowercase in byte order.
  EXPECT_EQ(DocumentNames(*store, src), (std::vector<std::string>{"Main.c", "added.h"}));
  EXPECT_EQ(DocumentID(*store, src, "Main.c"), mainC);
  // A removed file's ID is forgotten: its name reads as empty and loading it throws EStoreError.
  EXPECT_EQ(store->DocumentName(util), "");
  EXPECT_THROW(Lines(util), EStoreError);
  EXPECT_EQ(Lines(mainC).size(), 3u);
}

TEST_F(TwoFolders, DocumentAtListsTheFolderAskedForAndRefusesIndexesPastTheEnd) {
  ASSERT_EQ(store->DocumentCount(src), 2u);
  EXPECT_EQ(store->DocumentAt(docs, 0)->Name, "notes.txt");  // never counted: listed on demand
  EXPECT_EQ(store->DocumentAt(src, 1)->Name, "util.c");
  EXPECT_EQ(store->DocumentAt(src, 1)->FolderID, src);
  // src holds two documents, so index 2 is past the end. An unknown folder ID throws the same way.
  EXPECT_THROW(store->DocumentAt(src, 2), std::out_of_range);
  EXPECT_THROW(store->DocumentAt(NewGUID(), 0), std::out_of_range);
}

TEST_F(TwoFolders, UnknownIdsAnswerEmptyAndChangeNothing) {
  TGUID unknown = NewGUID();
  EXPECT_EQ(store->DocumentCount(unknown), 0u);
  EXPECT_EQ(store->DocumentName(unknown), "");
  // Create, delete and rename on an unknown ID return without throwing, while loads and saves
  // throw. The final listing shows that nothing appeared in src.
  store->CreateDocument(unknown, "x.txt");
  store->DeleteDocument(unknown);
  store->RenameDocument(unknown, "y.txt");
  EXPECT_THROW(Lines(unknown), EStoreError);
  EXPECT_THROW(store->SaveDocument(unknown, {"x"}), EStoreError);
  std::ostringstream out;
  EXPECT_THROW(store->LoadDocument(unknown, out), EStoreError);
  EXPECT_EQ(DocumentNames(*store, src), (std::vector<std::string>{"main.c", "util.c"}));
}

TEST_F(TwoFolders, RenameOntoAnExistingNameChangesNeitherFileNorRecord) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  // The rename onto util.c throws. The record stays on main.c, and a later save still writes
  // main.c and leaves util.c's CRLF bytes alone.
  EXPECT_THROW(store->RenameDocument(mainC, "util.c"), EStoreError);
  EXPECT_EQ(store->DocumentName(mainC), "main.c");
  EXPECT_EQ(ReadBytes(tmp / "share/src/util.c"), "a\r\nb\r\n");
  store->SaveDocument(mainC, {"still main"});
  EXPECT_EQ(ReadBytes(tmp / "share/src/util.c"), "a\r\nb\r\n");
  EXPECT_EQ(ReadBytes(tmp / "share/src/main.c"), "still main\n");
}

TEST_F(TwoFolders, RenameMovesFileAndRecordTogether) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  // After the rename the listing puts zmain.c after util.c, and DocumentID finds the same ID under
  // the new name.
  store->RenameDocument(mainC, "zmain.c");
  EXPECT_EQ(store->DocumentName(mainC), "zmain.c");
  EXPECT_FALSE(fs::exists(tmp / "share/src/main.c"));
  EXPECT_EQ(DocumentNames(*store, src), (std::vector<std::string>{"util.c", "zmain.c"}));
  EXPECT_EQ(DocumentID(*store, src, "zmain.c"), mainC);
}

// A document renamed while it is open keeps what was read of it: the next
// commit writes the renamed file, with no "changed on disk" over the rename.
TEST_F(TwoFolders, ACommitAfterARenameWritesTheRenamedFile) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  std::vector<std::string> lines;
  store->LoadDocumentLines(mainC, lines, SIZE_MAX);
  store->RenameDocument(mainC, "zmain.c");
  // The style is passed explicitly as LF, so the renamed file ends up as "edited" plus one LF.
  EXPECT_NO_THROW(store->SaveDocumentLines(mainC, {"edited"}, {ELineBreak::LF}, std::string()));
  EXPECT_EQ(ReadBytes(tmp / "share/src/zmain.c"), "edited\n");
  EXPECT_FALSE(fs::exists(tmp / "share/src/main.c"));
}

TEST_F(TwoFolders, NamesFromPeersCannotLeaveTheFolder) {
  struct Case {
    std::string given, created;
  } cases[] = {
      {"../../escape.txt", "escape.txt"}, {"sub/dir/a.c", "a.c"}, {"C:win.c", "win.c"},
      {"..\\..\\b.c", "b.c"},             {".hidden", ".hidden"},
  };
  // Each given name is cut down to its last component, with '/', '\\' and a leading drive prefix
  // stripped; for example, ../../escape.txt becomes docs/escape.txt.
  for (const Case& c : cases) {
    store->CreateDocument(docs, c.given);
    EXPECT_TRUE(fs::is_regular_file(tmp / ("share/docs/" + c.created))) << c.given;
  }
  EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
  // Nothing may appear in the scratch root or its parent, the places a plain join of the given
  // name would reach.
  EXPECT_FALSE(fs::exists(tmp.Path() + "/../escape.txt"));
  const std::vector<std::string> before = DocumentNames(*store, docs);

  // std::string("a\0b", 3) keeps the embedded NUL that a plain literal would cut off. The other
  // names reduce to nothing, hold control bytes, or hold byte sequences the store refuses.
  const std::vector<std::string> refused{"",      ".",      "..",         "dir/",   "a/..", "C:", std::string("a\0b", 3),
                                         "a\x01b", "tab\tx", "line\nbreak", "cr\rx", "del\x7f",
                                         // read differently from how it is stored, or not text at all
                                         "evil\xe2\x80\xaetxt.exe", "iso\xe2\x81\xa6x", "c1\xc2\x85x", "bad\xff.c",
                                         "half\xc3", "long\xc0\xaf.c", "lat\xe9.c",
                                         // what a commit's temporary file is called: no listing shows it
                                         ".x.tmp-0123456789ab", ".main.c.tmp-abcdefabcdef"};
  // Each refused name must fail for create and for a rename of notes.txt. DocumentID runs again on
  // every pass, so the rename always targets the current record.
  for (const std::string& bad : refused) {
    EXPECT_THROW(store->CreateDocument(docs, bad), EStoreError) << bad;
    EXPECT_THROW(store->RenameDocument(DocumentID(*store, docs, "notes.txt"), bad), EStoreError) << bad;
  }
  EXPECT_EQ(DocumentNames(*store, docs), before) << "nothing made of a refused name";
  store->CreateDocument(docs, "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt");  // UTF-8 is welcome
  EXPECT_TRUE(fs::exists(tmp / "share/docs/caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt"));
  TGUID notes = DocumentID(*store, docs, "notes.txt");
  // A name from a peer for a rename is cut down the same way as for a create, leaving
  // docs/renamed.txt.
  store->RenameDocument(notes, "../../../renamed.txt");
  EXPECT_EQ(store->DocumentName(notes), "renamed.txt");
  EXPECT_TRUE(fs::exists(tmp / "share/docs/renamed.txt"));
}

TEST_F(TwoFolders, CreateLeavesAnExistingFileAloneAndListsTheNewOne) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  // Creating an existing name neither truncates main.c nor gives it a new ID.
  store->CreateDocument(src, "main.c");
  EXPECT_EQ(ReadBytes(tmp / "share/src/main.c"), "int main() {\n  return 0;\n}\n");
  EXPECT_EQ(DocumentID(*store, src, "main.c"), mainC);

  store->CreateDocument(src, "new.c");
  EXPECT_EQ(ReadBytes(tmp / "share/src/new.c"), "");
  // The new, empty file is listed by name between main.c and util.c.
  EXPECT_EQ(DocumentNames(*store, src), (std::vector<std::string>{"main.c", "new.c", "util.c"}));
  // A new, empty file is written with LF.
  TGUID created = DocumentID(*store, src, "new.c");
  // An empty file loads as no lines at all, not as one empty line.
  EXPECT_TRUE(Lines(created).empty());
  store->SaveDocument(created, {"x", "y"});
  EXPECT_EQ(ReadBytes(tmp / "share/src/new.c"), "x\ny\n");
}

TEST_F(TwoFolders, DeleteRemovesFileAndRecord) {
  TGUID util = DocumentID(*store, src, "util.c");
  // The file and the record go together: the name reads empty afterwards and the listing holds
  // only main.c.
  store->DeleteDocument(util);
  EXPECT_FALSE(fs::exists(tmp / "share/src/util.c"));
  EXPECT_EQ(store->DocumentName(util), "");
  EXPECT_EQ(DocumentNames(*store, src), std::vector<std::string>{"main.c"});
}

// Each case gives the file's bytes, the lines they load as, the lines saved, and the bytes
// expected. For example, "a\r\nb" has no final break, so saving {a, B} gives "a\r\nB" with none
// either. "one" holds no break at all, so LF is used between the new lines.
TEST_F(TwoFolders, CommitKeepsEachFilesLineEndings) {
  struct Case {
    std::string before;
    std::vector<std::string> lines;
    std::vector<std::string> saved;
    std::string after;
  } cases[] = {
      {"a\nb\n", {"a", "b"}, {"a", "B", "c"}, "a\nB\nc\n"},
      {"a\r\nb\r\n", {"a", "b"}, {"a", "B", "c"}, "a\r\nB\r\nc\r\n"},
      {"a\r\nb", {"a", "b"}, {"a", "B"}, "a\r\nB"},  // no final break stays without one
      {"one", {"one"}, {"one", "two"}, "one\ntwo"},
      {"mac\rold\r", {"mac", "old"}, {"mac", "new"}, "mac\rnew\r"},
      {"", {}, {"first"}, "first\n"},
      {"\n\n", {"", ""}, {"", ""}, "\n\n"},
  };
  for (const Case& c : cases) {
    // The file is rewritten for each case and loaded again, so the style comes from that case's
    // bytes.
    WriteBytes(tmp / "share/src/main.c", c.before);
    TGUID doc = DocumentID(*store, src, "main.c");
    EXPECT_EQ(Lines(doc), c.lines) << c.before;
    store->SaveDocument(doc, c.saved);
    EXPECT_EQ(ReadBytes(tmp / "share/src/main.c"), c.after) << c.before;
  }
}

TEST_F(TwoFolders, CommitWithoutALoadTakesTheStyleFromTheFile) {
  TGUID util = DocumentID(*store, src, "util.c");
  // No load has happened yet, so no style is recorded.
  EXPECT_FALSE(store->DocumentLineStyle(util).has_value());
  // The save reads util.c's CRLF from disk and then records it for the document.
  store->SaveDocument(util, {"x"});
  EXPECT_EQ(ReadBytes(tmp / "share/src/util.c"), "x\r\n");
  ASSERT_TRUE(store->DocumentLineStyle(util).has_value());
  EXPECT_EQ(store->DocumentLineStyle(util)->Break, "\r\n");
}

TEST_F(TwoFolders, CommitReplacesTheFileAtomicallyKeepingItsPermissions) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  ::chmod((tmp / "share/src/main.c").c_str(), 0640);
  store->SaveDocument(mainC, {"x"});
  // Mode 0640, set before the commit, is still on the file after the replacement.
  EXPECT_EQ(ModeOf(tmp / "share/src/main.c"), 0640u);
  EXPECT_EQ(ReadBytes(tmp / "share/src/main.c"), "x\n");
  EXPECT_EQ(DocumentNames(*store, src), (std::vector<std::string>{"main.c", "util.c"}));  // no temporary left
}

TEST_F(TwoFolders, FailedCommitLeavesTheOldContentAndRaises) {
  TGUID mainC = DocumentID(*store, src, "main.c");
  // The document's path now names a folder: the final rename must fail.
  fs::remove(tmp / "share/src/main.c");
  // The document's path is now a non-empty folder, and a file cannot be renamed over a directory.
  fs::create_directories(tmp / "share/src/main.c/inner");
  try {
    store->SaveDocument(mainC, {"lost?"});
    FAIL() << "no error raised";
  } catch (const EStoreError& error) {
    // Named below the shared folder: a peer may be told, the sharing
    // machine's own paths stay on it.
    EXPECT_NE(std::string(error.what()).find("\"src/main.c\""), std::string::npos) << error.what();
    // The message must not hold the scratch path, only the part below the share.
    EXPECT_EQ(std::string(error.what()).find(tmp.Path()), std::string::npos) << error.what();
  }
  EXPECT_TRUE(fs::is_directory(tmp / "share/src/main.c/inner"));
  size_t entries = 0;
  for (auto& entry : fs::directory_iterator(tmp / "share/src")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // main.c (the folder) and util.c: no temporary left behind

  // Root ignores directory permissions, so the read-only check runs only for other users.
  if (::geteuid() != 0) {
    WriteBytes(tmp / "share/docs/notes.txt", "old\n");
    TGUID notes = DocumentID(*store, docs, "notes.txt");
    ::chmod((tmp / "share/docs").c_str(), 0500);
    // With docs at mode 0500 nothing can be created or renamed inside it, so the save must fail
    // and leave notes.txt as it was.
    EXPECT_THROW(store->SaveDocument(notes, {"new"}), EStoreError);
    ::chmod((tmp / "share/docs").c_str(), 0700);
    // Permissions are restored first so that this read and the removal of the scratch folder can
    // work.
    EXPECT_EQ(ReadBytes(tmp / "share/docs/notes.txt"), "old\n");
  }
}

// After the listing, a file or a folder of the share is replaced by a link
// to a place outside: every operation refuses it, none reaches outside.
TEST_F(TwoFolders, AFileOrFolderSwappedForALinkIsRefusedNeverFollowed) {
  fs::create_directories(tmp / "outside/src");
  WriteBytes(tmp / "outside/secret.txt", "secret\n");
  WriteBytes(tmp / "outside/src/main.c", "outside\n");
  // The outside files' expected contents. outsideNow must equal this after every operation, which
  // shows nothing outside was written, renamed or deleted.
  const std::map<std::string, std::string> outside{{"secret.txt", "secret\n"}, {"src/main.c", "outside\n"}};
  auto outsideNow = [&] {
    return std::map<std::string, std::string>{{"secret.txt", ReadBytes(tmp / "outside/secret.txt")},
                                              {"src/main.c", ReadBytes(tmp / "outside/src/main.c")}};
  };
  const TGUID util = DocumentID(*store, src, "util.c");
  const TGUID mainC = DocumentID(*store, src, "main.c");
  struct Operation {
    const char* name;
    std::function<void(const TGUID&)> run;
  };
  // Every document operation, each run once against a swapped file and once against a swapped
  // folder.
  const std::vector<Operation> operations{
      {"load lines", [&](const TGUID& d) { Lines(d); }},
      {"load", [&](const TGUID& d) {
         std::ostringstream out;
         store->LoadDocument(d, out);
       }},
      {"save", [&](const TGUID& d) { store->SaveDocument(d, {"written"}); }},
      {"rename", [&](const TGUID& d) { store->RenameDocument(d, "renamed.c"); }},
      {"delete", [&](const TGUID& d) { store->DeleteDocument(d); }},
  };
  // Each operation must throw EStoreError, and its message must not hold the scratch path.
  auto refused = [&](const Operation& op, const TGUID& document, const std::string& what) {
    try {
      op.run(document);
      ADD_FAILURE() << op.name << " of " << what << " went through";
    } catch (const EStoreError& e) {
      EXPECT_EQ(std::string(e.what()).find(tmp.Path()), std::string::npos) << e.what();
    }
  };

  // The file.
  fs::remove(tmp / "share/src/util.c");
  // util.c is now a link to a file outside the share.
  fs::create_symlink(tmp / "outside/secret.txt", tmp / "share/src/util.c");
  for (const Operation& op : operations) refused(op, util, "a file");
  EXPECT_TRUE(fs::is_symlink(tmp / "share/src/util.c")) << "the link itself stays";
  EXPECT_EQ(outsideNow(), outside);

  // The folder, with a file of the same name outside.
  fs::rename(tmp / "share/src", tmp / "share/src.old");
  // src itself is now a link to outside/src, which holds a main.c, so following the link would
  // reach a real file.
  fs::create_directory_symlink(tmp / "outside/src", tmp / "share/src");
  for (const Operation& op : operations) refused(op, mainC, "a folder");
  EXPECT_THROW(store->CreateDocument(src, "planted.c"), EStoreError);
  EXPECT_FALSE(fs::exists(tmp / "outside/src/planted.c"));
  // A listing through the linked folder is empty rather than showing outside/src/main.c.
  EXPECT_EQ(store->DocumentCount(src), 0u) << "nothing outside is listed";
  EXPECT_EQ(outsideNow(), outside);
}

TEST_F(TwoFolders, ADocumentReadInPiecesGivesItsLinesWithinTheLimit) {
  std::string text;
  // 1000 CRLF lines plus a last line without a break, 1001 lines in all.
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "last";
  WriteBytes(tmp / "share/src/long.c", text);
  const TGUID doc = DocumentID(*store, src, "long.c");
  // The limit equals the file size exactly, so the reader is allowed; one byte less throws further
  // down.
  std::unique_ptr<TDocumentLinesReader> reader = store->ReadDocumentLines(doc, text.size());
  std::vector<std::string> lines;
  int reads = 1;
  while (!reader->Read(lines, 7)) ++reads;
  EXPECT_EQ(lines, SplitTextLines(text));
  EXPECT_GT(reads, 1000);
  // The reader records the file's CRLF break for a later commit.
  EXPECT_EQ(store->DocumentLineStyle(doc), (TLineStyle{"\r\n", false})) << "kept for the commit";

  EXPECT_THROW(store->ReadDocumentLines(doc, text.size() - 1), EDocumentTooLarge);
  // A file that grows past the limit while it is read.
  reader = store->ReadDocumentLines(doc, text.size() + 10);
  // The limit was size + 10 and 11 bytes are added, one byte too many, so the reader must notice
  // while reading and not only when it opens.
  WriteBytes(tmp / "share/src/long.c", text + std::string(11, 'x'));
  lines.clear();
  EXPECT_THROW(
      while (!reader->Read(lines, 100)) {}, EDocumentTooLarge);
}

TEST_F(TwoFolders, LoadDocumentAppendsTheBytesAtTheStreamsPosition) {
  std::ostringstream out;
  out << "head:";
  // The raw bytes are appended after "head:", with their CRLF left as it is.
  store->LoadDocument(DocumentID(*store, src, "util.c"), out);
  EXPECT_EQ(out.str(), "head:a\r\nb\r\n");
}

// The folder names a store over the share lists, depth first.
std::vector<std::string> AllFolderNames(TMFSPhysical& store) {
  std::vector<std::string> names;
  // A std::function lets the lambda call itself. Names are peer names, so the share appears as
  // "share" and not as its full path.
  std::function<void(const TGUID&)> walk = [&](const TGUID& parent) {
    for (size_t i = 0; i < store.FolderCount(parent); ++i) {
      const TFOLDERINFO* folder = store.FolderAt(parent, i);
      names.push_back(store.FolderNameForPeers(*folder));
      walk(folder->ID);
    }
  };
  walk(store.RootID());
  return names;
}

// A folder the sharing process may not read is not listed, not even by
// name. Root reads everything, so as root the store is made by a child that
// has given up root first.
TEST(ShareAccess, AFolderTheServerMayNotReadIsNotListed) {
  TTempDir tmp;
  fs::create_directories(tmp / "share/open/inner");
  fs::create_directories(tmp / "share/closed/secret-plans");
  // The scratch root is made readable and searchable for everyone so that an unprivileged child
  // can reach the share. closed gets no permissions at all.
  fs::permissions(tmp.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(tmp / "share/closed", fs::perms::none);
  const std::string share = tmp / "share";
  auto listed = [&] { TMFSPhysical store(NewGUID(), share); return AllFolderNames(store); };
  const std::vector<std::string> expected{"share", "share/open", "share/open/inner"};
  // Without root the permissions already bind this process, so the store is built here.
  if (::geteuid() != 0) {
    EXPECT_EQ(listed(), expected);
    return;
  }
  // As root, a child process gives up its group and then its user ID. The group comes first
  // because after setuid the process may no longer change it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 3 stays when either ID change fails.
    int code = 3;
    try {
      if (::setgid(65534) == 0 && ::setuid(65534) == 0) code = listed() == expected ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: listed otherwise, 2: the store failed, 3: could not give up root";
}

}  // namespace
}  // namespace merovix
