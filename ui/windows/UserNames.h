#pragma once
// The names the window gives the users whose ids a document's lines carry.
// The server sends no names with a line's holder, so the window puts together
// what it knows: its own user's login; while it shares, the account store;
// as a peer, the partner's name once heard in the chat (a share serves its
// owner and one partner, so any other id is that partner's). Failing all
// that, "another user".
#include <functional>
#include <string>

#include "core/Guid.h"

namespace merovix {

class TUserNames {
 public:
  // OwnID and OwnName: the window's user now (null and empty before login).
  // Accounts: the account store's name of an id while sharing ("" when not
  // sharing or not known).
  TUserNames(std::function<TGUID()> ownID, std::function<std::string()> ownName,
             std::function<std::string(const TGUID&)> accounts);

  // A name heard from a partner (a chat message's sender); the window's own
  // name is not taken.
  void Heard(const std::string& name);
  std::string NameOf(const TGUID& userID) const;

 private:
  std::function<TGUID()> ownID_;
  std::function<std::string()> ownName_;
  std::function<std::string(const TGUID&)> accounts_;
  std::string partner_;
};

}  // namespace merovix
