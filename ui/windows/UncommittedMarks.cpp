/*
 * Keeps one record per document, created by operator[] on its first change or commit request. Each
 * change bumps a counter and sets the mark. A commit request saves the counter, so the server's
 * confirmation clears the mark only when no change came after the request. A partner's commit
 * clears it unconditionally.
 */
#include "ui/windows/UncommittedMarks.h"
#include "ui/windows/EditingCommands.h"

namespace merovix {

void TUncommittedMarks::Changed(const TGUID& document) {
  TMark& mark = marks_[document];
  ++mark.Changes;
  mark.Uncommitted = true;
}

void TUncommittedMarks::CommitAsked(const TGUID& document) {
  TMark& mark = marks_[document];
  mark.AtCommit = mark.Changes;
}

bool TUncommittedMarks::Committed(const TGUID& document) {
  auto found = marks_.find(document);
  if (found == marks_.end() || !found->second.Uncommitted) return false;
  // For example, CommitAsked at Changes 3 sets AtCommit to 3. One more change makes Changes 4, so
  // the confirmation returns false and the mark stays.
  if (found->second.Changes != found->second.AtCommit) return false;  // typed on since
  found->second.Uncommitted = false;
  return true;
}

bool TUncommittedMarks::CommittedElsewhere(const TGUID& document) {
  auto found = marks_.find(document);
  if (found == marks_.end() || !found->second.Uncommitted) return false;
  found->second.Uncommitted = false;
  // Moves the baseline up to now, as if this window had asked for the commit.
  found->second.AtCommit = found->second.Changes;
  return true;
}

bool TUncommittedMarks::Uncommitted(const TGUID& document) const {
  auto found = marks_.find(document);
  return found != marks_.end() && found->second.Uncommitted;
}

QString TUncommittedMarks::Caption(const QString& name, bool uncommitted) {
  // A tab caption reads "&" as the mark of its access key.
  const QString caption = TabCaption(name);
  return uncommitted ? caption + QStringLiteral(" *") : caption;
}

QString TUncommittedMarks::AccessibleName(const QString& name, bool uncommitted) {
  return uncommitted ? name + QStringLiteral(", changes not committed") : name;
}

}  // namespace merovix
