#pragma once
// The body of a "DATA" line (Base64 of the document's snapshot, one kind-1
// record per line) made a slice at a time, so that a large document goes out
// while the server keeps serving everyone else, and nothing of it is held
// twice in memory.
//
// The document may change between slices. The stream stays a snapshot the
// receiver can build on: lines are taken in their present order, a line
// inserted or deleted before the stream's place moves the place (so no line
// is taken twice or skipped), and each record's Index and PrevLineID name its
// place in the stream. Every change made after the stream began reaches the
// receiver as a delta after the body, and applies cleanly on top of it: a
// change to a line the stream had not taken yet is already in the body and
// changes nothing again.
//
// For a document that does not change, the body decodes to exactly the
// records RenderSnapshot (collab/MessagingManager.h) makes.
#include <cstddef>
#include <string>

#include "collab/Delta.h"
#include "core/Base64.h"
#include "protocol/LiveManager.h"

namespace merovix {

class TSnapshotStream {
 public:
  // The document must outlive the stream; Reader is whom it goes to.
  TSnapshotStream(TLiveManager& document, const TGUID& reader);
  ~TSnapshotStream();
  TSnapshotStream(const TSnapshotStream&) = delete;
  TSnapshotStream& operator=(const TSnapshotStream&) = delete;

  // Appends the next characters of the body: at least `bytes` of them,
  // unless the body ends first. Returns true once the body is complete.
  bool Next(std::string& out, size_t bytes);
  bool Done() const { return done_; }

 private:
  enum class EStage { None, Text, Note };

  void StartLine();
  // Appends the records of the lines from the stream's place on that are
  // short enough to be rendered whole, up to about `target` characters of
  // out: each record rendered and encoded at once into a batch of record
  // lines, which goes through the body's encoder in one step.
  void TakeShortLines(std::string& out, size_t target);
  // The head of the line's record, as TMXDelta::EncodeHeadTo writes it.
  void AppendHead(const TMerovixLineLock& lock, std::string& inner);
  // Feeds raw record text through the record's and the body's encoders.
  void Record(std::string_view inner, std::string& out);
  void EndLine(std::string& out);

  TLiveManager& document_;
  TLiveManager::TReaderPlace place_;
  int taken_ = 0;         // records made so far: the next one's Index
  TGUID previous_;        // the line of the last record made
  double timestamp_;      // one reading for the whole body, as RenderSnapshot does
  bool done_ = false;

  // The line being written: copied when it is started, so that it stays
  // whole whatever happens to the document meanwhile.
  EStage stage_ = EStage::None;
  std::string text_;
  std::string note_;
  size_t offset_ = 0;

  TBase64Stream field_;   // the text or the note, inside the record
  TBase64Stream record_;  // one record, inside the body
  TBase64Stream body_;    // the whole body
  std::string scratch_;
  std::string scratch2_;

  // What every record's head shares, and the last ids it named, encoded once.
  std::string front_;      // the null delta id and the document's id
  std::string kinds_;      // the record's kind and old type, each with its ':'
  std::string stamp_;      // the timestamp and its ':'
  TGUID owner_;
  std::string ownerText_;
  std::string previousText_;  // previous_ encoded
  std::string batch_;      // record lines rendered whole
  std::string inner_;      // one of them before its encoding
};

}  // namespace merovix
