/*
 * Owns the bindings of the open documents in the order they were added. Add hands back a plain
 * pointer, Extract hands back ownership, and both lookups return the first match.
 */
#include "collab/ProxyList.h"

#include <algorithm>

namespace merovix {

TMerovixProxy* TMerovixProxyList::Add(std::unique_ptr<TMerovixProxy> Proxy) {
  items_.push_back(std::move(Proxy));
  return items_.back().get();
}

// Returns null when the binding is not in the list; otherwise the caller owns it from now on.
std::unique_ptr<TMerovixProxy> TMerovixProxyList::Extract(TMerovixProxy* Proxy) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == Proxy; });
  if (it == items_.end()) return nullptr;
  std::unique_ptr<TMerovixProxy> taken = std::move(*it);
  items_.erase(it);
  return taken;
}

void TMerovixProxyList::Clear() {
  while (!items_.empty()) {
    // Out of the list before it goes, so the list never shows a released one.
    std::unique_ptr<TMerovixProxy> last = std::move(items_.back());
    items_.pop_back();
  }
}

TMerovixProxy* TMerovixProxyList::FindByDocument(const TGUID& DocumentID) const {
  // Bindings without a manager never match.
  for (const auto& proxy : items_)
    if (proxy->Manager && SameGUID(proxy->Manager->DocumentID, DocumentID)) return proxy.get();
  return nullptr;
}

TMerovixProxy* TMerovixProxyList::FindBySheet(const void* Sheet) const {
  if (!Sheet) return nullptr;
  for (const auto& proxy : items_)
    if (proxy->TabSheet == Sheet) return proxy.get();
  return nullptr;
}

}  // namespace merovix
