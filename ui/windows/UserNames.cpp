/*
 * Resolves a line holder's id to a name in a fixed order: the own login, then the account store,
 * then the last partner name heard, then "another user".
 */
#include "ui/windows/UserNames.h"

#include <utility>

namespace merovix {

TUserNames::TUserNames(std::function<TGUID()> ownID, std::function<std::string()> ownName,
                       std::function<std::string(const TGUID&)> accounts)
    : ownID_(std::move(ownID)), ownName_(std::move(ownName)), accounts_(std::move(accounts)) {}

void TUserNames::Heard(const std::string& name) {
  // Empty names and the window's own name are ignored, so the own user is never stored as the
  // partner.
  if (name.empty() || (ownName_ && name == ownName_())) return;
  partner_ = name;
}

std::string TUserNames::NameOf(const TGUID& userID) const {
  if (ownID_ && !userID.IsNull() && userID == ownID_()) {
    const std::string own = ownName_ ? ownName_() : std::string();
    if (!own.empty()) return own;
  }
  if (accounts_) {
    const std::string name = accounts_(userID);
    if (!name.empty()) return name;
  }
  return partner_.empty() ? std::string("another user") : partner_;
}

}  // namespace merovix
