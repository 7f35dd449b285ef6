#pragma once
// Keeps the text of the lines the user holds in a document while its copy
// is replaced by the server's (a reload, or the reopening after a lost
// connection), and gives it back once the server's copy is in, by the rules
// of collab/HeldLines.h. What was kept survives further attempts: a copy
// emptied for a reload that never came is not taken down again.
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_map>
#include <vector>

#include "collab/HeldLines.h"
#include "core/Guid.h"

namespace merovix {

class TMerovixProxy;

class THeldTextKeeper {
 public:
  // Takes down the held lines of the binding's document and all its text,
  // unless they are kept already.
  void Keep(TMerovixProxy& binding);
  bool Keeps(const TGUID& document) const { return kept_.count(document) != 0; }
  // The server's copy is loaded into the binding: the kept lines are
  // reconciled with it, and forgotten. Returns what the user is told of
  // lines whose text went elsewhere (name: the document's).
  QStringList GiveBack(TMerovixProxy& binding, const QString& name);
  // Every line the document showed when it was kept.
  const std::vector<std::string>* Text(const TGUID& document) const;
  void Forget(const TGUID& document) { kept_.erase(document); }
  // The document goes by another id now.
  void Rename(const TGUID& from, const TGUID& to) {
    if (auto found = kept_.extract(from)) {
      found.key() = to;
      kept_.insert(std::move(found));
    }
  }

 private:
  struct TKept {
    std::vector<THeldLine> Held;
    std::vector<std::string> Text;
  };
  std::unordered_map<TGUID, TKept> kept_;
};

}  // namespace merovix
