#pragma once
// Widget tests run offscreen with one QApplication for the whole executable,
// made on first use. UiPeer is a peer's open document over the real editor:
// a TCodeEditor shown in its own window, a messaging manager that records
// its deltas, and the binding over both, loaded from a server copy.
#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "collab/binding_test_util.h"
#include "core/Guid.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/GutterImages.h"
#include "ui/editor/Highlighters.h"

namespace merovix::ui_test {

using testing_binding::ManagerTexts;
using testing_binding::Numbered;
using testing_binding::ServerCopy;

// Lets posted events (paints, queued reports) run.
inline void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct UiPeer {
  TGUID UserID = NewGUID();
  std::unique_ptr<THighlighterSet> Highlighters;
  std::unique_ptr<TGutterImageList> Glyphs;
  std::unique_ptr<TCodeEditor> Editor;
  TMessengingManager Manager;
  std::vector<TMXDelta> Sent;
  std::unique_ptr<TMerovixProxy> Proxy;

  UiPeer() {
    EnsureWidgetApp();
    Highlighters = std::make_unique<THighlighterSet>();
    Glyphs = std::make_unique<TGutterImageList>();
    Editor = std::make_unique<TCodeEditor>(Highlighters.get());
    Editor->resize(480, 320);
    Editor->show();
    Editor->activateWindow();
    Editor->setFocus();
    Manager.DocumentID = ServerCopy::DocumentID();
    Manager.UserID = UserID;
    Manager.OnDelta = [this](TMessengingManager*, const TMXDelta& d) { Sent.push_back(d); };
    Proxy = std::make_unique<TMerovixProxy>(Editor.get(), &Manager, nullptr, Glyphs.get(), UserID);
  }
  ~UiPeer() {
    Proxy.reset();
    Editor.reset();
  }

  void Load(const std::string& Snapshot) {
    Proxy->LoadText(Snapshot);
    Settle();
  }
  TGUID IdAt(int Index) const {
    TGUID id;
    Manager.LineIDAt(Index, id);
    return id;
  }
  const TMerovixLineLock& LockOf(int Index) const { return *Manager.FindLock(IdAt(Index)); }
  std::vector<std::string> EditorLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Editor->LineCount(); ++i) lines.push_back(Editor->Line(i));
    return lines;
  }
  QWidget* Viewport() const { return Editor->viewport(); }
  int RowMiddle(int Row) const { return (Row - Editor->TopRow()) * Editor->RowHeight() + Editor->RowHeight() / 2; }
  QPoint GutterPoint(int Row) const { return {Editor->GutterWidth() / 2, RowMiddle(Row)}; }
  // A point in the text of a row, Column characters in (from 1).
  QPoint TextPoint(int Row, int Column = 1) const {
    const long position = Editor->SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, static_cast<unsigned long>(Row - 1),
                                                static_cast<long>(Column - 1));
    const int x = static_cast<int>(Editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0ul, position));
    return {x + 1, RowMiddle(Row)};
  }
  void ClickGutter(int Row) { QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, GutterPoint(Row)); }
  // Places the caret at a row and column (from 1) as the user's click would.
  void ClickText(int Row, int Column = 1) {
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, TextPoint(Row, Column));
  }
  void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) { QTest::keyClick(Editor.get(), K, M); }
  void Type(const char* Text) { QTest::keyClicks(Editor.get(), QString::fromUtf8(Text)); }
};

// The colour of a widget's pixel as rendered now.
inline QRgb PixelAt(QWidget* Widget, QPoint Point) {
  const QImage image = Widget->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  return image.pixel(QPoint(static_cast<int>(Point.x() * ratio), static_cast<int>(Point.y() * ratio))) & 0xFFFFFF;
}

}  // namespace merovix::ui_test
