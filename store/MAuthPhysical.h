#pragma once
// The account store kept in four text files with CR LF line ends:
//   users.dat       "name=<user GUID text>:<password hash>" per user; a
//                   deleted user's line is overwritten with spaces, so the
//                   file never shrinks and no line moves
//   membership.dat  "<user GUID text>:<group GUID text>" per membership
//   groups.dat      created and kept open, otherwise unused
//   base.dat        "DEFAULTGROUP=<group GUID text>"
// Every query reads its file again, so several stores on the same folder
// (in one process or several) see each other's appends. The folder is made
// with mode 0700 and the files with 0600: they hold password hashes.
#include <string>
#include <vector>

#include "store/MerovixAuthentication.h"
#include "store/PosixFile.h"

namespace merovix {

class TMAuthPhysical : public TMerovixAuthentication {
 public:
  // Uses the folder "data" beside the program file.
  TMAuthPhysical();
  // Uses the given folder, created with its missing parents.
  explicit TMAuthPhysical(const std::string& dataFolder);
  ~TMAuthPhysical() override;
  TMAuthPhysical(const TMAuthPhysical&) = delete;
  TMAuthPhysical& operator=(const TMAuthPhysical&) = delete;

  // The folder "data" in the folder of the running program.
  static std::string DefaultDataFolder();
  // Whether AddUser accepts the name: not empty after trimming, no "=", ":",
  // space or control character, and no leading double quote.
  static bool IsValidUserName(const std::string& name);

  const std::string& DataFolder() const { return folder_; }

  bool CheckPassword(const std::string& name, const std::string& password) override;
  bool UserExists(const std::string& name) override;
  TGUID Authenticate(const std::string& name, const std::string& passwordHash) override;
  void Reserved3() override {}
  TGUID AddUser(const std::string& name, const std::string& password, const TGUID& groupID) override;
  void DeleteUser(const std::string& name, const TGUID& groupID) override;
  size_t UserGroupCount(const TGUID& userID) override;
  TGUID UserGroup(const TGUID& userID, size_t index) override;
  bool IsMember(const TGUID& userID, const TGUID& groupID) override;
  void AddMembership(const TGUID& userID, const TGUID& groupID) override;
  void Reserved10() override {}
  // Throws EBase64Error when base.dat holds a DEFAULTGROUP value that is not GUID text.
  TGUID DefaultGroup() override;
  void Reserved12() override {}
  void SetDefaultGroup(const TGUID& groupID) override;
  void Reserved14() override {}
  size_t GroupMemberCount(const TGUID& groupID) override;
  std::string UserName(const TGUID& userID) override;
  TGUID GroupMember(const TGUID& groupID, size_t index) override;

 private:
  void Open();
  void LoadSettings();
  std::string SettingValue(const std::string& name) const;
  void Append(const posix::TFileHandle& file, const std::string& path, const std::string& line);

  std::string folder_;
  std::string usersPath_, groupsPath_, membershipPath_, basePath_;
  posix::TFileHandle users_;
  posix::TFileHandle groups_;
  posix::TFileHandle membership_;
  std::vector<std::string> settings_;
};

}  // namespace merovix
