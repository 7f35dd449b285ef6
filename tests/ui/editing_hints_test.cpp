// Typing that explains itself and the editor's comforts, over the real
// editor: the hints on keys and gutter clicks that cannot change a line,
// "Lock Lines as I Type", the gutter's tooltip, the caret's place, Enter's
// indentation, navigation on every line, and the copy a user saves.
#include <gtest/gtest.h>

#include <QFile>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>

#include "ui/editor/DisplayEncoding.h"
#include "ui/editor/LineAssist.h"
#include "ui/editor/LineHints.h"
#include "ui/windows/DocumentCopy.h"
#include "ui/windows/EditingCommands.h"
#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::ManagerTexts;
using ui_test::Numbered;
using ui_test::ServerCopy;
using ui_test::Settle;
using ui_test::UiPeer;

const TGUID kBob = NewGUID();

std::string Names(const TGUID& user) { return user == kBob ? "bob" : "another user"; }

// ---- The words -----------------------------------------------------------------

TEST(LineHints, SayWhyALineCannotBeChangedAndWhoHasIt) {
  const TGUID self = NewGUID(), stranger = NewGUID();
  struct Case {
    TMerovixLockType state;
    TGUID owner;
    std::string note;
    std::string hint, holder, tip;
  };
  const Case cases[] = {
      {qlNone, {}, "", "Line 12 is free: click its gutter or press Ctrl+L to lock it.", "Free", "Free"},
      {qlLocked, kBob, "", "Line 12 is held by bob.", "Held by bob", "Held by bob"},
      {qlLocked, stranger, "", "Line 12 is held by another user.", "Held by another user", "Held by another user"},
      {qlLocked, self, "", "", "Held by you", "Held by you"},
      {qlHighlighted, kBob, "", "Line 12 is highlighted: remove the highlight to lock it.", "Highlighted by bob",
       "Highlighted by bob"},
      {qlAnnotated, kBob, "check\nthis", "Line 12 has a note by bob: remove the note to lock it.", "Note by bob",
       "Note by bob:\ncheck\nthis"},
      {qlAnnotated, self, "mine", "Line 12 has a note by you: remove the note to lock it.", "Note by you",
       "Note by you:\nmine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    TMerovixLineLock lock{NewGUID(), c.owner, c.state, c.note};
    EXPECT_EQ(RefusedLineHint(12, &lock, self, Names), c.hint);
    EXPECT_EQ(LineHolderText(&lock, self, Names, false), c.holder);
    EXPECT_EQ(LineHolderText(&lock, self, Names, true), c.tip);
  }
  EXPECT_EQ(RefusedLineHint(3, nullptr, self, Names), "Line 3 is free: click its gutter or press Ctrl+L to lock it.")
      << "a row without a line counts as free";
  EXPECT_EQ(LineHolderText(nullptr, self, Names, true), "");
}

TEST(LineHints, OnlyKeysThatWouldChangeTextAreExplained) {
  for (int key : {8, 9, 13, 32, 46, int{'A'}, int{'V'}, int{'0'}, 186, 255}) EXPECT_TRUE(KeyMayChangeText(key)) << key;
  for (int key : {16, 17, 18, 20, 27, 33, 36, 40, 91, 112, 116, 123, 144}) EXPECT_FALSE(KeyMayChangeText(key)) << key;
}

// ---- Over the editor -----------------------------------------------------------

// A peer's editor with every lock state: row 1 free, 2 highlighted by bob,
// 3 held by the user, 4 held by bob, 5 noted by bob, 6 free.
struct AssistedPeer : UiPeer {
  std::vector<std::string> hints;
  bool lockAsYouType = false;
  TLineAssist* assist = nullptr;

  AssistedPeer() {
    ServerCopy server(Numbered(6));
    server.SetState(1, qlHighlighted, kBob);
    server.SetState(2, qlLocked, UserID);
    server.SetState(3, qlLocked, kBob);
    server.SetState(4, qlAnnotated, kBob, "look here");
    Load(server.Snapshot());
    assist = new TLineAssist(*Editor, *Proxy,
                             TLineAssistHooks{[this](const QString& hint) { hints.push_back(hint.toStdString()); },
                                              Names, [this] { return lockAsYouType; }});
    Sent.clear();
  }
  void CaretTo(int row, int column = 1) { Editor->setCursorPosition(row - 1, column - 1); }
  std::vector<std::string> TakeHints() {
    std::vector<std::string> taken;
    taken.swap(hints);
    return taken;
  }
};

TEST(EditorHints, AKeyThatCannotChangeALineSaysWhyOncePerLine) {
  AssistedPeer peer;
  struct Case {
    int row;
    std::vector<std::string> hints;
  };
  const Case cases[] = {
      {1, {"Line 1 is free: click its gutter or press Ctrl+L to lock it."}},
      {2, {"Line 2 is highlighted: remove the highlight to lock it."}},
      {3, {}},  // the user's own line takes the keys
      {4, {"Line 4 is held by bob."}},
      {5, {"Line 5 has a note by bob: remove the note to lock it."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    peer.CaretTo(c.row, 3);
    peer.Type("abc");  // three refused keys, one hint
    peer.Key(Qt::Key_Backspace);
    EXPECT_EQ(peer.TakeHints(), c.hints);
  }
  EXPECT_EQ(peer.Editor->Line(2), "liabne 2") << "the held line took the keys";
  EXPECT_EQ(peer.Editor->Line(0), "line 0");

  // Keys that change nothing say nothing: moving, Shift alone, Escape, F-keys.
  peer.CaretTo(1);
  peer.Key(Qt::Key_Right);
  peer.Key(Qt::Key_Shift, Qt::ShiftModifier);
  peer.Key(Qt::Key_Escape);
  peer.Key(Qt::Key_F7);
  EXPECT_TRUE(peer.TakeHints().empty());
  // After a key that passed, the same line is explained again.
  peer.Type("x");
  peer.CaretTo(3, 1);
  peer.Type("y");
  peer.CaretTo(1);
  peer.Type("z");
  EXPECT_EQ(peer.TakeHints().size(), 2u);
  EXPECT_TRUE(peer.Sent.empty()) << "a hint changes nothing";
}

TEST(EditorHints, ASelectionOrAJoinIntoAnotherLineNamesThatLine) {
  AssistedPeer peer;
  peer.CaretTo(3, 1);
  peer.Key(Qt::Key_Backspace);  // would join row 3 to the highlighted row 2
  peer.Editor->setSelection(2, 2, 3, 2);  // from the user's row 3 into bob's row 4
  peer.Type("q");
  EXPECT_EQ(peer.TakeHints(), (std::vector<std::string>{"Line 2 is highlighted: remove the highlight to lock it.",
                                                        "Line 4 is held by bob."}));
}

TEST(EditorHints, AGutterClickThatCannotLockSaysWhy) {
  AssistedPeer peer;
  for (int row : {2, 4, 5}) peer.ClickGutter(row);
  peer.ClickGutter(5);  // every click is answered, not only the first
  EXPECT_EQ(peer.TakeHints(), (std::vector<std::string>{"Line 2 is highlighted: remove the highlight to lock it.",
                                                        "Line 4 is held by bob.",
                                                        "Line 5 has a note by bob: remove the note to lock it.",
                                                        "Line 5 has a note by bob: remove the note to lock it."}));
  EXPECT_TRUE(peer.Sent.empty());
  peer.ClickGutter(1);  // a free line locks, a held one is released: nothing to explain
  peer.ClickGutter(3);
  EXPECT_TRUE(peer.TakeHints().empty());
  EXPECT_EQ(peer.Sent.size(), 2u);
}

TEST(EditorHints, LockLinesAsITypeLocksAFreeLineAndAppliesTheKey) {
  AssistedPeer peer;
  peer.lockAsYouType = true;
  peer.CaretTo(1, 5);
  peer.Type("X");
  EXPECT_TRUE(HeldBy(peer.LockOf(0), peer.UserID));
  EXPECT_EQ(peer.Editor->Line(0), "lineX 0") << "the first key does its work";
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].NewType, qlLocked);
  EXPECT_TRUE(peer.TakeHints().empty());

  // Only free lines: another's lock, a highlight and a note stay, and say so.
  peer.CaretTo(4);
  peer.Type("Y");
  peer.CaretTo(2);
  peer.Type("Y");
  EXPECT_EQ(peer.TakeHints().size(), 2u);
  EXPECT_EQ(peer.Sent.size(), 1u);
  // A selection reaching beyond the caret's line locks nothing.
  peer.Editor->setSelection(5, 0, 5, 2);
  peer.Editor->setSelection(4, 2, 5, 2);
  peer.Type("Z");
  EXPECT_EQ(peer.Sent.size(), 1u);

  // Off: the first key on a free line only explains.
  peer.lockAsYouType = false;
  peer.CaretTo(6);
  peer.Type("W");
  EXPECT_EQ(peer.LockOf(5).LockType, qlNone);
  EXPECT_EQ(peer.TakeHints().size(), 1u);
}

TEST(EditorHints, ProbesOfTheMouseNeitherExplainNorLock) {
  AssistedPeer peer;
  peer.lockAsYouType = true;
  // A press inside a selection asks the filter whether it may be cut.
  peer.Editor->setSelection(0, 0, 0, 4);
  QTest::mousePress(peer.Viewport(), Qt::LeftButton, Qt::NoModifier, peer.TextPoint(1, 2));
  QTest::mouseRelease(peer.Viewport(), Qt::LeftButton, Qt::NoModifier, peer.TextPoint(1, 2));
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_TRUE(peer.TakeHints().empty());
}

TEST(EditorHints, TheGutterTipNamesTheHolderAndTheNotesAuthor) {
  AssistedPeer peer;
  EXPECT_EQ(peer.assist->GutterTip(1).toStdString(), "Free");
  EXPECT_EQ(peer.assist->GutterTip(3).toStdString(), "Held by you");
  EXPECT_EQ(peer.assist->GutterTip(4).toStdString(), "Held by bob");
  EXPECT_EQ(peer.assist->GutterTip(5).toStdString(), "Note by bob:\nlook here");
  EXPECT_EQ(peer.assist->GutterTip(9).toStdString(), "");
  // As the user sees it: a tooltip over the gutter of row 4.
  const QPoint at = peer.GutterPoint(4);
  QHelpEvent help(QEvent::ToolTip, at, peer.Viewport()->mapToGlobal(at));
  QApplication::sendEvent(peer.Viewport(), &help);
  EXPECT_EQ(QToolTip::text().toStdString(), "Held by bob");
  QToolTip::hideText();
}

TEST(EditorHints, TheCaretsPlaceAndItsLinesHolder) {
  AssistedPeer peer;
  int changes = 0;
  QObject::connect(peer.assist, &TLineAssist::CaretChanged, [&] { ++changes; });
  peer.CaretTo(4, 3);
  Settle();
  EXPECT_EQ(peer.assist->CaretPlace().toStdString(), "Ln 4, Col 3");
  EXPECT_EQ(peer.assist->CaretLineHolder().toStdString(), "Held by bob");
  EXPECT_GT(changes, 0);
  // A tab counts to the next tab stop, as the column shows.
  peer.CaretTo(3, 1);
  peer.Key(Qt::Key_Tab);
  EXPECT_EQ(peer.assist->CaretPlace().toStdString(),
            "Ln 3, Col " + std::to_string(peer.Editor->tabWidth() + 1));
  EXPECT_EQ(peer.assist->CaretLineHolder().toStdString(), "Held by you");
  EXPECT_EQ(TLineAssist::Of(peer.Editor.get()), peer.assist);
}

// ---- Editing comforts ----------------------------------------------------------

TEST(EditorComforts, EnterKeepsTheIndentationOfTheLineAbove) {
  ServerCopy server({"int f() {", "    return 1;", "}"});
  UiPeer peer;
  peer.Load(server.Snapshot());
  peer.ClickGutter(2);
  peer.Editor->setCursorPosition(1, 13);
  peer.Key(Qt::Key_Return);
  peer.Type("x");
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"int f() {", "    return 1;", "    x", "}"}));
  EXPECT_EQ(peer.Manager.Count(), 4) << "the new line reached the document";
  peer.ClickGutter(3);
  EXPECT_EQ(ManagerTexts(peer.Manager)[2], "    x");
  // Under a highlighter too, whose own indenting would add a tab after "{".
  peer.Editor->SetHighlighter(hlCpp);
  peer.ClickGutter(1);
  peer.Editor->setCursorPosition(0, 9);
  peer.Key(Qt::Key_Return);
  peer.Type("y");
  EXPECT_EQ(peer.Editor->Line(1), "y");
}

TEST(EditorComforts, NavigationKeysMoveOnEveryLine) {
  const TGUID bob = NewGUID();
  ServerCopy server(Numbered(6));
  server.SetState(1, qlHighlighted, bob);
  server.SetState(4, qlAnnotated, bob, "n");
  UiPeer peer;
  peer.Load(server.Snapshot());
  struct Case {
    int fromRow;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int row, column;  // where the caret lands (from 1; column 0: anywhere)
  };
  const Case cases[] = {
      {2, Qt::Key_End, Qt::ControlModifier, 6, 7},   {5, Qt::Key_Home, Qt::ControlModifier, 1, 1},
      {2, Qt::Key_Right, Qt::ControlModifier, 2, 6}, {5, Qt::Key_Down, Qt::NoModifier, 6, 0},
      {5, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromRow);
    peer.Editor->setCursorPosition(c.fromRow - 1, 0);
    peer.Key(c.key, c.modifiers);
    int line = 0, index = 0;
    peer.Editor->getCursorPosition(&line, &index);
    EXPECT_EQ(line + 1, c.row);
    if (c.column > 0) {
      EXPECT_EQ(index + 1, c.column);
    }
  }
  EXPECT_EQ(peer.EditorLines(), Numbered(6));
  EXPECT_TRUE(peer.Sent.empty());
}

TEST(DocumentCopy, WritesTheLinesAsShownWithTheDocumentsLineEndsAndBytes) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("copy.txt"));
  const std::vector<std::string> lines{"caf\xE9", "", "\xC3\xA9t\xC3\xA9"};  // Latin-1, an empty line, UTF-8
  struct Case {
    TLineStyle style;
    std::string bytes;
  };
  // Styles made by assignment: GCC 12's Release build takes the nested
  // braces of an array of these for uninitialized strings.
  const auto style = [](const char* lineBreak, bool finalBreak) {
    TLineStyle made;
    made.Break = lineBreak;
    made.FinalBreak = finalBreak;
    return made;
  };
  const std::vector<Case> cases = {
      {style("\n", true), "caf\xE9\n\n\xC3\xA9t\xC3\xA9\n"},
      {style("\r\n", false), "caf\xE9\r\n\r\n\xC3\xA9t\xC3\xA9"},
      {style("\r", true), "caf\xE9\r\r\xC3\xA9t\xC3\xA9\r"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(WriteDocumentCopy(path, lines, c.style).isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), c.bytes);
  }
  EXPECT_FALSE(WriteDocumentCopy(folder.filePath(QStringLiteral("no/such/folder/x")), lines, {}).isEmpty());

  // What the editor shows, the user's unreleased typing included.
  ServerCopy server(Numbered(2));
  UiPeer peer;
  peer.Load(server.Snapshot());
  peer.ClickGutter(2);
  peer.Type("new ");
  EXPECT_EQ(EditorLines(*peer.Editor), (std::vector<std::string>{"line 0", "new line 1"}));
}

// ---- Encodings --------------------------------------------------------------------

TEST(DisplayEncoding, EveryByteIsShownAndReadBackAsItself) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (TTextEncoding encoding : {TTextEncoding::Windows1252, TTextEncoding::Latin1, TTextEncoding::Utf8}) {
    const std::string shown = ToDisplay(encoding, all);
    if (encoding != TTextEncoding::Utf8) {
      EXPECT_TRUE(IsValidUtf8(shown));
    }
    EXPECT_EQ(FromDisplay(encoding, shown), all) << static_cast<int>(encoding);
  }
  struct Case {
    TTextEncoding encoding;
    std::string bytes, shown;
  };
  const Case cases[] = {
      {TTextEncoding::Windows1252, "caf\xE9", "caf\xC3\xA9"},
      {TTextEncoding::Latin1, "caf\xE9", "caf\xC3\xA9"},
      {TTextEncoding::Windows1252, "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {TTextEncoding::Latin1, "\x80", "\xC2\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToDisplay(c.encoding, c.bytes), c.shown);
    EXPECT_EQ(FromDisplay(c.encoding, c.shown), c.bytes);
  }
  // A typed character the encoding lacks.
  EXPECT_EQ(FromDisplay(TTextEncoding::Latin1, "\xE2\x82\xAC!"), "?!");
  EXPECT_EQ(FromDisplay(TTextEncoding::Windows1252, "\xE4\xB8\xAD"), "?");

  EXPECT_EQ(GuessEncoding({"plain", "\xC3\xA9t\xC3\xA9"}), TTextEncoding::Utf8);
  EXPECT_EQ(GuessEncoding({"plain", "caf\xE9"}), TTextEncoding::Windows1252);
  EXPECT_EQ(GuessEncoding({"\xC3"}), TTextEncoding::Windows1252) << "a cut sequence is no UTF-8";
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")) << "a surrogate";
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF")) << "an overlong form";
}

TEST(DisplayEncoding, ALatin1DocumentShowsItsAccentsAndKeepsItsBytes) {
  ServerCopy server({"caf\xE9", "na\xEFve", "plain"});
  UiPeer peer;
  peer.Load(server.Snapshot());
  peer.Editor->SetEncoding(TTextEncoding::Windows1252);
  EXPECT_EQ(peer.Editor->text(0).toStdString(), "caf\xC3\xA9\n");
  EXPECT_EQ(peer.EditorLines(), (std::vector<std::string>{"caf\xE9", "na\xEFve", "plain"}));

  // Typed text goes back into the document's encoding.
  peer.ClickGutter(1);
  peer.Editor->setCursorPosition(0, 4);
  EXPECT_EQ(peer.Editor->CaretColumn(), 5) << "in the document's bytes";
  QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QStringLiteral("\u00FC"));
  QApplication::sendEvent(peer.Editor.get(), &umlaut);
  peer.Type("!");
  peer.ClickGutter(1);
  ASSERT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.Sent[1].Text, "caf\xE9\xFC!");
  // An unlock of a line nobody typed in sends its bytes unchanged.
  peer.ClickGutter(2);
  peer.ClickGutter(2);
  ASSERT_EQ(peer.Sent.size(), 4u);
  EXPECT_EQ(peer.Sent[3].Text, "na\xEFve");
  // A partner's release arrives as bytes and is shown converted.
  TMXDelta change;
  change.Kind = mxChange;
  change.LineID = peer.IdAt(2);
  change.NewType = qlNone;
  change.Text = "d\xE9j\xE0";
  peer.Proxy->ApplyDelta(change);
  EXPECT_EQ(peer.Editor->text(2).toStdString(), "d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(peer.Editor->Line(2), "d\xE9j\xE0");

  // Another encoding shows the same bytes anew.
  peer.Editor->SetEncoding(TTextEncoding::Utf8);
  EXPECT_EQ(peer.Editor->Line(2), "d\xE9j\xE0");
  EXPECT_EQ(peer.Editor->Encoding(), TTextEncoding::Utf8);
}

TEST(TabCaptions, AnAmpersandShowsAsItself) {
  EXPECT_EQ(TabCaption(QStringLiteral("R&D.txt")).toStdString(), "R&&D.txt");
  EXPECT_EQ(TabCaption(QStringLiteral("a&&b")).toStdString(), "a&&&&b");
  EXPECT_EQ(TabCaption(QStringLiteral("main.cpp")).toStdString(), "main.cpp");
}

}  // namespace
}  // namespace merovix
