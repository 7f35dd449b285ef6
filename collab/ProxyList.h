#pragma once
// The main window's list of document bindings, which the client also uses to
// route document bodies and deltas. The list owns its bindings.
#include <memory>
#include <vector>

#include "collab/Proxy.h"

namespace merovix {

class TMerovixProxyList {
 public:
  TMerovixProxyList() = default;
  TMerovixProxyList(const TMerovixProxyList&) = delete;
  TMerovixProxyList& operator=(const TMerovixProxyList&) = delete;
  ~TMerovixProxyList() { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TMerovixProxy* operator[](int Index) const { return items_.at(Index).get(); }

  // Appends and takes ownership; returns the binding.
  TMerovixProxy* Add(std::unique_ptr<TMerovixProxy> Proxy);
  // Takes the binding out of the list and hands it back; nullptr when it is
  // not in the list.
  std::unique_ptr<TMerovixProxy> Extract(TMerovixProxy* Proxy);
  // Takes the binding out of the list and releases it.
  void Remove(TMerovixProxy* Proxy) { Extract(Proxy); }
  // Releases every binding, the last one first.
  void Clear();

  // The first binding, in list order, whose manager holds this document;
  // nullptr when none does.
  TMerovixProxy* FindByDocument(const TGUID& DocumentID) const;
  // The first binding whose TabSheet is Sheet; nullptr when none is (and
  // for a null Sheet).
  TMerovixProxy* FindBySheet(const void* Sheet) const;

 private:
  std::vector<std::unique_ptr<TMerovixProxy>> items_;
};

}  // namespace merovix
