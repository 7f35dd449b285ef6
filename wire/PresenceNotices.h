#pragma once
// Who is in a group, told by the server on the group's event as notices
// (G, kind, text in Base64), beside the chat's:
//
//   JOINED     a member logged in               text: name, a space, the user's GUID text
//   HERE       a member already logged in, told to the one who just logged in (same text)
//   LEFT       a member's connection closed      (same text)
//   COMMITTED  a member committed a document     text: name, ":", the document's name
//
// Only the server speaks these words; a peer that knows none of them passes
// over them as it does over any notice it does not know.
#include <optional>
#include <string>
#include <string_view>

#include "core/Guid.h"
#include "wire/WireLines.h"

namespace merovix {

// COMMITTED is also the word of the answer to a commit (WireLines.h).
namespace kw {
inline constexpr std::string_view Joined = "JOINED";
inline constexpr std::string_view Here = "HERE";
inline constexpr std::string_view Left = "LEFT";
}  // namespace kw

// Whether a notice kind is one of the four above (letter case aside).
bool IsPresenceKind(std::string_view kind);

struct TPresenceText {
  std::string Name;
  TGUID User;
};
std::string PresenceText(std::string_view name, const TGUID& user);
// nullopt when the text is not one of these.
std::optional<TPresenceText> ParsePresenceText(std::string_view text);

struct TCommitNoticeText {
  std::string Name;
  std::string Document;
};
std::string CommitNoticeText(std::string_view name, std::string_view document);
std::optional<TCommitNoticeText> ParseCommitNoticeText(std::string_view text);

// The payload of a notice on the group's event (what follows "G:").
std::string GroupNoticePayload(std::string_view kind, std::string_view text);

}  // namespace merovix
