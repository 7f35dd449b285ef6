#include "collab/StandInLine.h"

#include "collab/FreshLineID.h"

namespace merovix {

TGUID AddStandInLine(TMerovixManager& Live) {
  if (Live.Count() > 0) return NullGUID;
  const TGUID id = FreshLineID();
  Live.ApplyInsert(id, NullGUID, NullGUID, std::string());
  return id;
}

std::vector<std::string> LinesToWrite(const TMerovixManager& Live, const TGUID& StandIn) {
  std::vector<std::string> lines;
  Live.SaveToStrings(lines);
  TGUID first;
  // Typing into it, or adding more lines, keeps it written.
  if (!StandIn.IsNull() && lines.size() == 1 && lines[0].empty() && Live.LineIDAt(0, first) && first == StandIn)
    lines.clear();
  return lines;
}

}  // namespace merovix
