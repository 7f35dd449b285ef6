#pragma once
// No document is ever empty on the wire. Peers that open an empty document
// would each make its first line and place one another's differently, so
// the live copy of an empty file starts with one free, empty line of its
// own, and writing back that line alone, untouched, gives the empty file
// again.
#include <string>
#include <vector>

#include "collab/MerovixManager.h"
#include "core/Guid.h"

namespace merovix {

// Gives an empty live copy its stand-in line and returns the line's id; the
// null id when the copy has lines.
TGUID AddStandInLine(TMerovixManager& Live);

// The lines to write for the live copy: none when it holds only the stand-in
// line with no text, else every line's text in order.
std::vector<std::string> LinesToWrite(const TMerovixManager& Live, const TGUID& StandIn);

}  // namespace merovix
