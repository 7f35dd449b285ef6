#pragma once
// The manager both ends create: a TLocalMerovixManager that turns every local
// edit into a delta and hands it to OnDelta. Line texts travel with lock-state
// changes, never while the user types; inserts and deletes travel at once.
//
// A lock-state change announces the line as it stands afterwards (owner,
// state, text, note), which is what every receiver installs; with OnDelta
// set, this copy holds the same afterwards (the owner of a released,
// highlighted or annotated line included). Without OnDelta it behaves
// exactly as TLocalMerovixManager.
#include <functional>
#include <memory>
#include <string>

#include "collab/Delta.h"
#include "collab/LocalMerovixManager.h"

namespace merovix {

class TMessengingManager;

// Called synchronously inside the operation; the delta is valid during the call.
using TDeltaEvent = std::function<void(TMessengingManager* Sender, const TMXDelta& Delta)>;

class TMessengingManager : public TLocalMerovixManager {
 public:
  TDeltaEvent OnDelta;  // unset: deltas are discarded

  std::unique_ptr<TMerovixManager> Create() const override;

  TMerovixLineLock* InsertLine(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                               const std::string& Text) override;
  void DeleteLineAt(int Index) override;
  void Lock(const TGUID& ID, const TGUID& OwnerID) override;
  void Unlock(const TGUID& ID) override;
  void Annotate(const TGUID& ID, const std::string& Note) override;
  void RemoveNote(const TGUID& ID, const std::string& Note) override;
  void Highlight(const TGUID& ID, const std::string& Note) override;
  void RemoveHighlight(const TGUID& ID) override;

  // A delta with initial values and a fresh DeltaID.
  static TMXDelta NewDelta();

 private:
  // The delta of a lock-state operation, filled from the line's state before
  // the change; false (and nothing to send) when the id is not held.
  bool PrepareChange(const TGUID& ID, TMXDelta& D);
  // Completes the delta from the line's state after the change and sends it;
  // with OwnerFollowsDelta the line then carries the owner the delta names.
  void FinishChange(TMXDelta& D, bool OwnerFollowsDelta);
  void Send(TMXDelta& D);
};

// The snapshot text of any manager: one kind-1 record per line, each
// followed by CR LF; the empty text for an empty document.
std::string RenderSnapshot(TMerovixManager& Manager);

}  // namespace merovix
