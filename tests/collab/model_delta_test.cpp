/*
 * Tests the delta wire format and how a received delta changes a local manager. A delta writes its
 * fields as base64 pieces joined by colons into one inner text, which is base64-encoded again as a
 * single protocol field. The tests pin that form and the codecs and cut helpers it is built from,
 * a round trip of every field, failures that leave the target untouched, and a run reader that
 * must match Decode. DeltaApplyTest then sends deltas through Encode and Decode into ApplyDelta,
 * and checks inserts, changes, deletes and the records the receiver refuses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "collab/Delta.h"
#include "collab/DeltaApply.h"
#include "collab/LocalMerovixManager.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_model::Id;
using ::testing::ElementsAre;

// Used five times to build the expected inner text of a fresh delta, and cut short to build
// malformed inputs below.
constexpr const char* kNullId = "AAAAAAAAAAAAAAAAAAAAAA==";

TEST(Delta, InitialDeltaHasTheFixedTextForm) {
  TMXDelta d;
  std::string inner;
  for (int i = 0; i < 5; ++i) inner += kNullId;
  inner += "AA==:AA==:AA==:AAAAAA==:AAAAAAAAAAA=::";
  // Five ids of 24 characters give 120, and the other fields with their separators give 38, so
  // 158. Base64 of 158 bytes is 4 × ceil(158 / 3) = 4 × 53 = 212 characters.
  ASSERT_EQ(inner.size(), 158u);
  const std::string encoded = d.Encode();
  EXPECT_EQ(encoded.size(), 212u);
  EXPECT_EQ(encoded, Base64Encode(inner));
  EXPECT_EQ(Base64Decode(encoded), inner);
  // The outer text is one protocol field.
  EXPECT_EQ(encoded.find_first_of(": \r\n"), std::string::npos);
}

TEST(Delta, FieldCodecs) {
  EXPECT_EQ(ByteToBase64(1), "AQ==");
  EXPECT_EQ(ByteToBase64(2), "Ag==");
  EXPECT_EQ(ByteToBase64(3), "Aw==");
  EXPECT_EQ(ByteToBase64(4), "BA==");
  EXPECT_EQ(IntToBase64(1), "AQAAAA==");
  EXPECT_EQ(IntToBase64(-1), "//////==");  // stale filler bits of the encoder
  EXPECT_EQ(Base64ToInt("//////=="), -1);
  EXPECT_EQ(Base64ToInt(IntToBase64(-123456789)), -123456789);
  EXPECT_EQ(DoubleToBase64(0.0), "AAAAAAAAAAA=");
  EXPECT_EQ(Base64ToDouble(DoubleToBase64(46000.75)), 46000.75);
  // Short fields read the missing bytes as zero; an empty one gives zero.
  EXPECT_EQ(Base64ToByte(""), 0);
  EXPECT_EQ(Base64ToInt("AQ=="), 1);
  EXPECT_EQ(Base64ToDouble(""), 0.0);
  // Three characters are not a valid base64 length, so this throws rather than being read short.
  EXPECT_THROW(Base64ToInt("AQ="), EBase64Error);
}

TEST(Delta, CutRoutines) {
  std::string s = "abcdef";
  // CutLeft returns the first n characters and removes them from s. Asking for more than remain
  // takes everything and leaves s empty.
  EXPECT_EQ(CutLeft(s, 2), "ab");
  EXPECT_EQ(s, "cdef");
  EXPECT_EQ(CutLeft(s, 10), "cdef");
  EXPECT_EQ(s, "");
  s = "one:two::three";
  // CutToSeparator returns the text before the first separator and drops both. Two separators in a
  // row give an empty field, and with no separator left it returns the rest and empties s.
  EXPECT_EQ(CutToSeparator(s, ":"), "one");
  EXPECT_EQ(CutToSeparator(s, ":"), "two");
  EXPECT_EQ(CutToSeparator(s, ":"), "");
  EXPECT_EQ(s, "three");
  EXPECT_EQ(CutToSeparator(s, ":"), "three");
  EXPECT_EQ(s, "");
}

// Every field gets a value unlike its initial one, including a negative Index and a fractional
// Timestamp, so a round trip that drops or truncates any field fails ExpectSameDelta.
TMXDelta Sample(const std::string& text, const std::string& note) {
  TMXDelta d;
  d.Kind = mxChange;
  d.DeltaID = NewGUID();
  d.DocumentID = NewGUID();
  d.UserID = NewGUID();
  d.LineID = NewGUID();
  d.PrevLineID = NewGUID();
  d.OldType = qlLocked;
  d.NewType = qlAnnotated;
  d.Index = -7;
  d.Timestamp = 46367.123456789;
  d.Text = text;
  d.Note = note;
  return d;
}

void ExpectSameDelta(const TMXDelta& a, const TMXDelta& b) {
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.DeltaID, b.DeltaID);
  EXPECT_EQ(a.DocumentID, b.DocumentID);
  EXPECT_EQ(a.UserID, b.UserID);
  EXPECT_EQ(a.LineID, b.LineID);
  EXPECT_EQ(a.PrevLineID, b.PrevLineID);
  EXPECT_EQ(a.OldType, b.OldType);
  EXPECT_EQ(a.NewType, b.NewType);
  EXPECT_EQ(a.Index, b.Index);
  EXPECT_EQ(a.Timestamp, b.Timestamp);
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_EQ(a.Note, b.Note);
}

struct RoundTrip {
  const char* name;
  std::string text;
  std::string note;
};

class DeltaRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DeltaRoundTripTest, DecodeGivesBackEveryField) {
  const TMXDelta sent = Sample(GetParam().text, GetParam().note);
  const std::string encoded = sent.Encode();
  // The inner length is the fixed 158 plus the base64 of Text and Note. For "a" and "ab" that is
  // 158 + 4 + 4 = 166, so the outer text is 4 × ((166 + 2) / 3) = 224.
  const size_t inner = 158 + Base64Encode(sent.Text).size() + Base64Encode(sent.Note).size();
  EXPECT_EQ(encoded.size(), 4 * ((inner + 2) / 3));
  TMXDelta received;
  received.Decode(encoded);
  ExpectSameDelta(received, sent);
}

std::string Long() {
  std::string s;
  // The characters cycle through byte values 1 to 251, and the text ends with the colon and
  // line-break characters the formats must carry inside a field.
  for (int i = 0; i < 5000; ++i) s += static_cast<char>(i % 251 + 1);
  return s + ":\r\n:";
}

INSTANTIATE_TEST_SUITE_P(Texts, DeltaRoundTripTest,
                         ::testing::Values(RoundTrip{"Empty", "", ""}, RoundTrip{"Colons", ":", "a:b:"},
                                           RoundTrip{"LineBreaks", "x\r\ny", "\r\n"},
                                           RoundTrip{"OneAndTwoBytes", "a", "ab"},
                                           RoundTrip{"ZeroBytes", std::string("\0a\0", 3), std::string(1, '\0')},
                                           RoundTrip{"SeveralThousand", Long(), Long()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Delta, ResetRestoresInitialValues) {
  TMXDelta d = Sample("t", "n");
  d.Reset();
  // Reset must restore every initial value, so its encoding equals that of a newly built delta.
  EXPECT_EQ(d.Encode(), TMXDelta().Encode());
}

TEST(Delta, DecodeFailsWithTheFormatErrorAndKeepsTheDelta) {
  const TMXDelta before = Sample("keep", "me");
  std::string shortInner = std::string(kNullId) + "AAAAA";  // second id cut short
  // The three inputs fail at different stages: outer text that is not valid base64, an inner text
  // whose second id is cut short, and a malformed field after the five ids.
  for (const std::string& bad : {std::string("abcde"), Base64Encode(shortInner),
                                 Base64Encode(std::string(120, 'A') + "AA==:AQ=:")}) {
    TMXDelta d = before;
    try {
      d.Decode(bad);
      ADD_FAILURE() << "decoded " << bad;
    } catch (const EDeltaFormatError& e) {
      EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
    // Decode leaves no partial result: the delta keeps every field it had before the call.
    ExpectSameDelta(d, before);
  }
}

TEST(Delta, DecodeOfTextWithoutSeparatorsLeavesMissingFieldsInitial) {
  std::string inner;
  for (int i = 0; i < 5; ++i) inner += GUIDToBase64(Id(i + 1));
  inner += "Aw==";  // Kind only
  TMXDelta d = Sample("x", "y");
  d.Decode(Base64Encode(inner));
  EXPECT_EQ(d.Kind, mxChange);
  // PrevLineID comes from the fifth id, while Index, Text and Note return to their initial values
  // instead of keeping the Sample's -7, "x" and "y".
  EXPECT_EQ(d.PrevLineID, Id(5));
  EXPECT_EQ(d.Index, 0);
  EXPECT_EQ(d.Text, "");
  EXPECT_EQ(d.Note, "");
}

// A reader that decodes a run of deltas skips ids written as the delta
// before wrote them: every delta of the run must still come out as its own
// Decode gives it, whichever ids repeat, after a delta that failed, and
// with the delta object used again for each.
TEST(Delta, ReaderDecodesARunAsDecodeDoesEach) {
  const TGUID document = NewGUID(), owner = NewGUID();
  std::vector<std::string> run;
  TGUID previous = NullGUID;
  for (int i = 0; i < 4; ++i) {  // a snapshot: each line after the one before
    TMXDelta d = Sample(i == 1 ? Long() : "line " + std::to_string(i), i == 2 ? "note" : "");
    d.Kind = mxSnapshotLine;
    d.DeltaID = NullGUID;
    d.DocumentID = document;
    d.UserID = owner;
    d.PrevLineID = previous;
    previous = d.LineID;
    run.push_back(d.Encode());
  }
  TMXDelta same = Sample("", "");  // an id of one field repeated in another
  same.PrevLineID = same.LineID;
  same.UserID = document;
  run.push_back(same.Encode());
  run.push_back(Base64Encode(std::string(kNullId) + "AAAAA"));  // fails
  run.push_back(run[3]);  // its predecessor is not the line before now
  std::string inner;
  for (int i = 0; i < 3; ++i) inner += GUIDToBase64(Id(i + 1));
  // Three whole ids, then eight characters of a fourth.
  run.push_back(Base64Encode(inner + GUIDToBase64(Id(4)).substr(0, 8)));  // ids cut short
  run.push_back(run[0]);

  TMXDeltaReader reader;
  // got is reused across the whole run without a reset. Each expected value is therefore Decode
  // applied to a copy of what got holds at that point, including right after a failure.
  TMXDelta got = Sample("left over", "from before");
  for (size_t i = 0; i < run.size(); ++i) {
    SCOPED_TRACE(i);
    TMXDelta expected = got;
    bool fails = false;
    try {
      expected.Decode(run[i]);
    } catch (const EDeltaFormatError&) {
      fails = true;
    }
    if (fails) {
      EXPECT_THROW(reader.Decode(run[i], got), EDeltaFormatError);
    } else {
      reader.Decode(run[i], got);
    }
    ExpectSameDelta(got, expected);
  }
}

TEST(Delta, NowIsLocalDaysSince1899) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const double now = NowAsDateTime();
  // 1 January 2000 is day 36526.
  EXPECT_GT(now, 36526.0);
  // Only the fraction of the day is compared with the local clock, to within 5 seconds; the day
  // count is checked only by the lower bound above.
  const double fraction = now - std::floor(now);
  const double expected = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
  EXPECT_NEAR(fraction, expected, 5.0 / 86400);
}

class DeltaApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.ApplyInsert(Id(1), NullGUID, NullGUID, "one");
    m.ApplyInsert(Id(2), NullGUID, Id(1), "two");
  }
  // What a receiver does with the wire text.
  void Receive(const TMXDelta& d) {
    // Going through Encode and Decode makes every apply test also a test of the wire form.
    TMXDelta r;
    r.Decode(d.Encode());
    ApplyDelta(m, r);
  }
  TLocalMerovixManager m;
};

TEST_F(DeltaApplyTest, InsertWithNullPredecessorGoesFirstLockedByItsUser) {
  TMXDelta d;
  d.Kind = mxInsert;
  d.LineID = Id(3);
  d.UserID = Id(100);
  Receive(d);
  // With a null PrevLineID the new line lands at index 0, ahead of both set-up lines.
  EXPECT_EQ(m.IndexOfLine(Id(3)), 0);
  EXPECT_EQ(m.FindLock(Id(3))->LockType, qlLocked);
  EXPECT_EQ(m.FindLock(Id(3))->OwnerID, Id(100));
}

TEST_F(DeltaApplyTest, ChangeAndDeleteForUnknownLinesChangeNothing) {
  auto before = testing_model::Dump(m);
  TMXDelta d;
  d.LineID = Id(99);
  d.NewType = qlLocked;
  d.Text = "x";
  // Id 99 is not in the manager, so neither the kinds used here nor 0 and 9 may add or change a
  // line.
  for (uint8_t kind : {mxChange, mxDelete, uint8_t{0}, uint8_t{9}}) {
    d.Kind = kind;
    Receive(d);
  }
  d.LineID = Id(1);
  d.Kind = 7;  // unknown kinds are ignored even for held lines
  Receive(d);
  EXPECT_EQ(testing_model::Dump(m), before);
}

// A new line with the null id, or with an id already held, could not be told
// apart from another; the receiver refuses it whatever its predecessor.
TEST_F(DeltaApplyTest, NewLineRecordsWithANullOrHeldIdChangeNothing) {
  const auto before = testing_model::Dump(m);
  TMXDelta d;
  d.UserID = Id(100);
  d.NewType = qlLocked;
  d.Text = "intruder";
  // Two kinds, three ids and two predecessors make twelve records. Each record's Index matches
  // where its predecessor would place it.
  for (uint8_t kind : {mxInsert, mxSnapshotLine})
    for (const TGUID& line : {NullGUID, Id(1), Id(2)})
      for (const TGUID& after : {NullGUID, Id(1)}) {
        d.Kind = kind;
        d.LineID = line;
        d.PrevLineID = after;
        d.Index = after.IsNull() ? 0 : 1;
        Receive(d);
      }
  EXPECT_EQ(testing_model::Dump(m), before);
}

TEST_F(DeltaApplyTest, ChangeOverwritesAndDeleteRemoves) {
  TMXDelta d;
  d.Kind = mxChange;
  d.LineID = Id(2);
  d.UserID = Id(100);
  d.NewType = qlAnnotated;
  d.Text = "TWO";
  d.Note = "see here";
  Receive(d);
  EXPECT_EQ(testing_model::Dump(m)[1], testing_model::LineState(Id(2), Id(100), qlAnnotated, "TWO", "see here"));
  d.Kind = mxDelete;
  d.LineID = Id(1);
  Receive(d);
  EXPECT_THAT(testing_model::Texts(m), ElementsAre("TWO"));
}

}  // namespace
}  // namespace merovix
