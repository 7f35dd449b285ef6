// The promises of the editor interface (collab/EditorInterface.h) as the
// code editor keeps them, run against the editor in memory and the
// QScintilla widget alike: the binding, the convergence rig and the fuzzers
// run on the one in memory, so what they prove holds for the program only if
// both answer the same. A driver per editor stands for the user: keys,
// typing, caret and selection.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "collab/LineEdits.h"
#include "collab/MemoryEditor.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/VirtualKeys.h"

namespace merovix {
namespace {

// The editing keys the rules below are about.
enum class TKey { Return, Back, Delete };

struct TStroke {
  TKey Key;
  bool Ctrl = false;
};

struct MemoryDriver {
  static constexpr const char* kName = "Memory";
  TMemoryEditor editor;
  TEditorInterface& Editor() { return editor; }
  void Press(TStroke Stroke) {
    const int code = Stroke.Key == TKey::Return ? vk::Return : Stroke.Key == TKey::Back ? vk::Back : vk::Delete;
    editor.UserKeyDown(code, Stroke.Ctrl ? ssCtrl : 0);
  }
  void Type(const std::string& Text) { editor.UserType(Text); }
  void PlaceCaret(int Row, int Column) { editor.SetCaret(Row, Column); }
  void Select(int AnchorRow, int AnchorColumn, int CaretRow, int CaretColumn) {
    editor.Select(AnchorRow, AnchorColumn, CaretRow, CaretColumn);
  }
};

struct WidgetDriver {
  static constexpr const char* kName = "Widget";
  TCodeEditor editor;
  WidgetDriver() {
    editor.resize(480, 320);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
  }
  TEditorInterface& Editor() { return editor; }
  void Press(TStroke Stroke) {
    const Qt::Key key = Stroke.Key == TKey::Return ? Qt::Key_Return
                        : Stroke.Key == TKey::Back ? Qt::Key_Backspace
                                                   : Qt::Key_Delete;
    QTest::keyClick(&editor, key, Stroke.Ctrl ? Qt::ControlModifier : Qt::NoModifier);
  }
  void Type(const std::string& Text) { QTest::keyClicks(&editor, QString::fromStdString(Text)); }
  void PlaceCaret(int Row, int Column) { editor.setCursorPosition(Row - 1, Column - 1); }
  void Select(int AnchorRow, int AnchorColumn, int CaretRow, int CaretColumn) {
    editor.setSelection(AnchorRow - 1, AnchorColumn - 1, CaretRow - 1, CaretColumn - 1);
  }
};

// Writes down the line edits the editor reports to its plug-ins.
class TLineEditLog : public TEditorPlugin {
 public:
  using TEditorPlugin::TEditorPlugin;
  void AfterRowsPainted(void*, const TRect&, int, int) override {}
  void RowsInserted(int FirstRow, int Count) override { Changes.push_back({true, FirstRow, Count}); }
  void RowsDeleted(int FirstPosition, int Count) override { Changes.push_back({false, FirstPosition, Count}); }
  std::vector<TLineChange> Changes;
};

template <typename Driver>
class EditorContractTest : public ::testing::Test {
 protected:
  // The widget needs the application before the fixture makes it.
  static void SetUpTestSuite() { ui_test::EnsureWidgetApp(); }

  TEditorInterface& Editor() { return driver_->Editor(); }
  Driver& User() { return *driver_; }
  void Load(const std::vector<std::string>& Lines) {
    for (size_t i = 0; i < Lines.size(); ++i) Editor().InsertLine(static_cast<int>(i), Lines[i]);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < Editor().LineCount(); ++i) lines.push_back(Editor().Line(i));
    return lines;
  }

  std::unique_ptr<Driver> driver_ = std::make_unique<Driver>();
  TLineEditLog log_{&driver_->Editor()};
};

struct DriverNames {
  template <typename Driver>
  static std::string GetName(int) {
    return Driver::kName;
  }
};

using Editors = ::testing::Types<MemoryDriver, WidgetDriver>;
TYPED_TEST_SUITE(EditorContractTest, Editors, DriverNames);

TYPED_TEST(EditorContractTest, ClearingLeavesNoLinesAndTheCaretAtTheStart) {
  this->Load({"one", "two", "three"});
  this->User().PlaceCaret(3, 3);
  this->Editor().ClearAll();
  EXPECT_EQ(this->Editor().LineCount(), 0);
  EXPECT_EQ(this->Editor().CaretRow(), 1);
  EXPECT_EQ(this->Editor().CaretColumn(), 1);
  EXPECT_EQ(this->Editor().SelectedRows(), std::make_pair(1, 1));
  EXPECT_FALSE(this->Editor().HasSelection());
  EXPECT_EQ(this->Editor().TopRow(), 1);

  // Also inside an update, and the lines after it start afresh.
  this->Load({"a", "b"});
  this->Editor().BeginUpdate();
  this->Editor().InsertLine(2, "c");
  this->Editor().ClearAll();
  this->Editor().InsertLine(0, "fresh");
  this->Editor().EndUpdate();
  EXPECT_EQ(this->Lines(), std::vector<std::string>{"fresh"});
  EXPECT_TRUE(this->log_.Changes.empty());
}

TYPED_TEST(EditorContractTest, TheCaretRowIsClampedToTheLines) {
  TEditorInterface& editor = this->Editor();
  editor.SetCaretRow(5);
  EXPECT_EQ(editor.CaretRow(), 1);  // an empty editor still has its one row
  this->Load({"abcdef", "ab", "abcdef"});
  const struct {
    int Asked;
    int Row;
  } cases[] = {{0, 1}, {-3, 1}, {2, 2}, {3, 3}, {9, 3}};
  for (const auto& c : cases) {
    editor.SetCaretRow(c.Asked);
    EXPECT_EQ(editor.CaretRow(), c.Row) << c.Asked;
  }
  // The column goes along, clamped to the shorter line's end.
  this->User().PlaceCaret(1, 5);
  editor.SetCaretRow(2);
  EXPECT_EQ(editor.CaretColumn(), 3);
  // Asking for the caret's own row keeps the selection.
  this->User().Select(3, 1, 3, 4);
  editor.SetCaretRow(3);
  EXPECT_TRUE(editor.HasSelection());
  editor.SetCaretRow(1);
  EXPECT_FALSE(editor.HasSelection());
}

TYPED_TEST(EditorContractTest, SelectedRowsAreTheRowsTheSelectionTouches) {
  this->Load({"one", "two", "three", "four"});
  const struct {
    int AnchorRow, AnchorColumn, CaretRow, CaretColumn;
    std::pair<int, int> Rows;
    int StartRow, StartColumn;
  } cases[] = {
      {1, 2, 3, 2, {1, 3}, 1, 2},
      {3, 2, 1, 2, {1, 3}, 1, 2},  // backwards
      {2, 1, 4, 1, {2, 4}, 2, 1},  // ending at a line's start still reaches that line
      {2, 3, 2, 3, {2, 2}, 2, 3},  // nothing selected: the caret's row
  };
  for (const auto& c : cases) {
    this->User().Select(c.AnchorRow, c.AnchorColumn, c.CaretRow, c.CaretColumn);
    EXPECT_EQ(this->Editor().SelectedRows(), c.Rows) << c.AnchorRow << "," << c.AnchorColumn;
    EXPECT_EQ(this->Editor().HasSelection(), c.Rows.first != c.Rows.second || c.AnchorColumn != c.CaretColumn);
    this->Editor().CollapseSelection();
    EXPECT_FALSE(this->Editor().HasSelection());
    EXPECT_EQ(this->Editor().CaretRow(), c.StartRow);
    EXPECT_EQ(this->Editor().CaretColumn(), c.StartColumn);
  }
}

TYPED_TEST(EditorContractTest, NestedUpdatesShowTheirLinesAtOnceAndKeepTheCaretAskedFor) {
  TEditorInterface& editor = this->Editor();
  this->Load({"one", "two", "three"});
  editor.BeginUpdate();
  editor.BeginUpdate();
  editor.InsertLine(0, "zero");
  editor.SetLine(2, "TWO");
  editor.EndUpdate();  // the inner one: still inside the outer
  editor.DeleteLine(3);
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"zero", "one", "TWO"}));
  editor.SetCaretRow(3);
  EXPECT_EQ(editor.CaretRow(), 3);
  editor.EndUpdate();
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"zero", "one", "TWO"}));
  EXPECT_EQ(editor.CaretRow(), 3);
  editor.EndUpdate();  // one too many: ignored
  editor.InsertLine(3, "after");
  EXPECT_EQ(editor.LineCount(), 4);
  EXPECT_TRUE(this->log_.Changes.empty());
}

// A snapshot appends its lines in order; any other change may come between
// them and must find every line where it was put.
TYPED_TEST(EditorContractTest, LinesAppendedInsideAnUpdateMixWithEveryOtherChange) {
  TEditorInterface& editor = this->Editor();
  this->Load({"first"});
  editor.BeginUpdate();
  editor.InsertLine(1, "a\r\nb");
  editor.InsertLine(2, "c");
  EXPECT_EQ(editor.LineCount(), 3);
  EXPECT_EQ(editor.Line(1), "a  b");
  editor.InsertLine(1, "mid");
  editor.InsertLine(4, "");
  editor.InsertLine(5, "last");
  editor.SetLine(4, "e");
  editor.InsertLine(6, "gone");
  editor.DeleteLine(6);
  editor.EndUpdate();
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"first", "mid", "a  b", "c", "e", "last"}));

  // Into an empty editor, down to a last line that is empty or the only one.
  const std::vector<std::vector<std::string>> loads = {{"x", ""}, {""}, {"", ""}, {"one", "two", "three"}};
  for (const auto& lines : loads) {
    editor.ClearAll();
    editor.BeginUpdate();
    for (size_t i = 0; i < lines.size(); ++i) editor.InsertLine(static_cast<int>(i), lines[i]);
    editor.EndUpdate();
    EXPECT_EQ(editor.LineCount(), static_cast<int>(lines.size()));
    EXPECT_EQ(this->Lines(), lines);
  }
  QApplication::processEvents();
  EXPECT_TRUE(this->log_.Changes.empty());
}

TYPED_TEST(EditorContractTest, ProgramChangesNotifyNoPlugin) {
  TEditorInterface& editor = this->Editor();
  this->Load({"one", "two"});
  editor.InsertLine(1, "inserted");
  editor.SetLine(0, "ONE");
  editor.DeleteLine(2);
  // A line break inside a line's text keeps it one line.
  editor.InsertLine(0, "split\nhere\r");
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"split here ", "ONE", "inserted"}));
  editor.DeleteLine(0);
  editor.DeleteLine(0);
  editor.DeleteLine(0);
  EXPECT_EQ(editor.LineCount(), 0);
  QApplication::processEvents();  // the widget reports edits made outside input once idle
  EXPECT_TRUE(this->log_.Changes.empty());
}

// The user's editing keys: the text they leave and the line edits reported,
// which decide which lines keep their identity.
TYPED_TEST(EditorContractTest, UserEditsReportTheLinesTheyStandFor) {
  using V = std::vector<std::string>;
  using C = std::vector<TLineChange>;
  auto ins = [](int FirstRow) { return TLineChange{true, FirstRow, 1}; };
  auto del = [](int FirstPosition, int Count = 1) { return TLineChange{false, FirstPosition, Count}; };
  const struct {
    const char* Name;
    V Before;
    int AnchorRow, AnchorColumn, CaretRow, CaretColumn;
    TStroke Stroke;
    V After;
    C Changes;
  } cases[] = {
      {"Return mid-line", {"one", "two", "x"}, 2, 2, 2, 2, {TKey::Return}, {"one", "t", "wo", "x"}, {ins(3)}},
      {"Return at a line's start", {"one", "two", "x"}, 2, 1, 2, 1, {TKey::Return}, {"one", "", "two", "x"}, {ins(2)}},
      {"Return at a line's end", {"one", "two", "x"}, 2, 4, 2, 4, {TKey::Return}, {"one", "two", "", "x"}, {ins(3)}},
      {"Back mid-line", {"one", "two"}, 2, 3, 2, 3, {TKey::Back}, {"one", "to"}, {}},
      {"Back at a line's start", {"one", "two", "x"}, 2, 1, 2, 1, {TKey::Back}, {"onetwo", "x"}, {del(1)}},
      {"Back after an empty line", {"one", "", "x"}, 3, 1, 3, 1, {TKey::Back}, {"one", "x"}, {del(1)}},
      {"Back at the first row's start", {"one"}, 1, 1, 1, 1, {TKey::Back}, {"one"}, {}},
      {"Delete at a line's end", {"one", "two", "x"}, 2, 4, 2, 4, {TKey::Delete}, {"one", "twox"}, {del(2)}},
      {"Delete in an empty line", {"one", "", "x"}, 2, 1, 2, 1, {TKey::Delete}, {"one", "x"}, {del(1)}},
      {"Delete at the last row's end", {"one"}, 1, 4, 1, 4, {TKey::Delete}, {"one"}, {}},
      {"Back over rows", {"one", "two", "three"}, 1, 2, 3, 2, {TKey::Back}, {"ohree"}, {del(1, 2)}},
      {"Delete over whole lines", {"one", "two", "three"}, 2, 1, 3, 1, {TKey::Delete}, {"one", "three"}, {del(1)}},
      {"Return over rows", {"one", "two", "three"}, 1, 3, 2, 2, {TKey::Return}, {"on", "wo", "three"}, {del(1), ins(2)}},
      {"Ctrl+Back mid-line", {"x", "alpha beta", "y"}, 2, 11, 2, 11, {TKey::Back, true}, {"x", "alpha ", "y"}, {}},
      {"Ctrl+Back after blanks", {"x", "  beta", "y"}, 2, 3, 2, 3, {TKey::Back, true}, {"x", "beta", "y"}, {}},
      {"Ctrl+Back at a line's start", {"x", "alpha", "y"}, 2, 1, 2, 1, {TKey::Back, true}, {"xalpha", "y"}, {del(1)}},
      {"Ctrl+Delete mid-line", {"x", "alpha beta", "y"}, 2, 1, 2, 1, {TKey::Delete, true}, {"x", "beta", "y"}, {}},
      {"Ctrl+Delete at a line's end", {"x", "alpha", "y"}, 2, 6, 2, 6, {TKey::Delete, true}, {"x", "alphay"}, {del(2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    this->Editor().ClearAll();
    this->Load(c.Before);
    this->User().Select(c.AnchorRow, c.AnchorColumn, c.CaretRow, c.CaretColumn);
    this->log_.Changes.clear();
    this->User().Press(c.Stroke);
    EXPECT_EQ(this->Lines(), c.After);
    EXPECT_EQ(this->log_.Changes, c.Changes);
  }
  // Typing changes no line structure.
  this->Editor().ClearAll();
  this->Load({"one", "two"});
  this->User().PlaceCaret(2, 2);
  this->log_.Changes.clear();
  this->User().Type("xy");
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"one", "txywo"}));
  EXPECT_TRUE(this->log_.Changes.empty());
}

// What the key filter sees when it is asked: the caret and selection before
// the key acts, so that it can tell a join from an edit within the line.
TYPED_TEST(EditorContractTest, TheKeyFilterJudgesAJoinBeforeItIsMade) {
  TEditorInterface& editor = this->Editor();
  this->Load({"one", "two", "three"});
  struct TAsked {
    int Key;
    TShiftState Shift;
    int Row, Column;
    bool Selection;
  };
  std::vector<TAsked> asked;
  // A filter that forbids joins, as the binding does for a row the user
  // does not hold.
  editor.OnKeyDown = [&](int& Key, TShiftState Shift) {
    // The widget hears the modifier keys pressed before the key too.
    if (Key == vkey::Shift || Key == vkey::Control || Key == vkey::Menu) return;
    asked.push_back({Key, Shift, editor.CaretRow(), editor.CaretColumn(), editor.HasSelection()});
    const int row = editor.CaretRow();
    const bool atStart = editor.CaretColumn() == 1;
    const bool atEnd = editor.CaretColumn() == static_cast<int>(editor.Line(row - 1).size()) + 1;
    if ((Key == vk::Back && atStart && row > 1) || (Key == vk::Delete && atEnd && row < editor.LineCount())) Key = 0;
  };
  const struct {
    int Row, Column;
    TStroke Stroke;
    std::vector<std::string> After;
  } cases[] = {
      {2, 1, {TKey::Back}, {"one", "two", "three"}},
      {2, 1, {TKey::Back, true}, {"one", "two", "three"}},
      {2, 4, {TKey::Delete}, {"one", "two", "three"}},
      {2, 4, {TKey::Delete, true}, {"one", "two", "three"}},
      {2, 3, {TKey::Back}, {"one", "to", "three"}},
      {2, 1, {TKey::Delete}, {"one", "o", "three"}},
  };
  for (const auto& c : cases) {
    this->User().PlaceCaret(c.Row, c.Column);
    asked.clear();
    this->User().Press(c.Stroke);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Key, c.Stroke.Key == TKey::Back ? vk::Back : vk::Delete);
    EXPECT_EQ(asked[0].Shift, c.Stroke.Ctrl ? ssCtrl : 0u);
    EXPECT_EQ(asked[0].Row, c.Row);
    EXPECT_EQ(asked[0].Column, c.Column);
    EXPECT_FALSE(asked[0].Selection);
    EXPECT_EQ(this->Lines(), c.After) << c.Row << "," << c.Column;
  }
  EXPECT_TRUE(this->log_.Changes.empty());
}

TYPED_TEST(EditorContractTest, ACancelledKeyOrCharacterDoesNothing) {
  TEditorInterface& editor = this->Editor();
  this->Load({"one", "two"});
  int keys = 0, characters = 0;
  editor.OnKeyDown = [&](int&, TShiftState) { ++keys; };
  editor.OnKeyPress = [&](int& Key) {
    ++characters;
    Key = 0;
  };
  // The keys pass and the characters they type do not: Return, Back and
  // typing do nothing.
  this->User().PlaceCaret(2, 2);
  this->User().Press({TKey::Return});
  this->User().Press({TKey::Back});
  this->User().Type("x");
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(characters, 3);
  // Cancelled keys: not even their characters are asked.
  editor.OnKeyDown = [&](int& Key, TShiftState) {
    ++keys;
    Key = 0;
  };
  characters = 0;
  for (const TStroke stroke : {TStroke{TKey::Return}, TStroke{TKey::Back}, TStroke{TKey::Delete, true}})
    this->User().Press(stroke);
  EXPECT_EQ(this->Lines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(characters, 0);
  EXPECT_TRUE(this->log_.Changes.empty());
}

}  // namespace
}  // namespace merovix
