// The "Connections" dialog: its OK check, Enter, the folder picker and the
// user list over a real account store in a scratch folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "core/Base64.h"
#include "core/Md5.h"
#include "store/MAuthPhysical.h"
#include "ui/desktop/RecentConnections.h"
#include "ui/dialogs/ConnectForm.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ConnectFormTest : public ::testing::Test {
 protected:
  // The widget application must exist before any widget is made. Only the shared folder is created
  // here; the data folder is left for the form, whose constructor writes the account files.
  void SetUp() override {
    EnsureWidgetApp();
    ASSERT_TRUE(scratch.isValid());
    dataFolder = QDir(scratch.path()).filePath(QStringLiteral("data")).toStdString();
    sharedFolder = QDir(scratch.path()).filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(sharedFolder));
    MakeForm();
  }

  // Assigning to the unique_ptr destroys any previous form first, so each call starts from a fresh
  // dialog over the same data folder.
  void MakeForm() {
    form = std::make_unique<TConnectForm>(dataFolder);
    form->show();
  }

  // EXPECT_NE, not ASSERT, is used because ASSERT cannot appear in a function that returns a
  // value; a missing name is recorded, and null is returned to the caller.
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  // setText sends no key events, so typing here never triggers Enter handling; the key tests use
  // QTest::keyClick for that.
  void Type(const char* field, const QString& text) { Edit(field)->setText(text); }

  void FillValidPeer() {
    Type("Username", QStringLiteral("alice"));
    Type("Password", QStringLiteral("secret"));
    Find<QRadioButton>("RadioPeer")->click();
    Type("PeerName", QStringLiteral("example.org"));
    Type("PeerPort", QStringLiteral("9090"));
  }
  void FillValidShare() {
    Type("Username", QStringLiteral("alice"));
    Type("Password", QStringLiteral("secret"));
    Find<QRadioButton>("RadioShare")->click();
    Type("ServerPort", QStringLiteral("9090"));
    Type("ServerShare", sharedFolder);
  }

  // Names are read in display order, so tests can check both which users are listed and in what
  // sequence.
  std::vector<std::string> ListedUsers() {
    std::vector<std::string> names;
    QListWidget* list = Find<QListWidget>("UserList");
    for (int row = 0; row < list->count(); ++row) names.push_back(list->item(row)->text().toStdString());
    return names;
  }
  // Only the button is clicked. The nickname and password fields keep their text afterwards.
  void AddUser(const QString& nickname, const QString& password) {
    Type("UserNick", nickname);
    Type("UserPass", password);
    Find<QToolButton>("AddUser")->click();
  }
  // The raw bytes of users.dat let a test prove that a refused add left the file untouched.
  QByteArray UsersFile() {
    QFile file(QString::fromStdString(dataFolder) + QStringLiteral("/users.dat"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  // The members are destroyed in reverse order. The form goes first, then the watcher, and the
  // scratch folder is deleted last, after nothing uses it.
  QTemporaryDir scratch;
  std::string dataFolder;
  QString sharedFolder;
  // The watcher collects message boxes and file dialogs the form opens: their texts, their titles
  // and the file dialog captions. By default it cancels file dialogs unless AnswerFileDialog is
  // set.
  TModalWatcher watcher;
  std::unique_ptr<TConnectForm> form;
};

TEST_F(ConnectFormTest, StartsInPeerModeWithDefaultPortsAndMakesTheAccountFiles) {
  EXPECT_TRUE(form->PeerSelected());
  EXPECT_FALSE(form->ShareSelected());
  EXPECT_FALSE(Find<QWidget>("ServerBox")->isVisible());
  EXPECT_EQ(form->PeerPortText(), "9090");
  EXPECT_EQ(form->ServerPortText(), "9090");
  EXPECT_FALSE(Find<QToolButton>("DeleteUser")->isEnabled());
  // The three account files exist right after construction, before any user is added.
  for (const char* file : {"users.dat", "groups.dat", "membership.dat"})
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dataFolder) + QLatin1Char('/') + QLatin1String(file))) << file;

  Find<QRadioButton>("RadioShare")->click();
  EXPECT_TRUE(Find<QWidget>("ServerBox")->isVisible());
  EXPECT_TRUE(form->ShareSelected());
  Find<QRadioButton>("RadioPeer")->click();
  EXPECT_FALSE(Find<QWidget>("ServerBox")->isVisible());
}

// An empty messages list means the OK check passes and the dialog is accepted.
struct CheckCase {
  const char* name;
  bool share;
  QString username, password, peerName, peerPort, serverPort, serverShare;  // "<shared>": the scratch folder
  std::vector<std::string> messages;                                       // "<shared>" likewise
};

// Each case gets a fresh form, so a failure left by one case cannot leak into the next.
TEST_F(ConnectFormTest, OkCheckShowsOnlyTheFirstFailureAndClosesWhenAllPass) {
  const QString S = QStringLiteral("<shared>");
  const QString none;
  // Only emptiness is checked for the peer port here, so "abc" passes. The share folder is tested
  // as typed: a trailing space, or a path that names a file, fails the existence check.
  const std::vector<CheckCase> cases = {
      {"everything empty", false, none, none, none, none, none, none, {"A valid username is required."}},
      {"nickname and password empty in share mode", true, none, none, none, none, none, none,
       {"A valid username is required."}},
      {"blank nickname of spaces and a tab", false, QStringLiteral(" \t "), "pw", "host", "1", none, none,
       {"A valid username is required."}},
      {"empty password", false, "alice", none, "host", "1", none, none, {"A valid password is required."}},
      {"peer without host", false, "alice", "pw", none, "9090", none, none, {"A valid host is required."}},
      {"peer with host and empty port", false, "alice", "pw", "host", none, none, none,
       {"A valid server port is required."}},
      {"peer ignores the share fields", false, "alice", "pw", "host", "9090", none, "/no/such/folder", {}},
      {"peer port not a number passes here", false, "alice", "pw", "host", "abc", none, none, {}},
      {"share with empty port", true, "alice", "pw", none, none, none, S, {"A valid server port is required."}},
      {"share folder of only spaces", true, "alice", "pw", none, none, "9090", QStringLiteral("   "),
       {"A valid shared folder is required."}},
      {"share folder that does not exist", true, "alice", "pw", none, none, "9090", QStringLiteral("/no/such/folder"),
       {"/no/such/folder does not exist, please select a valid folder."}},
      {"share folder checked as typed, spaces included", true, "alice", "pw", none, none, "9090", S + " ",
       {"<shared>  does not exist, please select a valid folder."}},
      {"share folder that is a file", true, "alice", "pw", none, none, "9090", S + "/../data/users.dat",
       {"<shared>/../data/users.dat does not exist, please select a valid folder."}},
      {"share ignores the peer fields", true, "alice", "pw", none, none, "9090", S, {}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeForm();
    // Swaps the "<shared>" placeholder for the real scratch path, in both the typed folder and the
    // expected message.
    auto expand = [&](QString text) { return text.replace(S, sharedFolder); };
    Find<QRadioButton>(c.share ? "RadioShare" : "RadioPeer")->click();
    Type("Username", c.username);
    Type("Password", c.password);
    Type("PeerName", c.peerName);
    Type("PeerPort", c.peerPort);
    Type("ServerPort", c.serverPort);
    Type("ServerShare", expand(c.serverShare));
    Find<QPushButton>("ConnectButton")->click();

    std::vector<std::string> expected;
    for (const std::string& m : c.messages) expected.push_back(expand(QString::fromStdString(m)).toStdString());
    EXPECT_EQ(watcher.TakeMessages(), expected);
    // The dialog is accepted exactly when no message appeared, and it stays visible exactly when
    // one did.
    EXPECT_EQ(form->result() == QDialog::Accepted, c.messages.empty());
    EXPECT_EQ(form->isVisible(), !c.messages.empty());
  }
  // Every message box of this test carries the program's name as its title.
  for (const std::string& title : watcher.MessageTitles) EXPECT_EQ(title, "Merovix");
}

TEST_F(ConnectFormTest, AcceptedFieldsReachTheMainWindowAsTyped) {
  FillValidPeer();
  Type("Username", QStringLiteral("Zoë"));
  Type("PeerName", QStringLiteral(" example.org "));
  Find<QPushButton>("ConnectButton")->click();
  ASSERT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->UsernameText(), "Zo\xC3\xAB");
  EXPECT_EQ(form->PasswordText(), "secret");
  // A host typed alone reaches the main window with its spaces; nothing is trimmed.
  EXPECT_EQ(form->PeerNameText(), " example.org ");
  EXPECT_EQ(form->PeerPortText(), "9090");
}

// "Connect/Listen" is the default button: Enter in any field presses it,
// but in the new user's fields, where it adds the user.
TEST_F(ConnectFormTest, EnterPressesConnectListenAndAddsAUserInTheUserFields) {
  // Every field in this first group must accept the dialog on Return, with no message shown.
  EXPECT_TRUE(Find<QPushButton>("ConnectButton")->isDefault());
  for (const char* field : {"Username", "Password", "ServerPort", "ServerShare"}) {
    SCOPED_TRACE(field);
    MakeForm();
    FillValidShare();
    QTest::keyClick(Edit(field), Qt::Key_Return);
    EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  // The peer fields are tried with the keypad's Enter key rather than Return.
  for (const char* field : {"PeerName", "PeerPort"}) {
    SCOPED_TRACE(field);
    MakeForm();
    FillValidPeer();
    QTest::keyClick(Edit(field), Qt::Key_Enter);
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }

  // A failed check on Enter shows only the first failure and leaves the dialog open.
  MakeForm();
  FillValidShare();
  Type("Username", QString());
  QTest::keyClick(Edit("ServerShare"), Qt::Key_Return);
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("A valid username is required."));
  EXPECT_EQ(Edit("ServerShare")->text(), sharedFolder) << "Enter is swallowed, not typed";
  EXPECT_NE(form->result(), QDialog::Accepted);

  // Return in the new user's password field adds the user and leaves the dialog open and not
  // accepted.
  MakeForm();
  FillValidShare();
  Type("UserNick", QStringLiteral("bob"));
  Type("UserPass", QStringLiteral("bob-pw"));
  QTest::keyClick(Edit("UserPass"), Qt::Key_Return);
  EXPECT_THAT(ListedUsers(), ElementsAre("bob"));
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_TRUE(form->isVisible());
}

// What people type or paste into the peer field: a host, host and port, a
// bracketed IPv6 address with a port, a join link; spread over the fields
// at "Connect/Listen".
TEST_F(ConnectFormTest, ThePeerFieldTakesHostPortAndAPastedJoinLink) {
  // A message of "*" means any single refusal is accepted, whatever its words.
  struct PeerCase {
    QString typed;
    std::string host, port, nickname;
    std::string message;  // empty: accepted
  };
  // Traced cases: "vm:9191" splits at the colon, giving host "vm" and port "9191".
  // "[fd00::7]:9191" loses its brackets. A bare "fd00::7" with several colons stays whole, with
  // port 9090. A link's nickname replaces "alice", the scheme may be in capitals, and the space
  // and newline around a pasted link are dropped.
  const std::vector<PeerCase> cases = {
      {QStringLiteral("vm"), "vm", "9090", "alice", ""},
      {QStringLiteral(" example.org "), " example.org ", "9090", "alice", ""},  // a host alone stays as typed
      {QStringLiteral("vm:9191"), "vm", "9191", "alice", ""},
      {QStringLiteral("192.168.1.20:7000"), "192.168.1.20", "7000", "alice", ""},
      {QStringLiteral("[fd00::7]:9191"), "fd00::7", "9191", "alice", ""},
      {QStringLiteral("[fd00::7]"), "fd00::7", "9090", "alice", ""},
      {QStringLiteral("fd00::7"), "fd00::7", "9090", "alice", ""},
      {QStringLiteral("merovix://vm:9292"), "vm", "9292", "alice", ""},
      {QStringLiteral(" merovix://bob@build-box:9393\n"), "build-box", "9393", "bob", ""},
      {QStringLiteral("MEROVIX://[fd00::8]"), "fd00::8", "9090", "alice", ""},
      {QStringLiteral("vm:90a"), "", "", "", "The port \"90a\" is not a number from 1 to 65535."},
      {QStringLiteral("vm:"), "", "", "", "The port \"\" is not a number from 1 to 65535."},
      {QStringLiteral("[fd00::7"), "", "", "", "The address \"[fd00::7\" has no closing bracket."},
      {QStringLiteral("merovix://alice:pw@vm"), "", "", "", "*"},  // the link's own refusal
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    MakeForm();
    FillValidPeer();
    Type("PeerName", c.typed);
    Find<QPushButton>("ConnectButton")->click();
    const std::vector<std::string> messages = watcher.TakeMessages();
    if (c.message.empty()) {
      EXPECT_THAT(messages, IsEmpty());
      EXPECT_EQ(form->result(), QDialog::Accepted);
      EXPECT_EQ(form->PeerNameText(), c.host);
      EXPECT_EQ(form->PeerPortText(), c.port);
      EXPECT_EQ(form->UsernameText(), c.nickname);
    } else {
      EXPECT_NE(form->result(), QDialog::Accepted);
      // A refusal shows exactly one message and leaves the dialog unaccepted.
      ASSERT_EQ(messages.size(), 1u);
      if (c.message != "*") {
        EXPECT_EQ(messages[0], c.message);
      }
    }
  }
}

// Joining needs only the top panel: the dialog is no higher than what it
// shows, and grows back to show the server box for sharing.
TEST_F(ConnectFormTest, EachModeFillsTheDialogWithoutBlankRoom) {
  QWidget* peerGroup = Find<QWidget>("PeerGroup");
  QWidget* connect = Find<QWidget>("ConnectButton");
  // The gap is measured in the form's own coordinates, from the bottom edge of the peer group to
  // the top of the Connect button.
  auto blankBelowTopPanel = [&] {
    const int topBottom = peerGroup->mapTo(form.get(), QPoint(0, peerGroup->height())).y();
    const int buttonTop = connect->mapTo(form.get(), QPoint(0, 0)).y();
    return buttonTop - topBottom;
  };
  // Pending events are processed so the layout settles before any size is read.
  QApplication::processEvents();
  EXPECT_LE(form->height(), form->sizeHint().height());
  EXPECT_LT(blankBelowTopPanel(), 3 * connect->height()) << "no empty room where the server box would be";
  Find<QRadioButton>("RadioShare")->click();
  QApplication::processEvents();
  EXPECT_TRUE(Find<QWidget>("ServerBox")->isVisible());
  // In share mode the dialog must reach a fixed minimum height, and the server box must be at
  // least its minimum size hint, so nothing in it is squeezed.
  EXPECT_GE(form->height(), 376);
  EXPECT_GE(Find<QWidget>("ServerBox")->height(), Find<QWidget>("ServerBox")->minimumSizeHint().height());
  Find<QRadioButton>("RadioPeer")->click();
  QApplication::processEvents();
  EXPECT_LT(blankBelowTopPanel(), 3 * connect->height());
}

// Started from a join link the dialog may open before the desktop placed the
// window; it is put over its own window all the same.
TEST_F(ConnectFormTest, OpensOverItsOwnWindow) {
  QWidget owner;
  // The owner gets an explicit geometry, so the dialog's position can be checked against a known
  // rectangle.
  owner.setGeometry(700, 400, 609, 472);
  owner.show();
  TConnectForm dialog(dataFolder, &owner);
  dialog.show();
  QApplication::processEvents();
  // Only the dialog's centre is required to fall inside the owner's frame.
  EXPECT_TRUE(owner.frameGeometry().contains(dialog.frameGeometry().center()))
      << "dialog at " << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
}

TEST_F(ConnectFormTest, FolderPickerFillsTheFieldAndEmptiesItWhenCancelled) {
  FillValidShare();
  Type("ServerShare", QStringLiteral("/typed/before"));
  Find<QToolButton>("BitBtn1")->click();
  EXPECT_THAT(watcher.FileDialogs, ElementsAre("Please Select a Folder"));
  // The watcher cancels this first picker, and the field that held "/typed/before" is then
  // emptied.
  EXPECT_EQ(Edit("ServerShare")->text(), QString()) << "cancelled";

  watcher.AnswerFileDialog = [&](QFileDialog& dialog) {
    dialog.setDirectory(sharedFolder);
    static_cast<QDialog&>(dialog).accept();  // the file dialog's own accept checks the choice
  };
  Find<QToolButton>("BitBtn1")->click();
  EXPECT_EQ(watcher.FileDialogs.size(), 2u);
  // The check compares the paths as directories rather than as strings, so differences in how the
  // chosen path is spelled do not fail it.
  EXPECT_EQ(QDir(Edit("ServerShare")->text()), QDir(sharedFolder));
  EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
}

TEST_F(ConnectFormTest, AddsUsersToTheDefaultGroupWithThePasswordHash) {
  AddUser(QStringLiteral("alice"), QStringLiteral("pw one"));
  AddUser(QStringLiteral("bob"), QStringLiteral("pw two"));
  EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
  EXPECT_THAT(ListedUsers(), ElementsAre("alice", "bob"));
  // Adding a user leaves the nickname and password fields holding what was typed.
  EXPECT_EQ(Edit("UserNick")->text(), QStringLiteral("bob")) << "fields keep their text";
  EXPECT_EQ(Edit("UserPass")->text(), QStringLiteral("pw two"));

  // The server will log them in with the hash the client sends.
  TMAuthPhysical store(dataFolder);
  // Authentication succeeds with the Base64 of the password digest, and the new user belongs to
  // the default group.
  const TGUID alice = store.Authenticate("alice", Base64Encode(PasswordDigest("pw one")));
  ASSERT_FALSE(alice.IsNull());
  EXPECT_TRUE(store.IsMember(alice, store.DefaultGroup()));
}

TEST_F(ConnectFormTest, RefusedUsersSayWhyAndChangeNothing) {
  AddUser(QStringLiteral("alice"), QStringLiteral("pw"));
  {
    // Known to the store, but outside the default group.
    TMAuthPhysical store(dataFolder);
    // Adding carol with NullGUID leaves her outside the default group, so the form does not list
    // her, but the store still knows the name.
    ASSERT_FALSE(store.AddUser("carol", PasswordDigest("pw"), NullGUID).IsNull());
  }
  const QByteArray before = UsersFile();

  struct RefusedCase {
    const char* name;
    QString nickname, password;
    std::vector<std::string> messages;
  };
  // A name already listed is refused silently, in any letter case: both rows expect no message,
  // and the list and file checks below prove nothing was added.
  const std::vector<RefusedCase> cases = {
      {"empty nickname", QString(), QStringLiteral("pw"), {"A valid nickname is required."}},
      {"empty nickname and password", QString(), QString(), {"A valid nickname is required."}},
      {"blank password", QStringLiteral("dave"), QStringLiteral("  "), {"A valid password is required."}},
      {"listed name in other letter case", QStringLiteral("ALICE"), QStringLiteral("pw"), {}},
      {"listed name as it is", QStringLiteral("alice"), QStringLiteral("pw"), {}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    AddUser(c.nickname, c.password);
    EXPECT_EQ(watcher.TakeMessages(), c.messages);
  }
  // A space, a colon, an equals sign or a double quote makes the nickname unusable. Each gives one
  // message that quotes the name and mentions spaces.
  for (const QString& refused : {QStringLiteral("bob smith"), QStringLiteral("a:b"), QStringLiteral("x=y"),
                                 QStringLiteral("\"quoted")}) {
    SCOPED_TRACE(refused.toStdString());
    AddUser(refused, QStringLiteral("pw"));
    const auto messages = watcher.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    const QString quoted = QStringLiteral("\"") + refused + QStringLiteral("\" cannot be used");
    EXPECT_THAT(messages[0], HasSubstr(quoted.toStdString()));
    EXPECT_THAT(messages[0], HasSubstr("spaces"));
  }
  // A name the store holds, even when it is not listed, is reported as already taken.
  AddUser(QStringLiteral("carol"), QStringLiteral("pw"));
  EXPECT_THAT(watcher.TakeMessages(), ElementsAre("The nickname \"carol\" is already taken."));

  EXPECT_THAT(ListedUsers(), ElementsAre("alice"));
  // After all the refusals, users.dat is byte for byte what it was before them.
  EXPECT_EQ(UsersFile(), before);
  TMAuthPhysical store(dataFolder);
  // The default group still has only alice as its member.
  EXPECT_EQ(store.GroupMemberCount(store.DefaultGroup()), 1u) << "no membership for a refused user";
}

TEST_F(ConnectFormTest, DeletesTheSelectedUser) {
  AddUser(QStringLiteral("alice"), QStringLiteral("pw"));
  AddUser(QStringLiteral("bob"), QStringLiteral("pw"));
  QListWidget* list = Find<QListWidget>("UserList");
  QToolButton* deleteUser = Find<QToolButton>("DeleteUser");
  // Delete is enabled only while a row is selected, and it disables again once the selected row is
  // removed.
  EXPECT_FALSE(deleteUser->isEnabled());
  list->setCurrentRow(0);
  EXPECT_TRUE(deleteUser->isEnabled());
  deleteUser->click();
  EXPECT_THAT(ListedUsers(), ElementsAre("bob"));
  EXPECT_FALSE(deleteUser->isEnabled());
  TMAuthPhysical store(dataFolder);
  EXPECT_FALSE(store.UserExists("alice"));
  EXPECT_TRUE(store.UserExists("bob"));

  // The name can be taken again, and is listed once.
  AddUser(QStringLiteral("alice"), QStringLiteral("new"));
  // A deleted name can be added again, and it is appended after the remaining users.
  EXPECT_THAT(ListedUsers(), ElementsAre("bob", "alice"));
  EXPECT_THAT(watcher.TakeMessages(), IsEmpty());
}

TEST_F(ConnectFormTest, ReopeningKeepsTheValuesAndRereadsTheUserList) {
  AddUser(QStringLiteral("alice"), QStringLiteral("pw"));
  FillValidShare();
  Type("ServerPort", QStringLiteral("9191"));
  Find<QPushButton>("ConnectButton")->click();
  ASSERT_EQ(form->result(), QDialog::Accepted);
  ASSERT_FALSE(form->isVisible());

  {
    // The main window's own store enrols the sharing user meanwhile.
    TMAuthPhysical store(dataFolder);
    // A second store writes to the same files while the dialog is hidden.
    const TGUID user = store.AddUser("zed", PasswordDigest("pw"), store.DefaultGroup());
    store.AddMembership(user, store.DefaultGroup());
  }
  // Showing the dialog again rereads the user list, so zed appears, while the typed fields and the
  // chosen mode stay as they were.
  form->show();
  EXPECT_THAT(ListedUsers(), ElementsAre("alice", "zed"));
  EXPECT_TRUE(form->ShareSelected());
  EXPECT_TRUE(Find<QWidget>("ServerBox")->isVisible());
  EXPECT_EQ(form->UsernameText(), "alice");
  EXPECT_EQ(form->PasswordText(), "secret");
  EXPECT_EQ(form->ServerPortText(), "9191");
  EXPECT_EQ(form->ServerShareText(), sharedFolder.toStdString());
}

TEST_F(ConnectFormTest, ADamagedAccountFileIsReportedNotThrown) {
  // The form is destroyed before the damaged file is written, so the next form's constructor is
  // the one that reads it.
  form.reset();
  QFile base(QString::fromStdString(dataFolder) + QStringLiteral("/base.dat"));
  ASSERT_TRUE(base.open(QIODevice::WriteOnly));
  // The default group entry is given a value that is not Base64.
  base.write("DEFAULTGROUP=not*base64*text*at*all\r\n");
  base.close();
  MakeForm();
  const auto messages = watcher.TakeMessages();
  // The damage shows up as a message box, not an exception, and the user list stays empty.
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(ListedUsers(), IsEmpty());
}


// ---- Join links, --share and the recent hosts ------------------------------

TEST_F(ConnectFormTest, AJoinLinkOrAShareFillsTheDialogAndPutsTheFocusWhereTypingGoesOn) {
  // focus is the objectName of the widget expected to hold the keyboard focus after the prefill.
  struct Case {
    const char* what;
    std::function<void(TConnectForm&)> prefill;
    const char* nickname;
    bool share;
    const char* focus;
  };
  const std::vector<Case> cases = {
      {"a link with a nickname",
       [](TConnectForm& f) { f.PrefillJoin({"bob", "build-box", 9191}); }, "bob", false, "Password"},
      {"a link without one", [](TConnectForm& f) { f.PrefillJoin({"", "fd00::7", 9090}); }, "", false, "Username"},
      {"a folder to share", [this](TConnectForm& f) { f.PrefillShare(sharedFolder.toStdString(), 9292); }, "", true,
       "Username"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeForm();
    form->hide();
    // The form starts in the opposite mode, so the prefill itself has to switch the mode.
    Find<QRadioButton>(c.share ? "RadioPeer" : "RadioShare")->click();  // the other mode before
    c.prefill(*form);
    form->show();
    // The window is made active so that focusWidget reports where typing would go.
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(form->UsernameText(), c.nickname);
    EXPECT_EQ(form->ShareSelected(), c.share);
    EXPECT_EQ(Find<QWidget>("ServerBox")->isVisible(), c.share);
    ASSERT_NE(form->focusWidget(), nullptr);
    // A link that carries a nickname sends the focus to Password. Without a nickname, or when
    // sharing, the focus goes to Username.
    EXPECT_EQ(form->focusWidget()->objectName().toStdString(), c.focus);
  }
  // The last case was the share prefill, whose folder and port are still in place after the loop.
  EXPECT_EQ(form->ServerShareText(), sharedFolder.toStdString());
  EXPECT_EQ(form->ServerPortText(), "9292");
  // A join prefill on an already shown form still replaces the host and port.
  form->PrefillJoin({"bob", "build-box", 9191});
  EXPECT_EQ(form->PeerNameText(), "build-box");
  EXPECT_EQ(form->PeerPortText(), "9191");
}

TEST_F(ConnectFormTest, ThePeerFieldOffersTheRecentHostsAndChoosingOneFillsHostAndPort) {
  // The recent hosts outlive each dialog, so they are cleared first to start from an empty list.
  TRecentConnections().Clear();  // what other tests of this process remembered
  MakeForm();
  EXPECT_EQ(Find<QComboBox>("PeerHosts")->count(), 0);
  form->RememberPeer("alpha", 9090);
  form->RememberPeer("fd00::7", 9191);
  // Hosts match regardless of letter case. The latest spelling is kept and moves to the top, and
  // IPv6 hosts are shown in brackets.
  form->RememberPeer("Alpha", 9090);  // the same host: moves up, not twice
  auto* hosts = Find<QComboBox>("PeerHosts");
  ASSERT_EQ(hosts->count(), 2);
  EXPECT_EQ(hosts->itemText(0).toStdString(), "Alpha:9090");
  EXPECT_EQ(hosts->itemText(1).toStdString(), "[fd00::7]:9191");
  Type("PeerName", QStringLiteral("typed"));
  form->RememberPeer("gamma", 1);
  EXPECT_EQ(form->PeerNameText(), "typed") << "the list changes, not what the user typed";

  // After gamma is added, the list reads gamma, Alpha, then the IPv6 host, so index 2 is
  // "[fd00::7]:9191". activated is emitted by hand because setCurrentIndex alone does not emit it.
  hosts->setCurrentIndex(2);
  emit hosts->activated(2);
  EXPECT_EQ(form->PeerNameText(), "fd00::7");
  EXPECT_EQ(form->PeerPortText(), "9191");

  // A new dialog (the next start of the program) offers the same hosts.
  MakeForm();
  // A new form reloads all three remembered hosts but leaves the peer field empty.
  EXPECT_EQ(Find<QComboBox>("PeerHosts")->count(), 3);
  EXPECT_EQ(form->PeerNameText(), "") << "nothing is filled in before the user asks";
}

}  // namespace
}  // namespace merovix::ui_test
