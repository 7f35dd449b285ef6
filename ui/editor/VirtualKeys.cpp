/*
 * Maps Qt key events to codes in the numbering the header describes. VirtualKeyOf tries the keypad
 * codes first (only with the keypad modifier), then letters and digits, whose Qt values are used
 * unchanged, then F1 to F24 by offset, then a linear scan of kKeyCodes, and falls back to
 * vkey::Unmapped. ShiftStateOf folds modifiers and mouse buttons into TShiftState bits.
 * TypedCharacters works apart from VirtualKeyOf, reading the event's text rather than its key.
 */
#include "ui/editor/VirtualKeys.h"

#include <QKeyEvent>

namespace merovix {

namespace {

// One row of the lookup table: a Qt key and the code reported for it.
struct TKeyCode {
  int QtKey;
  int Code;
};

// Keys whose code does not follow from the key itself.
constexpr TKeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, vk::Back},   {Qt::Key_Tab, vk::Tab},         {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Return, vk::Return},    {Qt::Key_Enter, vk::Return},    {Qt::Key_Escape, vk::Escape},
    {Qt::Key_Space, 32},             {Qt::Key_PageUp, vk::Prior},    {Qt::Key_PageDown, vk::Next},
    {Qt::Key_End, vk::End},          {Qt::Key_Home, vk::Home},       {Qt::Key_Left, vk::Left},
    {Qt::Key_Up, vk::Up},            {Qt::Key_Right, vk::Right},     {Qt::Key_Down, vk::Down},
    {Qt::Key_Insert, vk::Insert},      {Qt::Key_Delete, vk::Delete},   {Qt::Key_Clear, 12},
    {Qt::Key_Shift, vkey::Shift},      {Qt::Key_Control, vkey::Control}, {Qt::Key_Alt, vkey::Menu},
    {Qt::Key_AltGr, vkey::Menu},       {Qt::Key_Pause, 19},            {Qt::Key_CapsLock, 20},
    {Qt::Key_Print, 44},             {Qt::Key_Meta, 91},             {Qt::Key_Super_L, 91},
    {Qt::Key_Super_R, 92},           {Qt::Key_Menu, 93},             {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    // Shifted digits of a US keyboard give their digit key.
    {Qt::Key_Exclam, '1'},           {Qt::Key_At, '2'},              {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},           {Qt::Key_Percent, '5'},         {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},        {Qt::Key_Asterisk, '8'},        {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
    // The OEM keys, plain and shifted.
    {Qt::Key_Semicolon, 186},        {Qt::Key_Colon, 186},           {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},             {Qt::Key_Comma, 188},           {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},            {Qt::Key_Underscore, 189},      {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},          {Qt::Key_Slash, 191},           {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},        {Qt::Key_AsciiTilde, 192},      {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},        {Qt::Key_Backslash, 220},       {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},     {Qt::Key_BraceRight, 221},      {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

// The numeric pad's own codes, for keys that come with the keypad modifier.
int KeypadCode(int QtKey) {
  // Pad digits count up from 96: Key_7 with the keypad modifier gives 96 + 7 = 103.
  if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) return 96 + (QtKey - Qt::Key_0);
  switch (QtKey) {
    case Qt::Key_Asterisk:
      return 106;
    case Qt::Key_Plus:
      return 107;
    case Qt::Key_Minus:
      return 109;
    case Qt::Key_Period:
    // Period and comma give the same code.
    case Qt::Key_Comma:
      return 110;
    case Qt::Key_Slash:
      return 111;
    default:
      // 0 means no pad code, and VirtualKeyOf then maps the key as usual: keypad Enter ends up as
      // vk::Return from the table.
      return 0;
  }
}

}  // namespace

int VirtualKeyOf(int QtKey, Qt::KeyboardModifiers Modifiers) {
  // Checked first because Key_0 to Key_9 would otherwise return the top-row digit codes.
  if (Modifiers & Qt::KeypadModifier) {
    if (const int code = KeypadCode(QtKey)) return code;
  }
  // Qt's values for A to Z and 0 to 9 equal their ASCII codes, so Key_V comes out as 86 with no
  // table entry.
  if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)) return QtKey;
  // Qt numbers F1 to F24 in a row: F1 gives 112, F12 gives 112 + 11 = 123.
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24) return 112 + (QtKey - Qt::Key_F1);
  // Scans the table in order; no Qt key occurs in it twice, so order does not change the result.
  for (const TKeyCode& entry : kKeyCodes)
    if (entry.QtKey == QtKey) return entry.Code;
  // Any key not matched above, including Key_unknown, lands here.
  return vkey::Unmapped;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  // Each test sets its own bit, so Shift+Ctrl with the left button held sets three; the Meta and
  // keypad modifiers set none.
  TShiftState shift = 0;
  if (Modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (Modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (Modifiers & Qt::AltModifier) shift |= ssAlt;
  if (Buttons & Qt::LeftButton) shift |= ssLeft;
  if (Buttons & Qt::RightButton) shift |= ssRight;
  if (Buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

std::vector<int> TypedCharacters(const QKeyEvent& Event) {
  // These four keys give their control codes even with Ctrl held, before the Ctrl test below, and
  // their event text is not read.
  switch (Event.key()) {
    case Qt::Key_Backspace:
      return {vk::Back};
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return {vk::Tab};
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return {vk::Return};
    case Qt::Key_Escape:
      return {vk::Escape};
    default:
      break;
  }
  const Qt::KeyboardModifiers modifiers = Event.modifiers();
  // Ctrl without Alt is a command; Ctrl with Alt is AltGr on some keyboards.
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return {};
  std::vector<int> characters;
  // toUcs4 joins surrogate pairs, so a character outside the BMP counts once; codes below 32 and
  // DEL are dropped. A key with empty text, such as an arrow, yields an empty list.
  for (const char32_t c : Event.text().toUcs4())
    if (c >= 32 && c != 127) characters.push_back(static_cast<int>(c));
  return characters;
}

}  // namespace merovix
