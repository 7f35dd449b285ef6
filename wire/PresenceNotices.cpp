/*
 * Builds and parses the texts of the server's presence notices. A presence text is a name, then a
 * user's GUID in Base64 after the last space. A commit notice is a name and a document name joined
 * by the first colon. GroupNoticePayload Base64-encodes such a text behind its kind.
 */
#include "wire/PresenceNotices.h"

#include "core/Base64.h"
#include "core/Text.h"

#include <exception>

namespace merovix {

bool IsPresenceKind(std::string_view kind) {
  for (std::string_view known : {kw::Joined, kw::Here, kw::Left, kw::Committed})
    if (SameTextIgnoringCase(kind, known)) return true;
  return false;
}

std::string PresenceText(std::string_view name, const TGUID& user) {
  return std::string(name) + " " + GUIDToBase64(user);
}

std::optional<TPresenceText> ParsePresenceText(std::string_view text) {
  // Splitting at the last space keeps a name that holds spaces; a space at 0 would leave an empty
  // name and is refused.
  const size_t space = text.rfind(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view id = text.substr(space + 1);
  // Only a 24-character id is decoded, and any std::exception from Base64ToGUID becomes nullopt
  // rather than escaping.
  if (id.size() != 24) return std::nullopt;
  try {
    return TPresenceText{std::string(text.substr(0, space)), Base64ToGUID(id)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string CommitNoticeText(std::string_view name, std::string_view document) {
  return std::string(name) + ":" + std::string(document);
}

std::optional<TCommitNoticeText> ParseCommitNoticeText(std::string_view text) {
  // A nickname holds no ":"; a document name may.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return TCommitNoticeText{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string GroupNoticePayload(std::string_view kind, std::string_view text) {
  return std::string(kind) + ":" + Base64Encode(text);
}

}  // namespace merovix
