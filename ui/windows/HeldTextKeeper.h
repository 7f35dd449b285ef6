#pragma once
// Keeps the text of the lines the user holds in a document while its copy
// is replaced by the server's (a reload, or the reopening after a lost
// connection), and gives it back once the server's copy is in, by the rules
// of collab/HeldLines.h. What was kept survives further attempts: a copy
// emptied for a reload that never came is not taken down again. While the
// link is down it also records the changes of the lines that could not be
// sent (a release, a new or deleted line), which count when it gives back.
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_map>
#include <vector>

#include "collab/Delta.h"
#include "collab/HeldLines.h"
#include "collab/OfflineChanges.h"
#include "core/Guid.h"

namespace merovix {

class TMerovixProxy;

class THeldTextKeeper {
 public:
  // The link is down: a delta of the document's manager that went nowhere.
  void Record(const TGUID& document, const TMXDelta& delta) { offline_[document].Record(delta); }
  // Takes down the held lines of the binding's document (with those the
  // user released while the link was down) and all its text, unless they
  // are kept already.
  void Keep(TMerovixProxy& binding);
  bool Keeps(const TGUID& document) const { return kept_.count(document) != 0; }
  // The server's copy is loaded into the binding: the kept lines are
  // reconciled with it, and forgotten. Returns what the user is told of
  // lines whose text went elsewhere (name: the document's).
  QStringList GiveBack(TMerovixProxy& binding, const QString& name);
  // Every line the document showed when it was kept.
  const std::vector<std::string>* Text(const TGUID& document) const;
  void Forget(const TGUID& document) {
    kept_.erase(document);
    offline_.erase(document);
  }
  // Every record of changes made while the link was down goes.
  void ForgetOffline() { offline_.clear(); }
  // The document goes by another id now.
  void Rename(const TGUID& from, const TGUID& to) {
    Move(kept_, from, to);
    Move(offline_, from, to);
  }

 private:
  struct TKept {
    std::vector<THeldLine> Held;
    std::vector<TGUID> Deleted;  // while the link was down
    std::vector<std::string> Text;
  };
  template <typename TMap>
  static void Move(TMap& map, const TGUID& from, const TGUID& to) {
    if (auto found = map.extract(from)) {
      found.key() = to;
      map.insert(std::move(found));
    }
  }
  std::unordered_map<TGUID, TKept> kept_;
  std::unordered_map<TGUID, TOfflineChanges> offline_;
};

}  // namespace merovix
