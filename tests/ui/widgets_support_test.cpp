// Key translation into the editor interface's numbering, and the gutter
// images drawn sharp at any device pixel ratio.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPainter>

#include "ui/editor/GutterImages.h"
#include "ui/editor/VirtualKeys.h"
#include "ui_test_support.h"

namespace merovix {
namespace {

TEST(VirtualKeys, QtKeysMapToTheWindowsNumbering) {
  const struct {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    int Code;
  } cases[] = {
      {Qt::Key_V, Qt::ControlModifier, 86}, {Qt::Key_A, Qt::NoModifier, 65},     {Qt::Key_5, Qt::NoModifier, 53},
      {Qt::Key_Insert, Qt::NoModifier, 45}, {Qt::Key_Delete, Qt::NoModifier, 46}, {Qt::Key_Backspace, Qt::NoModifier, 8},
      {Qt::Key_Return, Qt::NoModifier, 13}, {Qt::Key_Enter, Qt::KeypadModifier, 13}, {Qt::Key_Tab, Qt::NoModifier, 9},
      {Qt::Key_Backtab, Qt::ShiftModifier, 9}, {Qt::Key_Escape, Qt::NoModifier, 27}, {Qt::Key_PageUp, Qt::NoModifier, 33},
      {Qt::Key_PageDown, Qt::NoModifier, 34}, {Qt::Key_End, Qt::NoModifier, 35},  {Qt::Key_Home, Qt::NoModifier, 36},
      {Qt::Key_Left, Qt::NoModifier, 37},   {Qt::Key_Up, Qt::ShiftModifier, 38},  {Qt::Key_Right, Qt::NoModifier, 39},
      {Qt::Key_Down, Qt::NoModifier, 40},   {Qt::Key_Home, Qt::KeypadModifier, 36}, {Qt::Key_7, Qt::KeypadModifier, 103},
      {Qt::Key_Plus, Qt::KeypadModifier, 107}, {Qt::Key_F1, Qt::NoModifier, 112}, {Qt::Key_F12, Qt::NoModifier, 123},
      {Qt::Key_Exclam, Qt::ShiftModifier, '1'}, {Qt::Key_Semicolon, Qt::NoModifier, 186},
      {Qt::Key_Colon, Qt::ShiftModifier, 186}, {Qt::Key_BracketRight, Qt::NoModifier, 221},
      {Qt::Key_Shift, Qt::ShiftModifier, 16}, {Qt::Key_Control, Qt::ControlModifier, 17},
      {Qt::Key_Adiaeresis, Qt::NoModifier, vkey::Unmapped},
  };
  // Letters and digits map to their ASCII codes, so V is 86 and 5 is 53. Keypad Home keeps Home's
  // 36, while keypad 7 and + get their own codes. Shifted symbols map to their key, so ! gives '1'
  // and : shares ;'s 186. Keys with no mapping return vkey::Unmapped.
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyOf(c.Key, c.Modifiers), c.Code) << std::hex << c.Key;
  // Modifier flags and a held mouse button merge into one shift-state set.
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier | Qt::ShiftModifier, Qt::RightButton), ssCtrl | ssShift | ssRight);
}

TEST(VirtualKeys, OnlyTypingKeysTypeCharacters) {
  const struct {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
    std::vector<int> Characters;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", {'a'}},
      {Qt::Key_V, Qt::ControlModifier, QString(QChar(22)), {}},
      {Qt::Key_Return, Qt::NoModifier, "\r", {13}},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", {8}},
      {Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)), {}},
      {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"), {0xe9}},
      {Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, QString::fromUtf8("\xe2\x82\xac"), {0x20ac}},  // AltGr
  };
  // Control chords and Delete type nothing even when Qt supplies text for them, while Return and
  // Backspace do. An AltGr chord, which arrives as Ctrl+Alt, types its character.
  for (const auto& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.Key, c.Modifiers, c.Text);
    EXPECT_EQ(TypedCharacters(event), c.Characters) << std::hex << c.Key;
  }
}

TEST(GutterImages, FourMarksDrawnSharpAtTheirPlace) {
  ui_test::EnsureWidgetApp();
  TGutterImageList images;
  EXPECT_EQ(images.Height(), 14);
  // Slots 0, 1, 3 and 6 hold images and the rest are empty. At ratio 2 a 14-pixel image is 28
  // device pixels square, so it is drawn at device resolution rather than scaled up.
  for (int index = 0; index < images.Count(); ++index) {
    const bool drawn = index == 0 || index == 1 || index == 3 || index == 6;
    EXPECT_EQ(images.Pixmap(index, 1.0).isNull(), !drawn) << index;
    if (drawn) {
      EXPECT_EQ(images.Pixmap(index, 2.0).size(), QSize(28, 28)) << index;  // device pixels on HiDPI
    }
  }
  EXPECT_TRUE(images.Pixmap(7, 1.0).isNull());

  // A 60 by 30 logical canvas at ratio 2. The sign drawn at x 14, y 8 covers logical x 14 to 27
  // and y 8 to 21, so (17, 15) lies inside it and (10, 15) outside.
  QImage canvas(60 * 2, 30 * 2, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(2.0);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    images.Draw(&painter, 14, 8, 3, true);   // the blue information sign
    images.Draw(&painter, 40, 8, 2, true);   // an empty slot draws nothing
    images.Draw(&painter, 40, 8, 99, true);  // nor does an index past the list
  }
  const QRgb centre = canvas.pixel(2 * 17, 2 * 15);  // left of the sign's white letter
  EXPECT_GT(qBlue(centre), 150);
  EXPECT_LT(qRed(centre), 100);
  EXPECT_EQ(canvas.pixel(2 * 10, 2 * 15), qRgb(255, 255, 255));
  // Nothing may appear from logical x 30 rightward, where the empty slot and the out-of-range
  // index were drawn.
  for (int x = 2 * 30; x < canvas.width(); ++x)
    for (int y = 0; y < canvas.height(); ++y) ASSERT_EQ(canvas.pixel(x, y), qRgb(255, 255, 255));

  // Passing false gives the disabled form, and at (7, 11) its red and green are nearly equal, so
  // slot 1 is grey there.
  const QImage grey = images.Pixmap(1, 1.0, false).toImage();
  const QRgb body = grey.pixel(7, 11);
  EXPECT_LT(std::abs(qRed(body) - qGreen(body)), 20);  // disabled: no longer green
}

}  // namespace
}  // namespace merovix
