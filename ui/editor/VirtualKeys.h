#pragma once
// Translation of Qt's key and mouse events into the editor interface's terms:
// key-down codes in the Windows virtual-key numbering ('V' = 86, Insert = 45,
// Delete = 46, the navigation keys 33 to 40 ...), the modifier and button set
// (TShiftState) and the characters a key types (for the character
// notification).
#include <vector>

#include <Qt>

#include "collab/EditorInterface.h"

class QKeyEvent;

namespace merovix {

// Virtual-key codes beyond those the editor interface names (vk::).
namespace vkey {
inline constexpr int Shift = 16;
inline constexpr int Control = 17;
inline constexpr int Menu = 18;  // the Alt key
// A key the numbering has no code for (dead keys, national letters): still
// reported, so that the key filter sees every key.
inline constexpr int Unmapped = 255;
}  // namespace vkey

// The key-down code of a Qt key. Letters and digits keep their codes, shifted
// punctuation maps to its key (US layout, as Windows names the OEM keys), the
// keypad's digits and operators get the numeric-pad codes.
int VirtualKeyOf(int QtKey, Qt::KeyboardModifiers Modifiers);

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons = Qt::NoButton);

// The character codes a key event types, in order: Backspace (8), Tab (9),
// Return (13) and Escape (27) for those keys, the printable characters of its
// text otherwise; nothing for a Ctrl command such as Ctrl+V.
std::vector<int> TypedCharacters(const QKeyEvent& Event);

}  // namespace merovix
