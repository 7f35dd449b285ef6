#pragma once
// Who is in the session, as the server tells it (JOINED, HERE, LEFT and
// COMMITTED notices on the group's event): the members besides this user,
// the status texts the news calls for, and "Who Is Here": each member and
// the lines they hold in the current document.
#include <QString>
#include <string>
#include <vector>

#include "core/Guid.h"

namespace merovix {

class TMerovixManager;

class TPresence {
 public:
  // A notice of the group; the status text it calls for ("bob joined the
  // session.", "bob committed main.cpp."), or an empty text for a notice
  // that is no presence notice, or says nothing new. ownName: this user's,
  // whose own news the window tells otherwise.
  QString Notice(const std::string& kind, const std::string& text, const std::string& ownName);
  // The session ended: nobody is here.
  void Clear() { members_.clear(); }

  // One line per member, this user first ("alice (you)"); with a document,
  // each tells the rows the member holds in it ("bob: lines 4, 7 of main.cpp").
  std::vector<QString> Describe(const std::string& ownName, const TGUID& ownID, TMerovixManager* document,
                                const QString& documentName) const;
  // The names of the other members, in the order they came.
  std::vector<std::string> Names() const;
  // The name the server gave a member's user id ("" for nobody known).
  std::string NameOf(const TGUID& userID) const;

 private:
  struct TMember {
    std::string Name;
    TGUID User;
  };
  std::vector<TMember> members_;
};

}  // namespace merovix
