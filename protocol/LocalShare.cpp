#include "protocol/LocalShare.h"

#include "store/GroupUsers.h"

namespace merovix {

namespace {

// The default group, after enrolling the user in it (an enrolment the store
// refuses, or one of a name it holds already, adds nothing).
TGUID EnrolUser(TMAuthPhysical& accounts, const std::string& userName, const std::string& password) {
  AddGroupUser(accounts, userName, password);
  return accounts.DefaultGroup();
}

}  // namespace

TLocalShare::TLocalShare(TTransport& transport, const std::string& dataFolder, const std::string& userName,
                         const std::string& password, const std::string& folder)
    : AccountStore(dataFolder),
      FileStore(EnrolUser(AccountStore, userName, password), folder),
      Server(transport, FileStore, AccountStore),
      group_(AccountStore.DefaultGroup()) {
  Server.AnnouncePresence = true;  // the window shows who is here
}

TLocalShare::~TLocalShare() = default;

void TLocalShare::Listen(int port) {
  Server.Port = port;
  Server.SetActive(true);
}

}  // namespace merovix
