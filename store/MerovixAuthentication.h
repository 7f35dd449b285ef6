#pragma once
// The account store as the server and the connection dialog see it: users
// with password hashes, their group memberships and the default group.
// Lookups that find nothing answer false, 0, the null id or "" and never
// raise; file errors raise EStoreError (store/StoreError.h).
#include <cstddef>
#include <string>

#include "core/Guid.h"

namespace merovix {

class TMerovixAuthentication {
 public:
  virtual ~TMerovixAuthentication() = default;

  virtual bool CheckPassword(const std::string& name, const std::string& password) = 0;
  virtual bool UserExists(const std::string& name) = 0;
  // The id of the user with that name and stored password hash; null when none.
  virtual TGUID Authenticate(const std::string& name, const std::string& passwordHash) = 0;
  virtual void Reserved3() = 0;
  // Stores Base64Encode(password) under a new id and returns it; null (and
  // nothing written) when the name exists or could never log in.
  virtual TGUID AddUser(const std::string& name, const std::string& password, const TGUID& groupID) = 0;
  virtual void DeleteUser(const std::string& name, const TGUID& groupID) = 0;
  virtual size_t UserGroupCount(const TGUID& userID) = 0;
  virtual TGUID UserGroup(const TGUID& userID, size_t index) = 0;
  virtual bool IsMember(const TGUID& userID, const TGUID& groupID) = 0;
  virtual void AddMembership(const TGUID& userID, const TGUID& groupID) = 0;
  virtual void Reserved10() = 0;
  // Made and saved on first use.
  virtual TGUID DefaultGroup() = 0;
  virtual void Reserved12() = 0;
  virtual void SetDefaultGroup(const TGUID& groupID) = 0;
  virtual void Reserved14() = 0;
  virtual size_t GroupMemberCount(const TGUID& groupID) = 0;
  virtual std::string UserName(const TGUID& userID) = 0;
  virtual TGUID GroupMember(const TGUID& groupID, size_t index) = 0;
};

}  // namespace merovix
