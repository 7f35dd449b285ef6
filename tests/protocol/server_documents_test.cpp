// Folder listings, document requests with their pause and hooks, deltas on
// the live copy, commits and the document commands.
#include "collab/Delta.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

// The line texts carried by a "DATA" line's snapshot.
std::vector<std::string> SnapshotTexts(const std::string& dataLine) {
  const std::vector<std::string> f = SplitFields(dataLine);
  EXPECT_EQ(f.size(), 4u);
  EXPECT_EQ(f.at(1), "DATA");
  std::vector<std::string> texts;
  for (const TMXDelta& d : BodyRecords(Base64Decode(f.at(3)))) {
    EXPECT_EQ(d.Kind, mxSnapshotLine);
    texts.push_back(d.Text);
  }
  return texts;
}

class DocumentTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server->MaxConnections = -1;
    accounts.Add("ann", "pw");
    accounts.Add("bob", "pw");
    accounts.Add("cid", "pw");
    share = files.AddFolder(accounts.defaultGroup, "share");
    doc = files.AddDocument(share, "main.cpp", {"int main() {", "  return 0;", "}"});
    server->OnBeforeDocumentSend = [this](const TGUID& d, const TGUID& u, const std::string& dn,
                                          const std::string& un) {
      hooks.push_back("before " + dn + " " + un + (d == doc ? "" : " ?") + (u.IsNull() ? " ?" : ""));
    };
    server->OnAfterDocumentSend = [this](const TGUID&, const TGUID&, const std::string& dn,
                                         const std::string& un) { hooks.push_back("after " + dn + " " + un); };
  }

  // Requests the document and lets the pause run out; returns the "DATA" line.
  std::string Open(RawPeer& peer, const TGUID& document) {
    peer.Take();
    peer.Send(SyncDocumentRefreshLine(share, document, peer.session));
    Run();
    transport.Advance(TMerovixServer::kDocumentPauseMs);
    std::vector<std::string> got = peer.Take();
    return got.size() == 1 ? got[0] : "<" + std::to_string(got.size()) + " lines>";
  }

  // A line added after the document's first line as a peer adds it: the
  // insert, the new line locked by its author, then its release with the
  // text typed there. Both lines end with CR LF, as sent.
  std::string AddedLine(const RawPeer& author, const std::string& text) {
    TMXDelta d;
    d.Kind = mxInsert;
    d.DeltaID = NewGUID();
    d.DocumentID = doc;
    d.LineID = NewGUID();
    d.UserID = author.user;
    d.NewType = qlLocked;
    EXPECT_TRUE(server->FindDocument(doc)->LineIDAt(0, d.PrevLineID));
    const std::string insert = DeltaLine(doc, d.Encode());
    d.Kind = mxChange;
    d.DeltaID = NewGUID();
    d.OldType = qlLocked;
    d.NewType = qlNone;
    d.UserID = NullGUID;
    d.Text = text;
    return insert + "\r\n" + DeltaLine(doc, d.Encode()) + "\r\n";
  }
  static std::vector<std::string> Lines(const std::string& sent) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = sent.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(sent.substr(at, end - at));
    return lines;
  }

  TGUID share, doc;
  std::vector<std::string> hooks;
};

TEST_F(DocumentTest, ListingIsDepthFirstAndTheGroupListsItsFirstFoldersDocuments) {
  const TGUID group = accounts.defaultGroup;
  const TGUID a = files.AddFolder(share, "a");
  const TGUID b = files.AddFolder(share, "b");
  const TGUID a1 = files.AddFolder(a, "a1");
  files.AddFolder(NewGUID(), "elsewhere");
  const TGUID second = files.AddDocument(share, "b.txt", {});
  const TGUID inA = files.AddDocument(a, "in-a.txt", {});
  RawPeer& p = LoggedIn("ann");
  p.Send(SyncFoldersRefreshLine(group));
  Run();
  const std::vector<std::string> expected{
      FoldersStartLine(p.session, group),
      FolderLine(p.session, group, group, share, "share"),
      FolderLine(p.session, group, share, a, "a"),
      FolderLine(p.session, group, a, a1, "a1"),
      FolderLine(p.session, group, share, b, "b"),
      DocumentLine(p.session, group, group, doc, "main.cpp"),
      DocumentLine(p.session, group, group, second, "b.txt"),
      FoldersEndLine(p.session, group),
  };
  EXPECT_EQ(p.Take(), expected);
  EXPECT_EQ(files.calls, std::vector<std::string>{"REFRESH"});

  // Another folder lists its own documents, labelled with the id as sent.
  const std::string asSent = GUIDToBase64(a) + "extra";
  p.Send("SYNC:FOLDERS:REFRESH:" + asSent + ":" + GUIDToBase64(p.session));
  Run();
  const std::vector<std::string> expectedA{
      FoldersStartLine(p.session, group),
      FolderLine(p.session, group, a, a1, "a1"),
      DocumentLine(p.session, group, TIdField::Received(asSent), inA, "in-a.txt"),
      FoldersEndLine(p.session, group),
  };
  EXPECT_EQ(p.Take(), expectedA);
}

TEST_F(DocumentTest, AGroupWithoutFoldersListsNoDocuments) {
  files.folders.clear();
  RawPeer& p = LoggedIn("ann");
  p.Send(SyncFoldersRefreshLine(p.group));
  Run();
  EXPECT_EQ(p.Take(), (std::vector<std::string>{FoldersStartLine(p.session, p.group),
                                                FoldersEndLine(p.session, p.group)}));
}

TEST_F(DocumentTest, DocumentRequestEchoesTheFieldSendsTheSnapshotAndPausesOnlyThatSession) {
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  const std::string field = GUIDToBase64(doc) + "tail";
  a.Send("SYNC:DOCUMENTS:REFRESH:" + GUIDToBase64(share) + ":" + field + ":" + GUIDToBase64(a.session));
  a.Send(SyncFoldersRefreshLine(a.group));  // waits for the pause
  Run();
  std::vector<std::string> got = a.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(SplitFields(got[0]).at(2), field);
  EXPECT_EQ(SnapshotTexts(got[0]), (std::vector<std::string>{"int main() {", "  return 0;", "}"}));
  EXPECT_EQ(hooks, std::vector<std::string>{"before main.cpp ann"});

  // Meanwhile the other session is served at once.
  b.Send(SyncFoldersRefreshLine(b.group));
  Run();
  EXPECT_EQ(b.Take().size(), 4u);

  transport.Advance(TMerovixServer::kDocumentPauseMs - 1);
  EXPECT_TRUE(a.Take().empty());
  transport.Advance(1);
  EXPECT_EQ(hooks, (std::vector<std::string>{"before main.cpp ann", "after main.cpp ann"}));
  got = a.Take();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], FoldersStartLine(a.session, a.group));
}

TEST_F(DocumentTest, DeltasAreRelayedToOtherOpenersAndAppliedToTheLiveCopy) {
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  RawPeer& c = LoggedIn("cid");
  Open(a, doc);
  Open(b, doc);
  const std::string added = AddedLine(a, "  // added");
  a.connection->Send(added);
  Run();
  EXPECT_TRUE(a.Take().empty()) << "a delta does not come back to its sender";
  EXPECT_EQ(b.Take(), Lines(added));
  EXPECT_TRUE(c.Take().empty()) << "only sessions that opened the document";

  // A later opener gets the live text; the file was read once.
  const std::vector<std::string> live{"int main() {", "  // added", "  return 0;", "}"};
  EXPECT_EQ(SnapshotTexts(Open(c, doc)), live);
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "LOAD"), 1);

  // A session that does not hold the document open changes nothing: nobody
  // could ever hear of the change.
  c.Send(SyncDisconnectLine(doc, c.session));
  c.connection->Send(AddedLine(c, "  // from c"));
  Run();
  EXPECT_EQ(server->FindDocument(doc)->Count(), 4);
  EXPECT_TRUE(a.Take().empty());
  EXPECT_TRUE(b.Take().empty());
  EXPECT_TRUE(c.Take().empty());

  // After "DISCONNECT" the session hears no more deltas.
  b.Send(SyncDisconnectLine(doc, b.session));
  a.connection->Send(AddedLine(a, "x"));
  Run();
  EXPECT_TRUE(b.Take().empty());
  EXPECT_EQ(server->OpenDocuments(), std::vector<std::string>{GUIDToString(doc)});
}

TEST_F(DocumentTest, CommitWritesTheLiveCopyAndSaysWhenItIsDoneOrFailed) {
  RawPeer& a = LoggedIn("ann");
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  EXPECT_TRUE(files.calls.empty()) << "a document nobody opened is not written";

  Open(a, doc);
  a.connection->Send(AddedLine(a, "  // added"));
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  EXPECT_EQ(files.contents[doc], (std::vector<std::string>{"int main() {", "  // added", "  return 0;", "}"}));
  EXPECT_EQ(a.Take(), std::vector<std::string>{CommittedLine(a.session, doc)}) << "the committer is told it is done";
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  EXPECT_EQ(a.Take(), std::vector<std::string>{CommittedLine(a.session, doc)}) << "also when nothing needed writing";

  files.saveError = "No space left on device";
  a.connection->Send(AddedLine(a, "  // more"));  // a commit of what is written already writes nothing
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  EXPECT_EQ(a.Take(), std::vector<std::string>{Err("COMMIT", "Commit failed: No space left on device")});
}

TEST_F(DocumentTest, ChangedDocumentsAreThoseAPeersDeltasMadeDifferFromTheirLastCommit) {
  const TGUID other = files.AddDocument(share, "other.txt", {"one", "two"});
  RawPeer& a = LoggedIn("ann");
  // Each change goes with an id of its own, as a peer sends it.
  auto send = [&a](const TGUID& document, TMXDelta change) {
    change.DeltaID = NewGUID();
    a.Send(DeltaLine(document, change.Encode()));
  };
  Open(a, doc);
  Open(a, other);
  EXPECT_TRUE(server->ChangedDocuments().empty()) << "opening reads, it changes nothing";

  // A lock and an unlock without new text leave the file as it is.
  TMXDelta d;
  d.Kind = mxChange;
  d.DocumentID = doc;
  ASSERT_TRUE(server->FindDocument(doc)->LineIDAt(1, d.LineID));
  d.UserID = a.user;
  d.NewType = qlLocked;
  d.Text = "  return 0;";
  send(doc, d);
  d.OldType = qlLocked;
  d.NewType = qlNone;
  d.UserID = NullGUID;
  send(doc, d);
  Run();
  EXPECT_TRUE(server->ChangedDocuments().empty());

  // New text on unlock, an inserted line, a deleted line: each is a change.
  d.OldType = qlNone;
  d.NewType = qlLocked;
  d.UserID = a.user;
  send(doc, d);
  d.OldType = qlLocked;
  d.NewType = qlNone;
  d.UserID = NullGUID;
  d.Text = "  return 1;";
  send(doc, d);
  Run();
  EXPECT_EQ(server->ChangedDocuments(), std::vector<TGUID>{doc});

  TMXDelta gone;
  gone.Kind = mxDelete;
  gone.DocumentID = other;
  ASSERT_TRUE(server->FindDocument(other)->LineIDAt(0, gone.LineID));
  TMXDelta lock;  // only the line's holder may delete it
  lock.Kind = mxChange;
  lock.DocumentID = other;
  lock.LineID = gone.LineID;
  lock.UserID = a.user;
  lock.NewType = qlLocked;
  lock.Text = "one";
  send(other, lock);
  send(other, gone);
  Run();
  EXPECT_EQ(server->ChangedDocuments(), (std::vector<TGUID>{doc, other})) << "in the order they were opened";

  // A commit, by a peer or by the owner, makes the copy match again; a
  // failed one does not.
  a.Send(SyncCommitLine(other, a.session));
  Run();
  EXPECT_EQ(server->ChangedDocuments(), std::vector<TGUID>{doc});
  files.saveError = "Read-only file system";
  EXPECT_THROW(server->CommitDocument(doc), std::runtime_error);
  EXPECT_EQ(server->ChangedDocuments(), std::vector<TGUID>{doc});
  files.saveError.clear();
  server->CommitDocument(doc);
  EXPECT_TRUE(server->ChangedDocuments().empty());
  EXPECT_EQ(files.contents[doc], (std::vector<std::string>{"int main() {", "  return 1;", "}"}));
  EXPECT_EQ(files.contents[other], std::vector<std::string>{"two"});

  a.connection->Send(AddedLine(a, "  // added"));
  Run();
  EXPECT_EQ(server->ChangedDocuments(), std::vector<TGUID>{doc});
  EXPECT_NO_THROW(server->CommitDocument(NewGUID())) << "a document without a live copy";
}

// Creating answers nothing when it works; a rename or a delete is told to
// the whole group, so that every list and tab follows.
TEST_F(DocumentTest, CreateRenameAndDeleteGoToTheStoreAndRenamesAndDeletesAreAnnounced) {
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  a.Send(SyncDocumentCreateLine(share, "new file.txt", a.session));
  a.Send(SyncDocumentRenameLine(doc, "renamed.cpp", a.session));
  a.Send(SyncDocumentDeleteLine(doc, a.session));
  Run();
  EXPECT_EQ(files.calls, (std::vector<std::string>{"CREATE new file.txt", "RENAME renamed.cpp", "DELETE"}));
  const std::vector<std::string> notices{DocumentNoticeLine(a.group, kw::Renamed, "renamed.cpp", doc),
                                         DocumentNoticeLine(a.group, kw::Deleted, "renamed.cpp", doc)};
  EXPECT_EQ(a.Take(), notices);
  EXPECT_EQ(b.Take(), notices);

  // Peers may not announce them themselves.
  a.Send(DocumentNoticeLine(a.group, kw::Deleted, "main.cpp", NewGUID()));
  Run();
  EXPECT_TRUE(b.Take().empty());
}

TEST_F(DocumentTest, LinesWaitingBehindThePauseAreStillCarriedOutWhenThePeerLeaves) {
  RawPeer& a = LoggedIn("ann");
  Open(a, doc);
  a.Send(SyncDocumentRefreshLine(share, doc, a.session));
  a.connection->Send(AddedLine(a, "  // last words"));
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  a.connection->Close();
  Run();
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_EQ(files.contents[doc].at(1), "  // last words");
  EXPECT_EQ(hooks.back(), "after main.cpp ann") << "the hook pair is completed";
  EXPECT_EQ(std::count_if(hooks.begin(), hooks.end(), [](const std::string& h) { return h[0] == 'a'; }), 2);
  transport.Advance(1000);  // the cancelled pause never runs
}

TEST_F(DocumentTest, HooksThatRunTheEventLoopMayMeetTheSessionsDisconnect) {
  RawPeer& a = LoggedIn("ann");
  server->OnBeforeDocumentSend = [&](const TGUID&, const TGUID&, const std::string&, const std::string&) {
    a.connection->Close();
    transport.RunPending();  // the disconnect arrives inside the hook
  };
  a.Send(SyncDocumentRefreshLine(share, doc, a.session));
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_EQ(hooks, std::vector<std::string>{"after main.cpp ann"});
  EXPECT_EQ(files.calls.back(), "SAVE");
}


// A document somebody works on stays: deleting it is refused, naming who has
// it open; renaming it keeps the live copy, which a commit then writes under
// the new name.
TEST_F(DocumentTest, AnOpenDocumentIsNotDeletedAndARenamedOneKeepsItsLiveCopy) {
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  RawPeer& c = LoggedIn("cid");
  Open(a, doc);
  Open(b, doc);
  Open(c, doc);
  a.Send(SyncDisconnectLine(doc, a.session));
  a.Send(SyncDocumentDeleteLine(doc, a.session));
  Run();
  EXPECT_EQ(a.Take(), std::vector<std::string>{ErrorLine(kw::Delete, "main.cpp cannot be deleted while bob and cid "
                                                                      "have it open.")});
  c.Send(SyncDisconnectLine(doc, c.session));
  a.Send(SyncDocumentDeleteLine(doc, a.session));
  Run();
  EXPECT_EQ(a.Take(), std::vector<std::string>{ErrorLine(kw::Delete, "main.cpp cannot be deleted while bob has it "
                                                                      "open.")});
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "DELETE"), 0);

  b.connection->Send(AddedLine(b, "  // bob's"));
  a.Send(SyncDocumentRenameLine(doc, "app.cpp", a.session));
  Run();
  const std::string notice = DocumentNoticeLine(a.group, kw::Renamed, "app.cpp", doc);
  EXPECT_EQ(a.Take(), std::vector<std::string>{notice});
  EXPECT_EQ(b.Take(), std::vector<std::string>{notice});
  ASSERT_NE(server->FindDocument(doc), nullptr);
  EXPECT_EQ(server->FindDocument(doc)->Count(), 4);
  b.Send(SyncCommitLine(doc, b.session));
  Run();
  EXPECT_EQ(b.Take(), std::vector<std::string>{CommittedLine(b.session, doc)});
  EXPECT_EQ(files.FindDocument(doc)->Name, "app.cpp");
  EXPECT_EQ(files.contents[doc], (std::vector<std::string>{"int main() {", "  // bob's", "  return 0;", "}"}));

  // Once nobody has it open it goes, and its live copy with it.
  b.Send(SyncDisconnectLine(doc, b.session));
  a.Send(SyncDocumentDeleteLine(doc, a.session));
  Run();
  EXPECT_EQ(b.Take(), std::vector<std::string>{DocumentNoticeLine(a.group, kw::Deleted, "app.cpp", doc)});
  EXPECT_EQ(server->FindDocument(doc), nullptr);
}

// Failures of the file commands reach the peer that asked, with the reason.
TEST_F(DocumentTest, FailedFileCommandsAnswerWithTheReason) {
  RawPeer& a = LoggedIn("ann");
  files.commandError = "Cannot rename \"main.cpp\" to \"taken.cpp\": a file of that name exists";
  a.Send(SyncDocumentRenameLine(doc, "taken.cpp", a.session));
  const TGUID gone = NewGUID();
  a.Send(SyncDocumentRefreshLine(share, gone, a.session));
  a.Send(SyncDocumentDeleteLine(NewGUID(), a.session));
  Run();
  const std::vector<std::string> answers = a.Take();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], ErrorLine(kw::Rename, "Cannot rename \"main.cpp\" to \"taken.cpp\": a file of that name exists."));
  EXPECT_EQ(answers[1], ErrorLine(DocumentEventName(gone), std::string(kErrCannotOpen) +
                                                             "it is no longer in the shared folder."));
  EXPECT_EQ(answers[2], ErrorLine(kw::Delete, kErrDocumentGone));
}

}  // namespace
}  // namespace merovix::server_test
