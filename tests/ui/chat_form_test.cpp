// The chat window against a real client logged in to a server played by
// hand: what it sends while the user types, the transcript it keeps, and the
// RTF it saves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "protocol/client_test_support.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/text/LocaleDateTime.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// LogIn, Sent, Say, client, transport and group come from the scripted-server base fixture. The
// window is attached to a client that is already logged in.
class ChatFormTest : public client_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    EnsureWidgetApp();
    LogIn();
    chat = std::make_unique<TChatForm>();
    chat->SetClient(&client);
    chat->show();
    // Focus events reach only the active window, and the typing and stopped notices depend on
    // focus changes.
    QApplication::setActiveWindow(chat.get());
    edit = chat->findChild<QLineEdit*>(QStringLiteral("ChatEdit"));
    script = chat->findChild<QTextEdit*>(QStringLiteral("Script"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(script, nullptr);
  }

  // Presses keys into the input line: a single character types it, a name
  // presses that key.
  void Press(const std::vector<std::string>& keys) {
    static const std::map<std::string, Qt::Key> named = {
        {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete}, {"Return", Qt::Key_Return},
        {"Enter", Qt::Key_Enter},         {"Tab", Qt::Key_Tab},       {"Left", Qt::Key_Left},
        {"Home", Qt::Key_Home},           {"Shift", Qt::Key_Shift},   {"Escape", Qt::Key_Escape},
    };
    for (const std::string& key : keys) {
      // A one-character string types that character. Any longer string must be a name in the map,
      // because at() throws on an unknown one.
      if (key.size() == 1)
        QTest::keyClick(edit, key[0]);
      else
        QTest::keyClick(edit, named.at(key));
    }
  }

  // What the client sent, with the chat lines in short: "typing", "stopped",
  // "chat:TEXT".
  std::vector<std::string> SentInShort() {
    QApplication::processEvents();  // what the window does once a key is handled
    std::vector<std::string> shortened;
    // Tests also call Sent() alone to throw away earlier output, so each call returns only what
    // was sent since the one before.
    for (const std::string& line : Sent()) {
      if (line == ChatTypingLine(group, "alice"))
        shortened.push_back("typing");
      else if (line == ChatStoppedLine(group, "alice"))
        shortened.push_back("stopped");
      else
        shortened.push_back(line);
    }
    return shortened;
  }
  std::string Chat(const std::string& text) { return ChatLine(group, "alice", text); }

  std::unique_ptr<TChatForm> chat;
  QLineEdit* edit = nullptr;
  QTextEdit* script = nullptr;
  // Collects message boxes and file dialogs in place of showing them. Tests read them through
  // Messages, TakeMessages and FileDialogs, and answer a file dialog through AnswerFileDialog.
  TModalWatcher watcher;
};

TEST_F(ChatFormTest, OpensWithTheFocusInTheMessageLine) {
  // The transcript takes typing too: what the user types first must not
  // land there instead of being sent.
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(ChatFormTest, KeySequencesSendTypingAndStoppedNotices) {
  struct KeyCase {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> sent;  // "chat:TEXT" stands for the chat line
  };
  // In the spaces case only "typing" is expected: neither a chat line nor a stopped notice
  // follows.
  const std::vector<KeyCase> cases = {
      {"first character only", {"h", "i", "!"}, {"typing"}},
      {"Backspace into an empty box, which stays empty", {"Backspace"}, {"typing", "stopped"}},
      {"Escape types nothing", {"Escape"}, {}},
      {"erasing the last character", {"h", "i", "Backspace", "Backspace"}, {"typing", "stopped"}},
      {"typing again after erasing", {"h", "Backspace", "y"}, {"typing", "stopped", "typing"}},
      {"Delete empties without a typing notice", {"h", "Home", "Delete"}, {"typing", "stopped"}},
      {"keys that type nothing", {"Left", "Shift", "Tab"}, {}},
      {"Enter sends, then stopped", {"h", "i", "Return"}, {"typing", "chat:hi", "stopped"}},
      {"keypad Enter sends too", {"o", "k", "Enter"}, {"typing", "chat:ok", "stopped"}},
      {"Enter in an empty box sends nothing", {"Enter"}, {}},
      {"nor does a message of spaces", {" ", " ", "Return"}, {"typing"}},
      {"two messages in a row", {"a", "Return", "b", "Return"},
       {"typing", "chat:a", "stopped", "typing", "chat:b", "stopped"}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty box that has the focus and an emptied send queue, so the
    // cases do not affect one another.
    edit->clear();
    edit->setFocus();
    Sent();
    Press(c.keys);
    std::vector<std::string> expected;
    // "chat:TEXT" is expanded to alice's full chat line for the group. Other short forms stay as
    // SentInShort gives them.
    for (const std::string& s : c.sent) expected.push_back(s.rfind("chat:", 0) == 0 ? Chat(s.substr(5)) : s);
    EXPECT_EQ(SentInShort(), expected);
  }
}

// The partner must never be left reading "alice is typing a message." while
// nothing is typed: not after a menu key, nor once the user turned away.
TEST_F(ChatFormTest, MenuKeysTypeNothingAndLeavingTheBoxSaysTypingStopped) {
  edit->setFocus();
  Sent();
  QTest::keyClick(edit, Qt::Key_F, Qt::AltModifier);
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
  // Alt+F and Ctrl+S reach the line as key presses but type nothing, so no typing notice is sent.
  EXPECT_THAT(SentInShort(), IsEmpty());
  while (QWidget* menu = QApplication::activePopupWidget()) menu->close();  // the File menu Alt+F opened
  edit->setFocus();
  QApplication::processEvents();
  // Drops whatever was sent while the menu was open, before typing starts.
  Sent();

  Press({"h", "i"});
  EXPECT_THAT(SentInShort(), ElementsAre("typing"));
  // A second focusable field in the same window gives the focus somewhere to go without
  // deactivating the window.
  auto* other = new QLineEdit(chat.get());
  other->show();
  other->setFocus();
  QApplication::processEvents();
  EXPECT_THAT(SentInShort(), ElementsAre("stopped")) << "the box lost the focus with text in it";
  edit->setFocus();
  EXPECT_THAT(SentInShort(), IsEmpty()) << "coming back types nothing yet";
  Press({"!"});
  EXPECT_THAT(SentInShort(), ElementsAre("typing")) << "typing on into a box that is not empty";
  other->setFocus();
  QApplication::processEvents();
  // The box is already unfocused here, so this second call must not add another stopped notice.
  other->setFocus();
  EXPECT_THAT(SentInShort(), ElementsAre("stopped"));
  // The text stays in the box across every focus change.
  EXPECT_EQ(edit->text(), QStringLiteral("hi!"));
}

TEST_F(ChatFormTest, SaySendsTheTextAsTypedAndEmptiesTheBox) {
  // The leading space is typed by a key. insert adds the rest without key events, and the Sent()
  // call after it drops the typing notice, so only the chat line and stopped remain.
  Press({" "});
  edit->insert(QStringLiteral("Grüße: {x} "));
  Sent();
  chat->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  // The message goes out exactly as typed, with its leading and trailing spaces and with ü and ß
  // as UTF-8 bytes.
  EXPECT_THAT(SentInShort(), ElementsAre(Chat(" Gr\xC3\xBC\xC3\x9F" "e: {x} "), "stopped"));
  EXPECT_EQ(edit->text(), QString());
  EXPECT_THAT(script->toPlainText().toStdString(), IsEmpty()) << "the message appears when relayed back";
}

TEST_F(ChatFormTest, NothingTypedIsLostWithoutAConnection) {
  client.SetActive(false);
  // RunPending lets the transport carry out the disconnect before the key is pressed.
  transport.RunPending();
  ASSERT_FALSE(client.Connected());
  edit->setText(QStringLiteral("hello"));
  Press({"Return"});
  // Return without a connection sends nothing and leaves the text in the box.
  EXPECT_EQ(edit->text(), QStringLiteral("hello"));

  // Without any client, Return still keeps the text, while Backspace still edits it.
  chat->SetClient(nullptr);
  Press({"Backspace", "Return"});
  EXPECT_EQ(edit->text(), QStringLiteral("hell"));
}

TEST_F(ChatFormTest, RelayedMessagesAppendBlueBoldHeadersAndTabbedText) {
  // Relayed chat lines reach the transcript through the client's callback, as they would at run
  // time.
  client.OnChat = [this](const TGUID& g, const std::string& from, const std::string& text) {
    chat->AddMessage(g, from, text);
  };
  // Times are taken before and after, so the header may carry either if the second changes in
  // between.
  const QString before = ShortDateLongTime(QDateTime::currentDateTime(), QLocale());
  Say(ChatLine(group, "bob", "Hi {all}"));
  Say(ChatLine(group, "alice", "two\r\nlines"));
  const QString after = ShortDateLongTime(QDateTime::currentDateTime(), QLocale());

  const QStringList lines = script->toPlainText().split(QLatin1Char('\n'));
  // The six lines are a header, a tabbed body, a header, a tabbed first body line, an untabbed
  // continuation "lines" from the CRLF, and an empty line after the last break.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_TRUE(lines[0] == "bob [" + before + "]:" || lines[0] == "bob [" + after + "]:") << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("\tHi {all}"));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("alice [")));
  EXPECT_EQ(lines[3], QStringLiteral("\ttwo"));
  EXPECT_EQ(lines[4], QStringLiteral("lines"));
  EXPECT_EQ(lines[5], QString());

  // Blocks 0 and 2 are the headers, which are blue and bold. Block 1 is a body, which is black and
  // normal.
  for (int blockNumber : {0, 2}) {
    const QTextCharFormat header = script->document()->findBlockByNumber(blockNumber).begin().fragment().charFormat();
    EXPECT_EQ(header.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(header.fontWeight(), QFont::Bold);
  }
  const QTextCharFormat body = script->document()->findBlockByNumber(1).begin().fragment().charFormat();
  EXPECT_EQ(body.foreground().color(), QColor(0, 0, 0));
  EXPECT_EQ(body.fontWeight(), QFont::Normal);
  // characterCount includes the final paragraph separator, so the end of the text is one less.
  EXPECT_EQ(script->textCursor().position(), script->document()->characterCount() - 1) << "caret at the end";
}

TEST_F(ChatFormTest, SaveAsWritesRtfAndSaveThenReusesTheFile) {
  QTemporaryDir folder;
  const QString chosen = QDir(folder.path()).filePath(QStringLiteral("transcript"));
  watcher.AnswerFileDialog = [&](QFileDialog& dialog) {
    dialog.selectFile(chosen);
    // Calling QDialog::accept directly skips QFileDialog's own accept and its check of the chosen
    // path.
    static_cast<QDialog&>(dialog).accept();  // the file dialog's own accept checks the choice
  };
  auto readSaved = [&] {
    QFile file(chosen + QStringLiteral(".rtf"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "the default suffix is added";
    return file.readAll().toStdString();
  };
  QMenu* fileMenu = chat->menuBar()->findChild<QMenu*>(QStringLiteral("File1"));
  ASSERT_NE(fileMenu, nullptr);
  EXPECT_EQ(fileMenu->title(), QStringLiteral("&File"));
  const QList<QAction*> items = fileMenu->actions();
  ASSERT_EQ(items.size(), 2);
  ASSERT_EQ(items[0]->text(), QStringLiteral("Save &As..."));
  ASSERT_EQ(items[1]->text(), QStringLiteral("&Save"));

  chat->AddMessage(group, "bob", "Gr\xC3\xBC\xC3\x9F" "e {x}\\");
  items[0]->trigger();
  ASSERT_EQ(watcher.FileDialogs.size(), 1u);
  std::string rtf = readSaved();
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  // Colour 1 is blue and colour 2 is black, matching cf1 on headers and cf2 on bodies.
  EXPECT_THAT(rtf, HasSubstr("{\\colortbl;\\red0\\green0\\blue255;\\red0\\green0\\blue0;}"));
  EXPECT_THAT(rtf, HasSubstr("{\\cf1\\b bob ["));
  EXPECT_THAT(rtf, HasSubstr("]:}\\par\n{\\cf2 \\tab Gr\\u252?\\u223?e \\{x\\}\\\\}\\par\n"));
  // The name remembered for Save is the one with the suffix added.
  EXPECT_EQ(chat->SaveFileName(), chosen + QStringLiteral(".rtf"));

  chat->AddMessage(group, "carol", "later");
  items[1]->trigger();
  // Save rewrites the whole transcript to the same file, so carol's message appears in it.
  EXPECT_EQ(watcher.FileDialogs.size(), 1u) << "Save asks no more";
  rtf = readSaved();
  EXPECT_THAT(rtf, HasSubstr("{\\cf1\\b carol ["));
  EXPECT_THAT(rtf, HasSubstr("{\\cf2 \\tab later}"));
  EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
}

TEST_F(ChatFormTest, SaveWithoutAnEarlierFileAsksAndACancelWritesNothing) {
  QMenu* fileMenu = chat->menuBar()->findChild<QMenu*>(QStringLiteral("File1"));
  ASSERT_NE(fileMenu, nullptr);
  // No answer is set for the file dialog, so it closes without a choice and no file name is kept.
  fileMenu->actions()[1]->trigger();
  EXPECT_THAT(watcher.FileDialogs, ElementsAre("Save As"));
  EXPECT_EQ(chat->SaveFileName(), QString());
}

TEST_F(ChatFormTest, AFailedSaveIsReported) {
  chat->AddMessage(group, "bob", "hi");
  // A folder that does not exist makes the save return false and report one message naming the
  // path. The error text after the colon is not checked.
  EXPECT_FALSE(chat->SaveTranscript(QStringLiteral("/no/such/folder/chat.rtf")));
  const auto messages = watcher.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], HasSubstr("The chat could not be saved to /no/such/folder/chat.rtf: "));
}

}  // namespace
}  // namespace merovix::ui_test
