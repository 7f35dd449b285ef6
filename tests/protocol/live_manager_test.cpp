// The server's live copy of a document: the size it is charged for, and its
// snapshot sent a slice at a time while the document keeps changing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collab/DeltaApply.h"
#include "collab/LocalMerovixManager.h"
#include "collab/MessagingManager.h"
#include "core/Base64.h"
#include "protocol/LiveManager.h"
#include "protocol/SnapshotStream.h"
#include "wire/LineFramer.h"

namespace merovix {
namespace {

// Everything a peer can see of one line.
struct LineSeen {
  TGUID id, owner;
  int state;
  std::string text, note;
  friend bool operator==(const LineSeen&, const LineSeen&) = default;
};

std::vector<LineSeen> Seen(const TMerovixManager& m) {
  std::vector<LineSeen> out;
  for (int i = 0; i < m.Count(); ++i) {
    TGUID id;
    m.LineIDAt(i, id);
    const TMerovixLineLock* lock = m.FindLock(id);
    out.push_back({id, lock->OwnerID, static_cast<int>(lock->LockType), m.GetText(i), lock->Note});
  }
  return out;
}

// The records of a snapshot text, timestamps left out.
std::vector<TMXDelta> Records(const std::string& snapshot) {
  std::vector<TMXDelta> records;
  TLineFramer lines;
  lines.Append(snapshot);
  std::string line;
  while (lines.NextLine(line)) {
    TMXDelta d;
    d.Decode(line);
    d.Timestamp = 0;
    records.push_back(d);
  }
  EXPECT_EQ(lines.PendingBytes(), 0u) << "every record ends in CR LF";
  return records;
}

std::string Streamed(TSnapshotStream& stream, size_t slice) {
  std::string body;
  while (!stream.Next(body, slice)) {
  }
  return body;
}

size_t CountedBytes(const TMerovixManager& m) {
  size_t bytes = 0;
  for (const LineSeen& line : Seen(m)) bytes += line.text.size() + 1 + line.note.size();
  return bytes;
}

// A document with every kind of line: empty, locked, annotated, one longer
// than the stream writes in one step.
void Fill(TLiveManager& doc) {
  doc.DocumentID = NewGUID();
  doc.LoadFromStrings({"first", "", std::string(200 * 1024 + 1, 'x'), "fourth", "last"});
  TGUID id;
  doc.LineIDAt(1, id);
  doc.ApplyUpdate(id, NewGUID(), qlLocked, "", "");
  doc.LineIDAt(3, id);
  doc.ApplyUpdate(id, NewGUID(), qlAnnotated, "fourth", std::string(70000, 'n'));
}

TEST(SnapshotStream, AnUnchangedDocumentGivesTheRecordsOfItsSnapshotInAnySlices) {
  TLiveManager doc;
  Fill(doc);
  std::vector<TMXDelta> expected = Records(RenderSnapshot(doc));
  ASSERT_EQ(expected.size(), 5u);
  for (size_t slice : {1u, 1000u, 1u << 30}) {
    TSnapshotStream stream(doc, NullGUID);
    const std::string body = Streamed(stream, slice);
    std::vector<TMXDelta> got = Records(Base64Decode(body));
    ASSERT_EQ(got.size(), expected.size()) << slice;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].Encode(), expected[i].Encode()) << i;
  }
  TLiveManager empty;
  TSnapshotStream none(empty, NullGUID);
  EXPECT_EQ(Streamed(none, 100), "");
}

// The readers whose snapshot still takes a line: those whose place has not
// passed it, wherever the line came from.
TEST(SnapshotStream, ALineIsStillToTakeForTheReadersBeforeIt) {
  TLiveManager doc;
  doc.LoadFromStrings({"zero", "one", "two", "three"});
  const TGUID early = NewGUID(), late = NewGUID();
  TSnapshotStream behind(doc, early), ahead(doc, late);
  std::string body;
  ASSERT_FALSE(ahead.Next(body, 1));  // ahead has started on line zero
  TGUID zero, three;
  doc.LineIDAt(0, zero);
  doc.LineIDAt(3, three);
  EXPECT_EQ(doc.ReadersToTake(zero), std::vector<TGUID>{early});
  EXPECT_EQ(doc.ReadersToTake(three), (std::vector<TGUID>{early, late}));
  const TGUID first = NewGUID(), last = NewGUID();
  doc.ApplyInsert(first, NullGUID, NullGUID, "");
  doc.ApplyInsert(last, NullGUID, three, "");
  EXPECT_EQ(doc.ReadersToTake(first), std::vector<TGUID>{early});
  EXPECT_EQ(doc.ReadersToTake(last), (std::vector<TGUID>{early, late}));
  EXPECT_TRUE(doc.ReadersToTake(NewGUID()).empty()) << "a line not held";
}

// Lines inserted, deleted and changed anywhere between the slices: the body
// followed by every change made since the stream began gives the receiver
// exactly the server's document.
TEST(SnapshotStream, AReceiverThatAppliesTheChangesAfterTheBodyHasTheDocument) {
  std::mt19937 random(1515);
  for (int round = 0; round < 200; ++round) {
    TLiveManager doc;
    doc.DocumentID = NewGUID();
    std::vector<std::string> start;
    for (int i = 0; i < 40; ++i) start.push_back("line " + std::to_string(i));
    doc.LoadFromStrings(start);

    TSnapshotStream stream(doc, NullGUID);
    std::string body;
    std::vector<TMXDelta> changes;
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    while (!stream.Next(body, 1 + static_cast<size_t>(pick(3000)))) {
      for (int k = pick(4); k > 0; --k) {
        TMXDelta d;
        d.LineID = NewGUID();
        if (doc.Count() > 0) doc.LineIDAt(pick(doc.Count()), d.LineID);
        switch (pick(3)) {
          case 0:
            d.Kind = mxInsert;
            d.PrevLineID = d.LineID;
            d.LineID = NewGUID();
            if (pick(4) == 0) d.PrevLineID = NullGUID;
            d.Text = "new " + std::to_string(round);
            break;
          case 1:
            d.Kind = mxDelete;
            break;
          default:
            d.Kind = mxChange;
            d.NewType = qlAnnotated;
            d.Text = "changed";
            d.Note = "note";
        }
        ApplyDelta(doc, d);
        changes.push_back(d);
      }
    }
    TLocalMerovixManager receiver;
    for (const TMXDelta& record : Records(Base64Decode(body))) ApplyDelta(receiver, record);
    for (const TMXDelta& change : changes) ApplyDelta(receiver, change);
    ASSERT_EQ(Seen(receiver), Seen(doc)) << "round " << round;
  }
}

TEST(LiveManager, CountsTextsLineEndsAndNotesWhicheverWayTheyChange) {
  TLiveManager doc;
  Fill(doc);
  EXPECT_EQ(doc.Size().Bytes, CountedBytes(doc));
  TGUID first, second;
  doc.LineIDAt(0, first);
  doc.LineIDAt(1, second);

  // What SizeAfter foretells is what applying the delta gives.
  auto delta = [&](uint8_t kind, TGUID line, std::string text, std::string note = "") {
    TMXDelta d;
    d.Kind = kind;
    d.LineID = line;
    d.PrevLineID = first;
    d.Text = std::move(text);
    d.Note = std::move(note);
    return d;
  };
  const std::vector<TMXDelta> deltas{
      delta(mxInsert, NewGUID(), "inserted"),
      delta(mxInsert, first, "a line already held changes nothing"),
      delta(mxInsert, NullGUID, "nor does the null id"),
      delta(mxChange, first, "longer than before", "and a note"),
      delta(mxChange, NewGUID(), "a line not held"),
      delta(mxSnapshotLine, NewGUID(), "placed", "n"),
      delta(mxSnapshotLine, second, ""),
      delta(mxDelete, first, ""),
      delta(mxDelete, NewGUID(), ""),
      delta(99, second, "unknown kind"),
  };
  for (const TMXDelta& d : deltas) {
    const TDocumentSize foretold = doc.SizeAfter(d);
    ApplyDelta(doc, d);
    EXPECT_EQ(foretold.Bytes, doc.Size().Bytes) << d.Text;
    EXPECT_EQ(foretold.Lines, doc.Count()) << d.Text;
    EXPECT_EQ(doc.Size().Bytes, CountedBytes(doc)) << d.Text;
  }

  // The local edits and notes keep the count as well.
  doc.AddLine(NullGUID, NullGUID, "added");
  doc.LineIDAt(0, first);
  doc.Annotate(first, "a note");
  doc.PutText(1, "put");
  doc.DeleteLineAt(2);
  EXPECT_EQ(doc.Size().Bytes, CountedBytes(doc));
  doc.RemoveNote(first, "");
  doc.Highlight(first, "highlighted");
  EXPECT_EQ(doc.Size().Bytes, CountedBytes(doc));
  doc.ClearLines();
  EXPECT_EQ(doc.Size().Bytes, 0u);
}

}  // namespace
}  // namespace merovix
