/*
 * Works the default group of a TMAuthPhysical store. Each helper first calls DefaultGroup, which
 * creates and saves a new group id when the settings name none, so the first call may write the
 * settings file. Adding, listing and lookup all go through the store's file-reading methods, and
 * NicknameRefusal turns the store's name rule into a message for the user.
 */
#include "store/GroupUsers.h"

#include <algorithm>

#include "core/Md5.h"
#include "core/Text.h"

namespace merovix {

TGUID AddGroupUser(TMAuthPhysical& accounts, const std::string& name, const std::string& password) {
  const TGUID group = accounts.DefaultGroup();
  const TGUID user = accounts.AddUser(name, PasswordDigest(password), group);
  // AddUser returns the null id when it refuses the name and writes nothing, so no membership line
  // is added then.
  if (!user.IsNull()) accounts.AddMembership(user, group);
  return user;
}

std::vector<std::string> GroupUserNames(TMAuthPhysical& accounts) {
  const TGUID group = accounts.DefaultGroup();
  const size_t count = accounts.GroupMemberCount(group);
  std::vector<std::string> names;
  // Members are fetched by index, and each GroupMember and UserName call rereads the store's
  // files.
  for (size_t index = 0; index < count; ++index) {
    std::string name = Trim(accounts.UserName(accounts.GroupMember(group, index)));
    // A deleted user's line is blanked, so its id finds no name, and the member is skipped.
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool GroupListsUser(TMAuthPhysical& accounts, const std::string& name) {
  const std::vector<std::string> names = GroupUserNames(accounts);
  // Letter case is ignored here, so "Ann" matches a listed "ann".
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& listed) { return SameTextIgnoringCase(listed, name); });
}

std::string NicknameRefusal(const std::string& name) {
  // An empty string means the name is accepted. The checks below pick the message only.
  if (TMAuthPhysical::IsValidUserName(name)) return std::string();
  // An empty or all-blank name gets the short sentence, and any other refused name is quoted back
  // in the longer one.
  if (Trim(name).empty()) return "A valid nickname is required.";
  return Concat({"The nickname \"", name,
                 "\" cannot be used: a nickname must not hold \"=\", \":\", spaces or control characters, nor "
                 "begin with a double quote."});
}

}  // namespace merovix
