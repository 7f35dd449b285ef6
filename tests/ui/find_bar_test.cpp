// The editor's find bar, its replace row and the go-to-line bar, driven by
// their keys over a bound editor: matches marked and visited, replacements
// only in lines the user holds, the caret sent to a line.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::Numbered;
using ui_test::ServerCopy;
using ui_test::Settle;
using ui_test::UiPeer;

using Sci = QsciScintillaBase;

struct FindPeer : UiPeer {
  explicit FindPeer(const std::vector<std::string>& Lines) : server(Lines) { Load(server.Snapshot()); }

  TFindBar* Bar() { return Editor->SearchBars().FindBar(); }
  void Seek(const char* Text) {
    Bar()->FindField->clear();
    QTest::keyClicks(Bar()->FindField, QString::fromUtf8(Text));
  }
  long SelectionStart() { return Editor->SendScintilla(Sci::SCI_GETSELECTIONSTART); }
  long SelectionEnd() { return Editor->SendScintilla(Sci::SCI_GETSELECTIONEND); }
  long Position(int Row, int Column = 1) {
    return Editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Row - 1)) + Column - 1;
  }
  bool Marked(long Position) {
    return Editor->SendScintilla(Sci::SCI_INDICATORVALUEAT, static_cast<unsigned long>(kMatchIndicator), Position) != 0;
  }

  ServerCopy server;
};

TEST(FindBar, CtrlFOpensItAndEveryMatchIsMarkedAndVisitedInTurn) {
  FindPeer peer({"alpha beta", "gamma", "beta alpha beta", "delta"});
  peer.ClickText(2, 2);
  peer.Key(Qt::Key_F, Qt::ControlModifier);
  TFindBar* bar = peer.Bar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->FindField->hasFocus());
  EXPECT_EQ(bar->FindField->accessibleName(), "Find");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar->FindField)->text(QAccessible::Name), "Find");
  EXPECT_FALSE(bar->ReplaceField->isVisible());

  peer.Seek("beta");
  EXPECT_EQ(bar->MatchCount(), 3);
  for (long at : {peer.Position(1, 7), peer.Position(3, 1), peer.Position(3, 12)}) {
    EXPECT_TRUE(peer.Marked(at)) << at;
    EXPECT_TRUE(peer.Marked(at + 3)) << at;
    EXPECT_FALSE(peer.Marked(at + 4)) << at;
  }
  EXPECT_FALSE(peer.Marked(peer.Position(1, 1)));
  // Typing selects the first match after the caret.
  EXPECT_EQ(peer.SelectionStart(), peer.Position(3, 1));
  EXPECT_EQ(peer.SelectionEnd(), peer.Position(3, 5));
  EXPECT_EQ(bar->Status(), "2 of 3 matches.");

  // F3 and Enter go on, wrapping; Shift+F3 and Shift+Enter go back.
  QTest::keyClick(bar->FindField, Qt::Key_F3);
  EXPECT_EQ(peer.SelectionStart(), peer.Position(3, 12));
  QTest::keyClick(bar->FindField, Qt::Key_Return);
  EXPECT_EQ(peer.SelectionStart(), peer.Position(1, 7));
  QTest::keyClick(bar->FindField, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(peer.SelectionStart(), peer.Position(3, 12));
  QTest::keyClick(bar->FindField, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(peer.SelectionStart(), peer.Position(3, 1));
  // From the editor too.
  peer.Editor->setFocus();
  peer.Key(Qt::Key_F3);
  EXPECT_EQ(peer.SelectionStart(), peer.Position(3, 12));

  // The options narrow the search at once.
  bar->FindField->setFocus();
  peer.Seek("Alpha");
  EXPECT_EQ(bar->MatchCount(), 2);
  bar->MatchCase->setChecked(true);
  EXPECT_EQ(bar->MatchCount(), 0);
  EXPECT_EQ(bar->Status(), "No matches.");
  bar->MatchCase->setChecked(false);
  bar->RegularExpression->setChecked(true);
  peer.Seek("^[a-z]+ ");
  EXPECT_EQ(bar->MatchCount(), 2);
  peer.Seek("(");
  EXPECT_EQ(bar->MatchCount(), 0);
  EXPECT_TRUE(bar->Status().startsWith("Not a regular expression")) << bar->Status().toStdString();

  // Escape closes the bar, takes the marks away and gives the editor the focus.
  peer.Seek("a");
  ASSERT_TRUE(peer.Marked(peer.Position(1, 1)));
  QTest::keyClick(bar->FindField, Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(peer.Marked(peer.Position(1, 1)));
  EXPECT_TRUE(peer.Editor->hasFocus());
  EXPECT_TRUE(peer.Sent.empty());  // finding changes nothing
}

TEST(FindBar, MarksFollowTheTextAndEscapeInTheEditorClosesTheBar) {
  FindPeer peer(Numbered(3));
  peer.ClickGutter(3);
  peer.Key(Qt::Key_F, Qt::ControlModifier);
  peer.Seek("zz");
  EXPECT_EQ(peer.Bar()->MatchCount(), 0);
  peer.Editor->setFocus();
  peer.ClickText(3, 1);
  peer.Type("zz");
  QTest::qWait(300);  // the marks follow after a short pause
  EXPECT_EQ(peer.Bar()->MatchCount(), 1);
  EXPECT_TRUE(peer.Marked(peer.Position(3, 1)));
  peer.Key(Qt::Key_Escape);
  EXPECT_FALSE(peer.Bar()->isVisible());
  EXPECT_EQ(peer.Editor->Line(2), "zzline 2");  // Escape typed nothing
}

TEST(FindBar, ReplaceChangesOnlyHeldLinesAndSaysHowManyItSkipped) {
  FindPeer peer(Numbered(5));
  peer.ClickGutter(2);
  peer.ClickGutter(4);
  peer.Sent.clear();
  peer.ClickText(1, 1);
  peer.Key(Qt::Key_H, Qt::ControlModifier);
  TFindBar* bar = peer.Bar();
  ASSERT_TRUE(bar && bar->ReplaceField->isVisible());
  EXPECT_EQ(bar->ReplaceField->accessibleName(), "Replace with");
  bar->MatchCase->setChecked(true);
  peer.Seek("line");
  bar->ReplaceField->setText("LINE");

  // The first match is on a line nobody gave the user: passed over, said so.
  ASSERT_EQ(peer.SelectionStart(), peer.Position(1, 1));
  bar->ReplaceCurrent();
  EXPECT_EQ(peer.Editor->Line(0), "line 0");
  EXPECT_EQ(bar->Status(), "Line 1 is not yours to change: lock it first.");
  EXPECT_EQ(peer.SelectionStart(), peer.Position(2, 1));
  // Replace (Enter in its field) changes the selected match in a held line
  // and goes on to the next.
  QTest::keyClick(bar->ReplaceField, Qt::Key_Return);
  EXPECT_EQ(peer.Editor->Line(1), "LINE 1");
  EXPECT_EQ(peer.SelectionStart(), peer.Position(3, 1));

  peer.Seek("line");
  EXPECT_EQ(bar->ReplaceAll(), 1);
  QTest::qWait(300);  // what was done stays said once the marks caught up
  EXPECT_EQ(bar->Status(), "Replaced 1 match; skipped 3 on lines you do not hold.");
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"line 0", "LINE 1", "line 2", "LINE 3", "line 4"}));
  Settle();
  EXPECT_TRUE(peer.Sent.empty());  // the text goes with the release, as typing does
  peer.ClickGutter(4);
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Text, "LINE 3");
  // A regular expression's groups, in every held line.
  bar->RegularExpression->setChecked(true);
  peer.Seek("LINE (\\d)");
  bar->ReplaceField->setText("$1: line");
  EXPECT_EQ(bar->ReplaceAll(), 1);
  EXPECT_EQ(peer.Editor->Line(1), "1: line");
  EXPECT_EQ(bar->Status(), "Replaced 1 match; skipped 1 on lines you do not hold.");
}

TEST(FindBar, AReplaceIsUndoneWithCtrlZWhileAPartnerInsertsLinesAbove) {
  FindPeer peer(Numbered(4));
  peer.ClickGutter(3);
  peer.Key(Qt::Key_H, Qt::ControlModifier);
  peer.Bar()->MatchCase->setChecked(true);
  peer.Seek("line");
  peer.Bar()->ReplaceField->setText("LINE");
  EXPECT_EQ(peer.Bar()->ReplaceAll(), 1);
  ASSERT_EQ(peer.Editor->Line(2), "LINE 2");
  const TGUID partner = NewGUID();
  peer.Proxy->RemoteInsert(NewGUID(), partner, NullGUID, "");
  peer.Proxy->RemoteInsert(NewGUID(), partner, NullGUID, "");
  peer.Editor->setFocus();
  peer.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"", "", "line 0", "line 1", "line 2", "line 3"}));
  peer.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(peer.Editor->Line(4), "LINE 2");
  peer.Key(Qt::Key_Z, Qt::ControlModifier);
  peer.Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(peer.Editor->Line(4), "LINE 2");
}

TEST(FindBar, KeysItsControlsPassOverNeverTypeIntoTheDocument) {
  FindPeer peer({"alpha beta", "gamma"});
  peer.ClickGutter(1);
  peer.ClickText(1, 1);
  peer.Key(Qt::Key_H, Qt::ControlModifier);
  TFindBar* bar = peer.Bar();
  peer.Seek("beta");
  ASSERT_EQ(peer.SelectionStart(), peer.Position(1, 7));  // a match selected in a held line
  // The status is read with what it says.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar->findChild<QLabel*>())->text(QAccessible::Name),
            "Find status: 1 of 1 match.");
  for (QToolButton* clear : bar->FindField->findChildren<QToolButton*>())
    EXPECT_EQ(QAccessible::queryAccessibleInterface(clear)->text(QAccessible::Name), "Clear");
  // Tab and Shift+Tab go from control to control within the bar.
  QTest::keyClick(bar->FindField, Qt::Key_Tab);
  EXPECT_EQ(peer.Editor->Line(0), "alpha beta");
  QWidget* focused = QApplication::focusWidget();
  EXPECT_TRUE(focused && focused != bar->FindField && bar->isAncestorOf(focused));
  QTest::keyClick(focused, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(bar->FindField->hasFocus());
  QTest::keyClick(bar->ReplaceField, Qt::Key_Tab);
  // A key a check box has no use for is no typing either.
  bar->MatchCase->setFocus();
  QTest::keyClick(bar->MatchCase, Qt::Key_X);
  QTest::keyClick(bar->FindField, Qt::Key_PageDown);
  EXPECT_EQ(peer.Editor->Line(0), "alpha beta");

  bar->Close();
  peer.ClickText(1, 1);
  peer.Key(Qt::Key_G, Qt::ControlModifier);
  TGoToLineBar* go = peer.Editor->SearchBars().GoToLineBar();
  peer.Editor->SendScintilla(Sci::SCI_SETSEL, peer.Position(1, 7), peer.Position(1, 11));
  QTest::keyClick(go->LineField, Qt::Key_Tab);
  EXPECT_TRUE(go->LineField->hasFocus());
  EXPECT_EQ(peer.Editor->Line(0), "alpha beta");
  // The Enter that goes to the line is not typed there too.
  go->LineField->setText("1");
  QTest::keyClick(go->LineField, Qt::Key_Return);
  EXPECT_FALSE(go->isVisible());
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"alpha beta", "gamma"}));
  Settle();
  peer.ClickGutter(1);
  ASSERT_FALSE(peer.Sent.empty());
  EXPECT_EQ(peer.Sent.back().Text, "alpha beta");
}

TEST(GoToLineBar, CtrlGMovesTheCaretToTheLineTyped) {
  FindPeer peer(Numbered(200));
  peer.Key(Qt::Key_G, Qt::ControlModifier);
  TGoToLineBar* bar = peer.Editor->SearchBars().GoToLineBar();
  ASSERT_TRUE(bar && bar->isVisible());
  EXPECT_EQ(bar->LineField->accessibleName(), "Go to line");
  EXPECT_TRUE(bar->LineField->hasFocus());
  QTest::keyClicks(bar->LineField, "150");
  QTest::keyClick(bar->LineField, Qt::Key_Return);
  EXPECT_EQ(peer.Editor->CaretRow(), 150);
  EXPECT_EQ(peer.Editor->CaretColumn(), 1);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(peer.Editor->hasFocus());
  const int top = peer.Editor->TopRow();
  EXPECT_TRUE(top <= 150 && 150 < top + peer.Editor->VisibleRows()) << top;
  // Past the end: the last line; Escape closes without moving.
  peer.Key(Qt::Key_G, Qt::ControlModifier);
  QTest::keyClicks(bar->LineField, "9999");
  QTest::keyClick(bar->LineField, Qt::Key_Return);
  EXPECT_EQ(peer.Editor->CaretRow(), 200);
  peer.Key(Qt::Key_G, Qt::ControlModifier);
  QTest::keyClicks(bar->LineField, "3");
  QTest::keyClick(bar->LineField, Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(peer.Editor->CaretRow(), 200);
}

}  // namespace
}  // namespace merovix
