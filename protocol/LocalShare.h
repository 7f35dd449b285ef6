#pragma once
// The share a window runs when its user shares a folder: the account store,
// the store of the shared folder and the server over both, made together in
// the order sharing needs them and released together, the server first.
//
// Use (the main window's share mode):
//   TLocalShare share(transport, dataFolder, nickname, password, folder);
//   share.Server.OnBeforeDocumentSend = ...;   // hooks, Log
//   share.Listen(port);                        // throws ETransportError
//   ... the window's own client connects to "localhost" on that port ...
//   share.Server.AnnounceShutdown(group); ...; share.Server.SetActive(false);
#include <string>

#include "core/Guid.h"
#include "protocol/MerovixServer.h"
#include "protocol/Transport.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"

namespace merovix {

class TLocalShare {
 public:
  // Opens the account store over dataFolder and enrols the sharing user in
  // the default group with the password's hash (a name the store already
  // holds keeps its password: the user's own login then tells whether the
  // password matched); opens the shared folder with the default group as its
  // root; makes the server, not yet listening. Throws EStoreError when a
  // store cannot be opened.
  TLocalShare(TTransport& transport, const std::string& dataFolder, const std::string& userName,
              const std::string& password, const std::string& folder);
  TLocalShare(const TLocalShare&) = delete;
  TLocalShare& operator=(const TLocalShare&) = delete;
  ~TLocalShare();

  // The default group: the root of the listing and the group of the sharing user.
  const TGUID& Group() const { return group_; }

  // Listens on the port; throws ETransportError when it cannot.
  void Listen(int port);

  TMAuthPhysical AccountStore;
  TMFSPhysical FileStore;
  TMerovixServer Server;  // declared last: released first

 private:
  TGUID group_;
};

}  // namespace merovix
