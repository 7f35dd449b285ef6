#include "collab/ReleaseLines.h"

#include <algorithm>
#include <vector>

#include "collab/Plugin.h"
#include "collab/Proxy.h"

namespace merovix {

int ReleaseAllHeldLines(TMerovixProxy& Binding) {
  TMessengingManager& manager = *Binding.Manager;
  TEditorInterface& editor = *Binding.Editor;
  // The ids first: an unlock sends a delta, and handlers the send runs may
  // change the document before the next one.
  std::vector<TGUID> held;
  const int rows = std::min(manager.Count(), editor.LineCount());
  for (int i = 0; i < rows; ++i)
    if (HeldBy(manager.LockAt(i), Binding.UserID)) held.push_back(manager.LockAt(i)->LineID);
  int released = 0;
  for (const TGUID& line : held) {
    const int index = manager.IndexOfLine(line);
    if (index < 0 || index >= editor.LineCount() || !HeldBy(manager.LockAt(index), Binding.UserID)) continue;
    manager.PutText(index, editor.Line(index));
    manager.Unlock(line);
    editor.RepaintRow(index + 1);
    ++released;
  }
  return released;
}

}  // namespace merovix
