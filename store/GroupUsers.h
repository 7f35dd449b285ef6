#pragma once
// The accounts of a share's default group, as both programs keep them: the
// desktop program's connection dialog and share mode, and merovix-share's
// account commands. A user is added to the store and made a member of the
// default group in one step, the group's users are listed the same way, and a
// nickname is refused with the same words everywhere.
#include <string>
#include <vector>

#include "core/Guid.h"
#include "store/MAuthPhysical.h"

namespace merovix {

// Adds the user with the password's hash and makes it a member of the default
// group. The new user's id; the null id when the store refused the name (not
// a valid name, or one it holds already), in which case nothing is added.
TGUID AddGroupUser(TMAuthPhysical& accounts, const std::string& name, const std::string& password);

// The trimmed names of the default group's members, in the order the store
// keeps the memberships; deleted users have no name and are left out.
std::vector<std::string> GroupUserNames(TMAuthPhysical& accounts);

// Whether the default group lists the name already, in any letter case.
bool GroupListsUser(TMAuthPhysical& accounts, const std::string& name);

// Why the nickname cannot be used, as a sentence for the user; empty when
// the store accepts it (see TMAuthPhysical::IsValidUserName).
std::string NicknameRefusal(const std::string& name);

}  // namespace merovix
