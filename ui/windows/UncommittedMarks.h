#pragma once
// Which open documents have changes not yet committed, as far as this
// window can tell: a change of a document's text (the user's typing, a
// partner's change applied here) marks it; the server's word that this
// window's commit of it is done clears it, unless the text changed again
// after the commit was asked for. A partner's commit, which the share
// announces by the document's name, clears it too.
#include <QString>
#include <cstdint>
#include <unordered_map>

#include "core/Guid.h"

namespace merovix {

class TUncommittedMarks {
 public:
  // The text of the document changed.
  void Changed(const TGUID& document);
  // A commit of the document was sent.
  void CommitAsked(const TGUID& document);
  // The server committed the document; true when that cleared its mark.
  bool Committed(const TGUID& document);
  // A partner committed the document: what was changed here before is in
  // the file. True when that cleared its mark.
  bool CommittedElsewhere(const TGUID& document);
  bool Uncommitted(const TGUID& document) const;
  void Forget(const TGUID& document) { marks_.erase(document); }

  // A tab's caption and accessible name: the document's name, marked.
  static QString Caption(const QString& name, bool uncommitted);
  static QString AccessibleName(const QString& name, bool uncommitted);

 private:
  struct TMark {
    uint64_t Changes = 0;        // changes seen
    uint64_t AtCommit = 0;       // changes seen when the last commit was asked for
    bool Uncommitted = false;
  };
  std::unordered_map<TGUID, TMark> marks_;
};

}  // namespace merovix
