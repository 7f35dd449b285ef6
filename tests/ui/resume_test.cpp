// A joined window's documents through commits, questions and a lost
// connection, against a server played by hand on the in-memory transport:
// Commit saves what the user sees, nothing typed is thrown away without a
// question, and a connection lost at any point of the exchange is tried
// again until the typing in held lines reaches the server.
#include <QAbstractButton>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "main_window_support.h"
#include "ui/editor/CodeEditor.h"
#include "wire/WireFields.h"

namespace merovix::ui_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Joins with one document, "main.cpp", and opens it with a three-line body. copy plays the
// server's copy of that document and is the source of every body and line ID the tests use.
class ResumeTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    QApplication::setActiveWindow(window.get());
    // The port is saved so that ListenAgain can serve on the same port after the server has been
    // dropped.
    port = server->Port();
    JoinListing({{doc, "main.cpp"}});
    // copy holds the lines as the server has them, and LineIDAt returns their IDs.
    copy.LoadFromStrings({"int a;", "int b;", "int c;"});
    Body();
    // Drains the lines sent during the join and open, so each test starts with nothing pending.
    Sent();
  }
  // Sends the server's current copy as the document's data line, which is the reply to a refresh.
  void Body() { Say(DataLine(session, doc, RenderSnapshot(copy))); }
  // The server's copy holds line 2 locked by the user, or free.
  void ServerHoldsLine2(bool forTheUser) {
    TGUID line;
    copy.LineIDAt(1, line);
    // Index 1 is the second line. Its owner and lock are set together, and its text stays "int
    // b;".
    copy.ApplyUpdate(line, forTheUser ? user : NullGUID, forTheUser ? qlLocked : qlNone, "int b;", "");
  }
  TGUID LineId(int index) {
    TGUID line;
    copy.LineIDAt(index, line);
    return line;
  }
  TCodeEditor* Editor() { return window->EditorOf(doc); }
  // Locks the row (unless the user holds it) and types at its end.
  void TypeInRow(int row, const QString& text) {
    TCodeEditor* editor = Editor();
    editor->setFocus();
    // Rows here count from 1, while editor positions count from 0.
    editor->setCursorPosition(row - 1, 0);
    // A row the user already holds is not clicked again, because the lock command on a held line
    // releases it.
    if (!HeldBy(window->CurrentProxy()->Manager->LockAt(row - 1), user)) window->LockLine1Click();
    // End puts the caret after the line's text, so the typing is appended.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, text);
    Run();
  }
  // Tab 0 is the folder page and tab 1 the document, which is why closing the document leaves one
  // tab.
  QString TabText() { return Pages()->tabText(1); }
  // The deltas among the lines the window sent.
  std::vector<TMXDelta> Deltas(const std::vector<std::string>& lines) {
    std::vector<TMXDelta> deltas;
    for (const std::string& line : lines) {
      // Only lines that begin with the document's event name and ':' are deltas. Refresh and
      // commit lines are skipped.
      if (line.rfind(DocumentEventName(doc) + ":", 0) != 0) continue;
      TMXDelta delta;
      delta.Decode(ParseDeltaLine(TWireFields(line)).Delta);
      deltas.push_back(delta);
    }
    return deltas;
  }
  void ListenAgain() { Serve(port); }
  QPushButton* CancelButton() { return Find<QPushButton>("CancelReconnect"); }

  uint16_t port = 0;
  TGUID doc = NewGUID();
  // Holds the document as the server has it, changed by ServerHoldsLine2 and sent by Body.
  TMessengingManager copy;
};

// A partner's lock and release carry the line's text again; the same text
// is no change to commit.
TEST_F(ResumeTest, APartnersLockAndReleaseOfAnUnchangedLineMarkNothing) {
  const TGUID partner = NewGUID();
  for (const TMerovixLockType state : {qlLocked, qlNone}) {
    TMXDelta change;
    change.Kind = mxChange;
    change.LineID = LineId(1);
    change.UserID = partner;
    // The old type is always the opposite of the new one, so each line is a real lock change with
    // the same text.
    change.OldType = state == qlLocked ? qlNone : qlLocked;
    change.NewType = state;
    change.Text = "int b;";
    Say(DeltaLine(doc, change.Encode()));
    // No " *" appears, so the unchanged text is not an uncommitted change.
    EXPECT_EQ(TabText().toStdString(), "main.cpp");
  }
  TMXDelta edit;
  edit.Kind = mxChange;
  edit.LineID = LineId(1);
  edit.UserID = partner;
  edit.OldType = qlLocked;
  edit.NewType = qlNone;
  edit.Text = "int b = 2;";
  Say(DeltaLine(doc, edit.Encode()));
  EXPECT_EQ(Editor()->Line(1), "int b = 2;");
  EXPECT_EQ(TabText().toStdString(), "main.cpp *") << "a partner's new text is a change";
}

TEST_F(ResumeTest, CommitPublishesTheTypingInHeldLinesFirstAndSaysWhenItIsDone) {
  EXPECT_EQ(TabText().toStdString(), "main.cpp");
  TypeInRow(2, QStringLiteral(" // mine"));
  // Typing marks the tab with " *" and gives screen readers a spoken form of the same mark.
  EXPECT_EQ(TabText().toStdString(), "main.cpp *");
  EXPECT_EQ(Pages()->tabBar()->accessibleTabName(1).toStdString(), "main.cpp, changes not committed");
  Sent();

  // The typing in the held line goes first, as a change that keeps the lock, and the commit line
  // follows.
  window->CommitDocument1Click();
  const std::vector<std::string> lines = Sent();
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<TMXDelta> deltas = Deltas(lines);
  ASSERT_EQ(deltas.size(), 1u) << "the typing, then the commit";
  EXPECT_EQ(deltas[0].Kind, mxChange);
  EXPECT_EQ(deltas[0].OldType, qlLocked);
  EXPECT_EQ(deltas[0].NewType, qlLocked) << "the lock stays";
  EXPECT_EQ(deltas[0].UserID, user);
  EXPECT_EQ(deltas[0].Text, "int b; // mine");
  EXPECT_EQ(lines[1], SyncCommitLine(doc, session));
  EXPECT_EQ(TabText().toStdString(), "main.cpp *") << "until the server says it is done";

  // Only the server's committed notice clears the mark and reports the commit in panel 1.
  Say(CommittedLine(session, doc));
  EXPECT_EQ(Panel(1).toStdString(), "Committed main.cpp.");
  EXPECT_EQ(TabText().toStdString(), "main.cpp");
  EXPECT_EQ(Pages()->tabBar()->accessibleTabName(1).toStdString(), "main.cpp");

  // Typing after the commit was asked for is not in it.
  window->CommitDocument1Click();
  TypeInRow(2, QStringLiteral("!"));
  Say(CommittedLine(session, doc));
  EXPECT_EQ(TabText().toStdString(), "main.cpp *");
}

TEST_F(ResumeTest, RefreshClosingAndDisconnectAskBeforeTheyThrowTypingAway) {
  TypeInRow(2, QStringLiteral(" // mine"));
  Sent();
  // The same Cancel answer serves all three questions below.
  watcher.AnswerMessage = [](QMessageBox&) { return QMessageBox::Cancel; };
  window->RefreshDocument1Click();
  window->CloseDocument1Click();
  window->actDisconnectExecute();
  Run();
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("Commit the changes to main.cpp before refreshing it?",
                                                  "Commit the changes to main.cpp before closing it?",
                                                  "Commit the changes to main.cpp before disconnecting?"));
  EXPECT_THAT(Sent(), IsEmpty()) << "each was cancelled";
  EXPECT_TRUE(window->Started());
  EXPECT_EQ(Editor()->Line(1), "int b; // mine");

  // "Discard" goes on without committing.
  watcher.AnswerMessage = [](QMessageBox&) { return QMessageBox::No; };
  // No is the Discard answer, so the window disconnects without committing.
  window->actDisconnectExecute();
  Run();
  EXPECT_FALSE(window->Started());
}

// Where the exchange breaks when the window tries again.
// LoginRefused: the server has not noticed yet that the lost connection is
// gone, and takes the user for logged in there.
enum class TDrop { None, Refused, BeforeSession, BeforeLogin, LoginRefused, BeforeBody, InTheBody };
struct TDropCase {
  // The name used for the test instance and printed by operator<<.
  const char* Name;
  TDrop Drop;
  bool LockKept;  // the server still had the user's lock of the typed line
};
// gtest prints a parameter through this, so failures name the case.
std::ostream& operator<<(std::ostream& os, const TDropCase& c) { return os << c.Name; }

class ResumeDropTest : public ResumeTest, public ::testing::WithParamInterface<TDropCase> {};

// After the loss, the window stays started, keeps its tab, accepts typing and tries again. Each
// case breaks the first retry at a different stage, and the next retry always gets through. The
// resent typing then meets a server that kept the lock or freed the line.
TEST_P(ResumeDropTest, ALostConnectionIsTriedAgainAndTheTypingInHeldLinesReachesTheServer) {
  const TDropCase c = GetParam();
  TypeInRow(2, QStringLiteral(" // mine"));
  Sent();
  peer->Close();
  Run();
  // The first pause is 1 s.
  EXPECT_EQ(Panel(1).toStdString(), "Connection lost. Reconnecting in 1 s...");
  EXPECT_TRUE(window->Started());
  EXPECT_TRUE(CancelButton()->isVisible());
  ASSERT_EQ(Pages()->count(), 2) << "the tab stays";
  TypeInRow(2, QStringLiteral("!"));  // and takes typing meanwhile
  EXPECT_EQ(Editor()->Line(1), "int b; // mine!");

  int pauseMs = 1000;
  if (c.Drop != TDrop::None) {
    // The server is dropped before the pause ends, so the retry finds nothing listening.
    if (c.Drop == TDrop::Refused) server.reset();
    // Moves the in-memory transport's clock past the pause, which starts the retry.
    transport.Advance(pauseMs);
    Run();
    switch (c.Drop) {
      case TDrop::None:
      case TDrop::Refused:
        break;
      case TDrop::BeforeSession:
        peer->Close();
        break;
      case TDrop::BeforeLogin:
        Say("SESSION:" + S);
        peer->Close();
        break;
      case TDrop::LoginRefused:
        Say("SESSION:" + S);
        // The server refuses the login because it still counts the user as logged in.
        Say(ErrorLine(kw::Login, kErrAlreadyLoggedIn));
        break;
      case TDrop::BeforeBody:
        Say("SESSION:" + S);
        Say(S + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group));
        peer->Close();
        break;
      case TDrop::InTheBody: {
        Say("SESSION:" + S);
        Say(S + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group));
        const std::string body = DataLine(session, doc, RenderSnapshot(copy));
        // Only half of the data line is sent before the close, so the body never completes.
        peer->Send(body.substr(0, body.size() / 2));
        Run();
        peer->Close();
        break;
      }
    }
    Run();
    // A failed attempt doubles the pause; one that got back in before it
    // broke starts over.
    const bool gotIn = c.Drop == TDrop::BeforeBody || c.Drop == TDrop::InTheBody;
    // For example, a refused retry doubles 1000 to 2000 ms and the panel reads "2 s". BeforeBody
    // and InTheBody got logged in first, so the pause starts over at 1000.
    pauseMs = gotIn ? 1000 : 2000;
    EXPECT_EQ(Panel(1).toStdString(),
              QStringLiteral("Connection lost. Reconnecting in %1 s...").arg(pauseMs / 1000).toStdString());
    // The server listens again on the saved port only after the panel check, ready for the next
    // retry.
    if (c.Drop == TDrop::Refused) ListenAgain();
    EXPECT_THAT(watcher.TakeMessages(), IsEmpty()) << "tried again quietly";
    Sent();
  }
  transport.Advance(pauseMs);
  Run();
  Say("SESSION:" + S);
  Say(S + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group));
  // Once logged in again, the window asks for the open document anew.
  EXPECT_THAT(Sent(), Contains(SyncDocumentRefreshLine(group, doc, session))) << "the document is asked for again";
  EXPECT_FALSE(CancelButton()->isVisible());

  ServerHoldsLine2(c.LockKept);
  Body();
  const std::vector<TMXDelta> deltas = Deltas(Sent());
  // With the lock kept, a single change carries all the typing, including the "!" typed while the
  // link was down.
  if (c.LockKept) {
    EXPECT_THAT(Editor()->Text(), "int a;\nint b; // mine!\nint c;");
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].Kind, mxChange);
    EXPECT_EQ(deltas[0].LineID, LineId(1));
    EXPECT_EQ(deltas[0].NewType, qlLocked);
    EXPECT_EQ(deltas[0].Text, "int b; // mine!");
    EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
  } else {
    // The line went back to everybody: the user's text is a new line of
    // the user's below it, and the user is told.
    EXPECT_THAT(Editor()->Text(), "int a;\nint b;\nint b; // mine!\nint c;");
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0].Kind, mxInsert);
    EXPECT_EQ(deltas[0].PrevLineID, LineId(1));
    EXPECT_EQ(deltas[0].UserID, user);
    EXPECT_EQ(deltas[0].Text, "");
    EXPECT_EQ(deltas[1].Kind, mxChange);
    EXPECT_EQ(deltas[1].LineID, deltas[0].LineID);
    EXPECT_EQ(deltas[1].Text, "int b; // mine!");
    EXPECT_THAT(watcher.TakeMessages(),
                ElementsAre("main.cpp: your text of line 2 is now line 3 (the line was no longer yours)."));
  }
  // The user ends up holding the row with the text: index 1 when the lock was kept, index 2 for
  // the new line otherwise.
  EXPECT_TRUE(HeldBy(window->CurrentProxy()->Manager->LockAt(c.LockKept ? 1 : 2), user));
}

// Each case is named by its Name field, so every drop point runs and reports as a separate test.
INSTANTIATE_TEST_SUITE_P(
    DropPoints, ResumeDropTest,
    ::testing::Values(TDropCase{"NoFurtherDropLockKept", TDrop::None, true},
                      TDropCase{"NoFurtherDropLockGone", TDrop::None, false},
                      TDropCase{"Refused", TDrop::Refused, true},
                      TDropCase{"BeforeSession", TDrop::BeforeSession, true},
                      TDropCase{"BeforeLogin", TDrop::BeforeLogin, false},
                      TDropCase{"LoginRefused", TDrop::LoginRefused, true},
                      TDropCase{"BeforeBody", TDrop::BeforeBody, true},
                      TDropCase{"InTheBody", TDrop::InTheBody, false}),
    [](const ::testing::TestParamInfo<TDropCase>& info) { return std::string(info.param.Name); });

// What the user does to lines while the link is down reaches the server
// once the window is back in, after the typing.
enum class TWhileDown { Release, NewBlankLine, JoinWithTheNextLine };
struct TWhileDownCase {
  const char* Name;
  TWhileDown Change;
  bool LockKept;                    // the server still had the user's locks
  const char* Text;    // what the editor shows after
  const char* Deltas;  // what the window sent after, each followed by "; "
  int HeldRows;        // how many rows the user holds after
};
std::ostream& operator<<(std::ostream& os, const TWhileDownCase& c) { return os << c.Name; }

class ResumeWhileDownTest : public ResumeTest, public ::testing::WithParamInterface<TWhileDownCase> {
 protected:
  // Built with append: GCC 12's Release build misreads "literal" + a
  // string as overlapping copies.
  std::string Describe(const TMXDelta& d) {
    // Renders a delta as short text, using line numbers from copy, the server's copy. A change to
    // a line that copy does not hold yet reads "new line".
    std::string text;
    switch (d.Kind) {
      case mxInsert:
        // IndexOfLine counts from 0, so 1 is added to match the 1-based numbers in the cases.
        text.append("insert after line ").append(std::to_string(copy.IndexOfLine(d.PrevLineID) + 1));
        break;
      case mxDelete:
        text.append("delete line ").append(std::to_string(copy.IndexOfLine(d.LineID) + 1));
        break;
      case mxChange: {
        const int index = copy.IndexOfLine(d.LineID);
        // A negative index means the line is not in the server's copy, such as a line that the
        // window's own insert just made.
        if (index < 0)
          text.append("new line");
        else
          text.append("line ").append(std::to_string(index + 1));
        text.append(d.NewType == qlLocked ? " held \"" : " free \"").append(d.Text).append("\"");
        break;
      }
      default:
        text.append("?");
    }
    return text.append("; ");
  }
};

TEST_P(ResumeWhileDownTest, ChangesOfLinesWhileTheLinkIsDownAreMadeOnceItIsBack) {
  const TWhileDownCase c = GetParam();
  TypeInRow(2, QStringLiteral(" // mine"));
  // Empty typing only locks row 3, which the join will delete, so the lock is held before the link
  // drops.
  if (c.Change == TWhileDown::JoinWithTheNextLine) TypeInRow(3, QString());
  Sent();
  peer->Close();
  Run();
  TCodeEditor* editor = Editor();
  switch (c.Change) {
    case TWhileDown::Release:
      TypeInRow(2, QStringLiteral("!"));
      // The line is already held, so the lock command releases it.
      window->LockLine1Click();  // the caret's line, as a gutter click
      Run();
      EXPECT_FALSE(HeldBy(window->CurrentProxy()->Manager->LockAt(1), user));
      break;
    case TWhileDown::NewBlankLine:
      // Row 2 in 1-based terms: End, then Return, leaves a blank line below it.
      editor->setCursorPosition(1, 0);
      QTest::keyClick(editor, Qt::Key_End);
      QTest::keyClick(editor, Qt::Key_Return);
      break;
    case TWhileDown::JoinWithTheNextLine:
      // Backspace at the start of row 3 joins that row onto row 2.
      editor->setCursorPosition(2, 0);
      QTest::keyClick(editor, Qt::Key_Backspace);
      break;
  }
  Run();
  EXPECT_THAT(Sent(), IsEmpty()) << "nothing goes while the link is down";

  transport.Advance(1000);
  Run();
  Say("SESSION:" + S);
  Say(S + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group));
  Sent();
  ServerHoldsLine2(c.LockKept);
  // In the join case, the server's copy also shows row 3 as the user's or free, matching the case.
  if (c.Change == TWhileDown::JoinWithTheNextLine)
    copy.ApplyUpdate(LineId(2), c.LockKept ? user : NullGUID, c.LockKept ? qlLocked : qlNone, "int c;", "");
  Body();
  std::string got;
  // The deltas are joined in the order sent, so the string also checks their order.
  for (const TMXDelta& d : Deltas(Sent())) got.append(Describe(d));
  EXPECT_EQ(got, c.Deltas);
  EXPECT_EQ(editor->Text(), c.Text);
  TMerovixManager& manager = *window->CurrentProxy()->Manager;
  int held = 0;
  // Counts the rows that the user holds across the whole document.
  for (int i = 0; i < manager.Count(); ++i) held += HeldBy(manager.LockAt(i), user) ? 1 : 0;
  EXPECT_EQ(held, c.HeldRows);
  // The messages are cleared, not checked; only the deltas, the text and the held rows are checked
  // here.
  watcher.TakeMessages();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ResumeWhileDownTest,
    ::testing::Values(
        TWhileDownCase{"ReleasedLockKept", TWhileDown::Release, true, "int a;\nint b; // mine!\nint c;",
                       "line 2 held \"int b; // mine!\"; line 2 free \"int b; // mine!\"; ", 0},
        TWhileDownCase{"ReleasedLockGone", TWhileDown::Release, false, "int a;\nint b;\nint b; // mine!\nint c;",
                       "insert after line 2; new line held \"int b; // mine!\"; new line free \"int b; // mine!\"; ",
                       0},
        TWhileDownCase{"NewBlankLine", TWhileDown::NewBlankLine, true, "int a;\nint b; // mine\n\nint c;",
                       "line 2 held \"int b; // mine\"; insert after line 2; new line held \"\"; ", 2},
        TWhileDownCase{"JoinedLockKept", TWhileDown::JoinWithTheNextLine, true, "int a;\nint b; // mineint c;",
                       "line 2 held \"int b; // mineint c;\"; delete line 3; ", 1},
        // The line below went back to everybody: it is not the user's to
        // delete, and the joined text is kept apart.
        TWhileDownCase{"JoinedLockGone", TWhileDown::JoinWithTheNextLine, false,
                       "int a;\nint b;\nint b; // mineint c;\nint c;",
                       "insert after line 2; new line held \"int b; // mineint c;\"; ", 1}),
    [](const ::testing::TestParamInfo<TWhileDownCase>& info) { return std::string(info.param.Name); });

// Cancel ends the retries. The lost message appears, the window goes idle, and the tab stays
// read-only with its unsent typing until the user closes it.
TEST_F(ResumeTest, CancelGivesUpAndTheDocumentStaysReadOnlyUntilClosed) {
  TypeInRow(2, QStringLiteral(" // mine"));
  peer->Close();
  Run();
  CancelButton()->click();
  Run();
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("The connection to localhost was lost."));
  EXPECT_FALSE(window->Started());
  ASSERT_EQ(Pages()->count(), 2);
  EXPECT_TRUE(Pages()->isVisible());
  EXPECT_EQ(TabText().toStdString(), "main.cpp (read-only)");
  auto* editor = Pages()->widget(1)->findChild<TCodeEditor*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isReadOnly());
  EXPECT_EQ(editor->Line(1), "int b; // mine");
  // No proxy is left, so nothing can still send for the document.
  EXPECT_EQ(window->Proxies().Count(), 0);
  const std::shared_ptr<TConnection> last = peer;
  // A whole minute of transport time brings no new connection, so peer is still the old one.
  transport.Advance(60000);
  Run();
  EXPECT_EQ(peer, last) << "no more attempts";

  // The tab's close button sits on its right side and carries the document's name for screen
  // readers.
  auto* close = qobject_cast<QAbstractButton*>(Pages()->tabBar()->tabButton(1, QTabBar::RightSide));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->accessibleName().toStdString(), "Close main.cpp");
  close->click();
  Run();
  EXPECT_EQ(Pages()->count(), 1);
}

TEST_F(ResumeTest, AfterAShutdownTheDocumentsStayReadOnly) {
  TypeInRow(2, QStringLiteral(" // mine"));
  // With a shutdown notice before the close, the window shows the shutdown message instead of
  // retrying, and the document is kept read-only with the typing in it.
  Say(ShutdownLine(group));
  peer->Close();
  Run();
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("The server you were connected to has shut down."));
  EXPECT_FALSE(window->Started());
  ASSERT_EQ(Pages()->count(), 2);
  EXPECT_EQ(TabText().toStdString(), "main.cpp (read-only)");
  EXPECT_EQ(Pages()->widget(1)->findChild<TCodeEditor*>()->Line(1), "int b; // mine");
}

}  // namespace
}  // namespace merovix::ui_test
