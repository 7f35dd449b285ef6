/*
 * Turns the group's JOINED, HERE, LEFT and COMMITTED notices into status texts, and keeps
 * members_, the other members in the order they came, which Describe, Names and NameOf read.
 * Notice changes that list as well as answering it: JOINED or HERE adds a member and LEFT removes
 * one. So the list stays right only if Notice sees every such notice, in the order it arrived. The
 * "Who Is Here" lines add, for each person, the rows whose locks the current document says they
 * hold.
 */
#include "ui/windows/Presence.h"

#include <QStringList>
#include <algorithm>

#include "collab/MerovixManager.h"
#include "core/Text.h"
#include "ui/text/TextBytes.h"
#include "wire/PresenceNotices.h"

namespace merovix {

namespace {

// The rows (from 1) of the lines user holds in the document.
QStringList HeldRows(TMerovixManager& document, const TGUID& user) {
  QStringList rows;
  // Lock index i shows as row i+1: if the user holds the locks at indexes 3 and 6, the rows are
  // "4, 7".
  for (int i = 0; i < document.Count(); ++i)
    if (HeldBy(*document.LockAt(i), user)) rows << QString::number(i + 1);
  return rows;
}

QString Holding(TMerovixManager* document, const QString& documentName, const TGUID& user) {
  // With no current document the member's line is the name alone.
  if (!document) return QString();
  const QStringList rows = HeldRows(*document, user);
  if (rows.isEmpty()) return QStringLiteral(": no line of ") + documentName;
  return (rows.size() == 1 ? QStringLiteral(": line ") : QStringLiteral(": lines ")) + rows.join(QStringLiteral(", ")) +
         QStringLiteral(" of ") + documentName;
}

}  // namespace

QString TPresence::Notice(const std::string& kind, const std::string& text, const std::string& ownName) {
  if (SameTextIgnoringCase(kind, kw::Committed)) {
    const std::optional<TCommitNoticeText> commit = ParseCommitNoticeText(text);
    if (!commit || commit->Name == ownName) return QString();
    return FromBytes(commit->Name) + QStringLiteral(" committed ") + FromBytes(commit->Document) + QStringLiteral(".");
  }
  const bool joined = SameTextIgnoringCase(kind, kw::Joined), here = SameTextIgnoringCase(kind, kw::Here),
             left = SameTextIgnoringCase(kind, kw::Left);
  if (!joined && !here && !left) return QString();
  const std::optional<TPresenceText> member = ParsePresenceText(text);
  // Members are matched by user id, not name, so two members can share a name.
  if (!member || member->Name == ownName) return QString();
  const auto known = std::find_if(members_.begin(), members_.end(),
                                  [&](const TMember& m) { return m.User == member->User; });
  if (left) {
    // A LEFT for someone not in the list says nothing, so a repeated LEFT stays silent.
    if (known == members_.end()) return QString();
    members_.erase(known);
    return FromBytes(member->Name) + QStringLiteral(" left the session.");
  }
  // A JOINED or HERE for a known member is ignored. A HERE adds the member silently; only JOINED
  // is announced.
  if (known != members_.end()) return QString();
  members_.push_back({member->Name, member->User});
  return joined ? FromBytes(member->Name) + QStringLiteral(" joined the session.") : QString();
}

std::vector<QString> TPresence::Describe(const std::string& ownName, const TGUID& ownID,
                                         TMerovixManager* document, const QString& documentName) const {
  std::vector<QString> lines;
  // This user always comes first, with rows looked up by ownID.
  lines.push_back(FromBytes(ownName) + QStringLiteral(" (you)") + Holding(document, documentName, ownID));
  for (const TMember& member : members_)
    lines.push_back(FromBytes(member.Name) + Holding(document, documentName, member.User));
  return lines;
}

std::vector<std::string> TPresence::Names() const {
  std::vector<std::string> names;
  for (const TMember& member : members_) names.push_back(member.Name);
  return names;
}

std::string TPresence::NameOf(const TGUID& userID) const {
  for (const TMember& member : members_)
    if (member.User == userID) return member.Name;
  // An empty string when no member has that id.
  return {};
}

}  // namespace merovix
