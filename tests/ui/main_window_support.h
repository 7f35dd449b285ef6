#pragma once
// A main window over the in-memory transport, with a server played by hand:
// the test fills the connection dialog, the watcher presses its button, and
// the test writes the server's lines and reads what the window's client
// sent. Every modal box is answered by the watcher and written down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WidgetTestSupport.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "protocol/MemoryTransport.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/windows/MainWindow.h"
#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "wire/LineFramer.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix::ui_test {

// The connection dialog's fields, as the user fills them in.
struct TConnectAnswer {
  bool Share = false;
  QString Nickname = QStringLiteral("ann");
  QString Password = QStringLiteral("secret");
  QString Host = QStringLiteral("localhost");
  QString Port = QStringLiteral("9090");
  QString Folder;
};

inline void FillConnectForm(TConnectForm& form, const TConnectAnswer& answer) {
  auto field = [&](const char* name) { return form.findChild<QLineEdit*>(QString::fromLatin1(name)); };
  field("Username")->setText(answer.Nickname);
  field("Password")->setText(answer.Password);
  form.findChild<QRadioButton*>(answer.Share ? QStringLiteral("RadioShare") : QStringLiteral("RadioPeer"))->click();
  if (answer.Share) {
    field("ServerPort")->setText(answer.Port);
    field("ServerShare")->setText(answer.Folder);
  } else {
    field("PeerName")->setText(answer.Host);
    field("PeerPort")->setText(answer.Port);
  }
}

// Answers the connection dialog with "Connect/Listen", input boxes with
// InputText (or Cancel when InputCancelled), message boxes with Button.
inline void AnswerWindows(TModalWatcher& watcher, std::function<QString()> inputText,
                          std::vector<std::string>* inputTitles) {
  watcher.AnswerOther = [inputText, inputTitles](QWidget& modal) {
    if (auto* form = qobject_cast<TConnectForm*>(&modal)) {
      form->ConnectButtonClick();
    } else if (auto* input = qobject_cast<QInputDialog*>(&modal)) {
      if (inputTitles) inputTitles->push_back(input->windowTitle().toStdString() + " | " +
                                              input->labelText().toStdString() + " | " +
                                              input->textValue().toStdString());
      const QString text = inputText();
      if (text.isNull()) {
        input->reject();
      } else {
        input->setTextValue(text);
        input->accept();
      }
    }
  };
}

// The body the server sends for a document of these lines.
inline std::string Snapshot(const std::vector<std::string>& lines) {
  TMessengingManager manager;
  manager.LoadFromStrings(lines);
  return RenderSnapshot(manager);
}

// The delta carried by a relay line the client sent for a document.
inline TMXDelta SentDelta(const std::string& line) {
  TMXDelta delta;
  delta.Decode(ParseDeltaLine(TWireFields(line)).Delta);
  return delta;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApp();
    ASSERT_TRUE(data.isValid());
    Serve(0);
    window = std::make_unique<TMerovixMain>(QDir(data.path()).filePath(QStringLiteral("data")).toStdString(),
                                            &transport);
    window->show();
    AnswerWindows(watcher, [this] { return inputAnswer; }, &inputs);
  }
  void TearDown() override {
    window.reset();
    transport.RunPending();
  }

  // The scripted server listens (again) on a port (0: any); the newest
  // connection is the peer, whose lines are gathered in `sent`.
  void Serve(uint16_t port) {
    server = transport.CreateServer();
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
      peer = c;
      framer.Clear();
      TConnection* raw = c.get();
      c->OnReadable = [this, raw] {
        framer.Append(raw->Receive());
        std::string line;
        while (framer.NextLine(line)) sent.push_back(line);
      };
    };
    server->Listen(port);
  }
  // Lets the transport and Qt's queue run until both are quiet.
  void Run() {
    for (int i = 0; i < 5; ++i) {
      transport.RunPending();
      QApplication::processEvents();
    }
  }
  // Starts peer mode against the scripted server and logs in.
  void Join(const QString& nickname = QStringLiteral("ann")) {
    TConnectAnswer answer;
    answer.Nickname = nickname;
    answer.Port = QString::number(server->Port());
    FillConnectForm(window->ConnectForm(), answer);
    window->actConnectExecute();
    Run();
    ASSERT_TRUE(peer) << "the client did not connect";
    Say("SESSION:" + S);
    Say(S + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group));
    Sent();
  }
  void Say(const std::string& line) {
    peer->Send(line + "\r\n");
    Run();
  }
  std::vector<std::string> Sent() {
    Run();
    std::vector<std::string> taken;
    taken.swap(sent);
    return taken;
  }

  // Joins, and the server lists these documents (id, name) in the group's folder.
  void JoinListing(const std::vector<std::pair<TGUID, std::string>>& documents) {
    Join();
    ListStart();
    for (const auto& [id, name] : documents) Document(group, id, name);
    ListEnd();
  }

  // Server lines of a listing.
  void ListStart() { Say(FoldersStartLine(session, group)); }
  void ListEnd() { Say(FoldersEndLine(session, group)); }
  void Folder(const TGUID& parent, const TGUID& id, const std::string& name) {
    Say(FolderLine(session, group, parent, id, name));
  }
  void Document(const TGUID& folder, const TGUID& id, const std::string& name) {
    Say(DocumentLine(session, group, folder, id, name));
  }

  template <typename Widget>
  Widget* Find(const char* name) const {
    auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Panel(int index) const { return Find<QLabel>(("StatusPanel" + std::to_string(index)).c_str())->text(); }
  QAction* Action(const char* name) const { return Find<QAction>(name); }
  QTreeWidget* Tree() const { return Find<QTreeWidget>("FolderTree"); }
  QTreeWidget* Files() const { return Find<QTreeWidget>("ListView1"); }
  QTabWidget* Pages() const { return Find<QTabWidget>("pc_Pages"); }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < Files()->topLevelItemCount(); ++i)
      names.push_back(Files()->topLevelItem(i)->text(0).toStdString());
    return names;
  }
  void SelectFile(const std::string& name) {
    for (int i = 0; i < Files()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = Files()->topLevelItem(i);
      if (item->text(0).toStdString() == name) {
        Files()->setCurrentItem(item);
        return;
      }
    }
    ADD_FAILURE() << "no file " << name;
  }

  TMemoryTransport transport;
  TModalWatcher watcher;
  QTemporaryDir data;
  std::unique_ptr<TServerSocket> server;
  std::shared_ptr<TConnection> peer;
  TLineFramer framer;
  std::vector<std::string> sent;
  std::unique_ptr<TMerovixMain> window;
  QString inputAnswer;  // null: the input box is cancelled
  std::vector<std::string> inputs;

  TGUID session = NewGUID();
  std::string S = GUIDToBase64(session);
  TGUID user = NewGUID();
  TGUID group = NewGUID();
};

}  // namespace merovix::ui_test
