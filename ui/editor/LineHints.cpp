/*
 * Builds the sentences the editor shows about a line's lock record: RefusedLineHint after a
 * refused edit, LineHolderText for tooltips and the status bar. Both name people through NameOf,
 * which calls the local user "you" and uses a general word when the window gave no name function.
 */
#include "ui/editor/LineHints.h"

namespace merovix {

namespace {

std::string NameOf(const TGUID& UserID, const TGUID& Self, const TUserNameOf& Names) {
  if (SameGUID(UserID, Self)) return "you";
  return Names ? Names(UserID) : std::string("another user");
}

}  // namespace

std::string RefusedLineHint(int Row, const TMerovixLineLock* Lock, const TGUID& Self, const TUserNameOf& Names) {
  // Checked before the lock type, so a line the user holds gives an empty hint whatever kind of
  // record it has.
  if (HeldBy(Lock, Self)) return {};
  const std::string line = "Line " + std::to_string(Row);
  switch (Lock ? Lock->LockType : qlNone) {
    case qlLocked:
      return line + " is held by " + NameOf(Lock->OwnerID, Self, Names) + ".";
    case qlHighlighted:
      return line + " is highlighted: remove the highlight to lock it.";
    case qlAnnotated:
      return line + " has a note by " + NameOf(Lock->OwnerID, Self, Names) + ": remove the note to lock it.";
    case qlNone:
      break;
  }
  // Reached for qlNone and for a null record, which the switch reads as qlNone.
  return line + " is free: click its gutter or press Ctrl+L to lock it.";
}

std::string LineHolderText(const TMerovixLineLock* Lock, const TGUID& Self, const TUserNameOf& Names,
                           bool WithNote) {
  if (!Lock) return {};
  switch (Lock->LockType) {
    case qlNone:
      return "Free";
    case qlLocked:
      return "Held by " + NameOf(Lock->OwnerID, Self, Names);
    case qlHighlighted:
      return "Highlighted by " + NameOf(Lock->OwnerID, Self, Names);
    case qlAnnotated: {
      std::string text = "Note by " + NameOf(Lock->OwnerID, Self, Names);
      if (WithNote && !Lock->Note.empty()) text += ":\n" + Lock->Note;
      return text;
    }
  }
  return {};
}

}  // namespace merovix
