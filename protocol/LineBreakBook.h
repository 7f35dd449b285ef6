#pragma once
// The break each line of a live document ends in on disk, kept beside the
// live copy and keyed by line id, so that a commit writes every line with
// its own break: an unchanged document gives its file's bytes again, an
// edited line keeps its break, and a new line takes the break of the line
// before it (the document's usual break when it goes first).
//
// Only the lines whose break is not the document's usual one are recorded,
// so a file with one style costs nothing per line. The last line of a file
// without a final break has None; written anywhere but last, a line with
// None gets the usual break.
#include <unordered_map>
#include <utility>
#include <vector>

#include "collab/MerovixManager.h"
#include "core/Guid.h"
#include "core/LineBreak.h"

namespace merovix {

class TLineBreakBook {
 public:
  // A fresh book for lines read with these breaks (one per line).
  void Start(const std::vector<ELineBreak>& breaks);
  // The index-th line read got this id.
  void Loaded(const TGUID& line, size_t index, const std::vector<ELineBreak>& breaks);
  // A line was inserted behind `previous` (null: first).
  void Inserted(const TGUID& line, const TGUID& previous);
  ELineBreak BreakOf(const TGUID& line) const;
  ELineBreak Usual() const { return usual_; }

  // The breaks to write the document's first `count` lines with.
  std::vector<ELineBreak> BreaksToWrite(const TMerovixManager& live, size_t count) const;
  // The document was written with these breaks: they are its lines' now.
  void Written(const TMerovixManager& live, const std::vector<ELineBreak>& breaks);
  // The same for the lines named, as a commit gathered them while the
  // document went on changing; lines it did not write keep their break.
  void WrittenLines(const std::vector<std::pair<TGUID, ELineBreak>>& lines);

 private:
  ELineBreak usual_ = ELineBreak::LF;
  std::unordered_map<TGUID, ELineBreak> others_;  // lines whose break is not the usual one
};

}  // namespace merovix
