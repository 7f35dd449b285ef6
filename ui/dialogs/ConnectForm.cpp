#include "ui/dialogs/ConnectForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "store/GroupUsers.h"
#include "ui/desktop/RecentConnections.h"
#include "ui/dialogs/TlsOptions.h"
#include "ui/desktop/UiLog.h"
#include "ui/dialogs/PlainMessage.h"
#include "ui/text/TextBytes.h"

namespace merovix {

namespace {

QString FormatNickname(const QString& nickname) { return QStringLiteral("\"") + nickname + QStringLiteral("\""); }

// A recent host as the list shows it: "host:port", an IPv6 address in brackets.
QString HostAndPort(const TRecentHost& entry) {
  const QString host = FromBytes(entry.Host);
  const bool v6 = host.contains(QLatin1Char(':'));
  return (v6 ? QStringLiteral("[") + host + QStringLiteral("]") : host) + QStringLiteral(":") +
         QString::number(entry.Port);
}

constexpr int kHostRole = Qt::UserRole + 1;
constexpr int kPortRole = Qt::UserRole + 2;

}  // namespace

TConnectForm::TConnectForm(const std::string& dataFolder, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ConnectForm"));
  setWindowTitle(QStringLiteral("Connections"));
  accountStore_ = std::make_unique<TMAuthPhysical>(dataFolder);
  recentHosts_ = std::make_unique<TRecentConnections>();
  BuildControls();
  // The encryption controls, between the connection fields and the server's.
  tlsOptions_ = new TTlsOptions(this);
  tlsOptions_->SetDataFolder(dataFolder);
  tlsOptions_->WatchPeer(peerName_, peerPort_);
  tlsOptions_->SetSharing(radioShare_->isChecked());
  if (auto* rows = qobject_cast<QBoxLayout*>(layout())) rows->insertWidget(1, tlsOptions_);
  connect(radioShare_, &QRadioButton::toggled, tlsOptions_, [this] { tlsOptions_->SetSharing(radioShare_->isChecked()); });
  resize(585, 376);
  Guarded([this] { FillUserList(); });
  FillRecentHosts();
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::PrefillJoin(const TJoinLink& link) {
  radioPeer_->setChecked(true);
  if (!link.User.empty()) username_->setText(FromBytes(link.User));
  peerName_->setText(FromBytes(link.Host));
  peerPort_->setText(QString::number(link.Port));
  tlsOptions_->SetExpectedFingerprint(link.Fingerprint);
  focusOnShow_ = username_->text().isEmpty() ? username_ : password_;
}

void TConnectForm::PrefillShare(const std::string& folder, int port) {
  radioShare_->setChecked(true);
  serverShare_->setText(QDir::toNativeSeparators(FromBytes(folder)));
  serverPort_->setText(QString::number(port));
  focusOnShow_ = username_->text().isEmpty() ? username_ : password_;
}

void TConnectForm::RememberPeer(const std::string& host, int port) {
  recentHosts_->Remember(host, port);
  FillRecentHosts();
}

void TConnectForm::FillRecentHosts() {
  // Refilling the list must not change what the field holds.
  const QString typed = peerName_->text();
  peerHosts_->clear();
  for (const TRecentHost& entry : recentHosts_->Hosts()) {
    peerHosts_->addItem(HostAndPort(entry));
    const int index = peerHosts_->count() - 1;
    peerHosts_->setItemData(index, FromBytes(entry.Host), kHostRole);
    peerHosts_->setItemData(index, entry.Port, kPortRole);
  }
  peerHosts_->setCurrentIndex(-1);
  peerName_->setText(typed);
}

void TConnectForm::RecentHostChosen(int index) {
  if (index < 0 || index >= peerHosts_->count()) return;
  peerName_->setText(peerHosts_->itemData(index, kHostRole).toString());
  peerPort_->setText(QString::number(peerHosts_->itemData(index, kPortRole).toInt()));
}

std::string TConnectForm::UsernameText() const { return ToBytes(username_->text()); }
std::string TConnectForm::PasswordText() const { return ToBytes(password_->text()); }
std::string TConnectForm::PeerNameText() const { return ToBytes(peerName_->text()); }
std::string TConnectForm::PeerPortText() const { return ToBytes(peerPort_->text()); }
std::string TConnectForm::ServerPortText() const { return ToBytes(serverPort_->text()); }
std::string TConnectForm::ServerShareText() const { return ToBytes(serverShare_->text()); }
bool TConnectForm::PeerSelected() const { return radioPeer_->isChecked(); }
bool TConnectForm::ShareSelected() const { return radioShare_->isChecked(); }

template <typename Step>
void TConnectForm::Guarded(Step step) {
  try {
    step();
  } catch (const std::exception& error) {
    qCWarning(UiLogCategory()).noquote() << error.what();
    ShowPlainMessage(this, FromBytes(error.what()));
  }
}

void TConnectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Another store (the main window's, or the share program) may have
  // changed the accounts since the last time.
  if (!event->spontaneous()) Guarded([this] { FillUserList(); });
  if (focusOnShow_) {
    focusOnShow_->setFocus(Qt::OtherFocusReason);
    focusOnShow_ = nullptr;
  }
}

void TConnectForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses a focused button and is otherwise ignored.
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) button->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TConnectForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == serverShare_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ConnectButtonClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TConnectForm::RequireText(const QString& text, const QString& message, bool& ok) {
  if (!IsBlank(text)) return;
  if (ok) ShowPlainMessage(this, message);
  ok = false;
}

void TConnectForm::ConnectButtonClick() {
  bool ok = true;
  RequireText(username_->text(), QStringLiteral("A valid username is required."), ok);
  RequireText(password_->text(), QStringLiteral("A valid password is required."), ok);
  if (radioPeer_->isChecked()) {
    RequireText(peerName_->text(), QStringLiteral("A valid host is required."), ok);
    RequireText(peerPort_->text(), QStringLiteral("A valid server port is required."), ok);
  } else {
    RequireText(serverPort_->text(), QStringLiteral("A valid server port is required."), ok);
    RequireText(serverShare_->text(), QStringLiteral("A valid shared folder is required."), ok);
    // The folder as typed, surrounding spaces included.
    const QString share = serverShare_->text();
    if (!QFileInfo(share).isDir()) {
      if (ok) ShowPlainMessage(this, share + QStringLiteral(" does not exist, please select a valid folder."));
      ok = false;
    }
  }
  if (ok) accept();
}

void TConnectForm::BitBtn1Click() {
  const QString current = serverShare_->text();
  const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Please Select a Folder"), start,
                                                           QFileDialog::ShowDirsOnly);
  // A cancelled picker empties the field.
  serverShare_->setText(QDir::toNativeSeparators(folder));
}

void TConnectForm::AddUserClick() {
  Guarded([this] { AddUser(); });
}

void TConnectForm::AddUser() {
  bool ok = true;
  RequireText(userNick_->text(), QStringLiteral("A valid nickname is required."), ok);
  RequireText(userPass_->text(), QStringLiteral("A valid password is required."), ok);
  if (!ok) return;
  const std::string name = ToBytes(userNick_->text());
  // A name already listed, in any letter case, adds nothing and says nothing.
  if (GroupListsUser(*accountStore_, name)) return;
  if (const std::string refusal = NicknameRefusal(name); !refusal.empty()) {
    ShowPlainMessage(this, FromBytes(refusal));
    return;
  }
  if (AddGroupUser(*accountStore_, name, ToBytes(userPass_->text())).IsNull()) {
    // The store holds the name already, outside the default group.
    ShowPlainMessage(this, QStringLiteral("The nickname ") + FormatNickname(userNick_->text()) +
                               QStringLiteral(" is already taken."));
    return;
  }
  FillUserList();
}

void TConnectForm::DeleteUserClick() {
  Guarded([this] {
    const QList<QListWidgetItem*> selected = userList_->selectedItems();
    if (!selected.isEmpty())
      accountStore_->DeleteUser(ToBytes(selected.first()->text()), accountStore_->DefaultGroup());
  });
  deleteUser_->setEnabled(false);
  Guarded([this] { FillUserList(); });
}

void TConnectForm::FillUserList() {
  userList_->clear();
  for (const std::string& name : GroupUserNames(*accountStore_)) userList_->addItem(FromBytes(name));
}

}  // namespace merovix
