#pragma once
// What the editor says about a line the user cannot change: the status bar's
// hint after a refused key or gutter click, the gutter's tooltip and the
// status bar's words on the caret's line. A holder or author is named by the
// window (its users' names), the local user as "you".
#include <functional>
#include <string>

#include "collab/LineLock.h"
#include "core/Guid.h"

namespace merovix {

// The name of a user id; never empty (the window falls back to a general word).
using TUserNameOf = std::function<std::string(const TGUID& UserID)>;

// Why the user cannot change row Row (from 1), or how to make it theirs:
//   "Line 12 is held by bob."
//   "Line 12 is free: click its gutter or press Ctrl+L to lock it."
//   "Line 12 is highlighted: remove the highlight to lock it."
//   "Line 12 has a note by bob: remove the note to lock it."
// Empty when the user holds the line. A missing record counts as free.
std::string RefusedLineHint(int Row, const TMerovixLineLock* Lock, const TGUID& Self, const TUserNameOf& NameOf);

// Who has the line, in a few words ("Free", "Held by you", "Held by bob",
// "Highlighted by bob", "Note by bob"); with the note's text on a second
// line when WithNote is set. Empty for a row without a line.
std::string LineHolderText(const TMerovixLineLock* Lock, const TGUID& Self, const TUserNameOf& NameOf,
                           bool WithNote);

}  // namespace merovix
