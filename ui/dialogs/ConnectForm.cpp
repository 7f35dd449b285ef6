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
#include "ui/desktop/PeerAddress.h"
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
  UpdateServerBox();  // joining: no higher than its fields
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
  // Over the program's own window, wherever the desktop put the dialog (a
  // start from a link opens it before the desktop placed the main window).
  if (QWidget* owner = parentWidget(); owner && owner->window()->isVisible() && !event->spontaneous()) {
    const QRect over = owner->window()->frameGeometry();
    move(over.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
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
    // Enter presses a focused button, and otherwise the default one.
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()))
      button->click();
    else
      ConnectButtonClick();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TConnectForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter in a field: in the new user's fields it adds the user, in every
  // other one it presses "Connect/Listen" (fields and the peer list would
  // otherwise keep the key to themselves).
  if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == userNick_ || watched == userPass_)
        AddUserClick();
      else
        ConnectButtonClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool TConnectForm::ReadPeerField(QString& error) {
  TPeerAddress address;
  std::string why;
  if (IsBlank(peerName_->text())) return true;  // the host check says so
  if (!ParsePeerAddress(ToBytes(peerName_->text()), address, why)) {
    error = FromBytes(why);
    return false;
  }
  // A host alone stays as typed; brackets, a port or a link are spread over
  // the fields.
  if (!address.Port && address.User.empty() && address.Host == Trim(ToBytes(peerName_->text()))) return true;
  peerName_->setText(FromBytes(address.Host));
  if (address.Port) peerPort_->setText(QString::number(*address.Port));
  if (!address.User.empty()) username_->setText(FromBytes(address.User));
  return true;
}

void TConnectForm::RequireText(const QString& text, const QString& message, bool& ok) {
  if (!IsBlank(text)) return;
  if (ok) ShowPlainMessage(this, message);
  ok = false;
}

void TConnectForm::ConnectButtonClick() {
  bool ok = true;
  // The peer field may hold a port or a pasted join link (with a nickname).
  QString peerError;
  const bool peerRead = !radioPeer_->isChecked() || ReadPeerField(peerError);
  RequireText(username_->text(), QStringLiteral("A valid username is required."), ok);
  RequireText(password_->text(), QStringLiteral("A valid password is required."), ok);
  if (radioPeer_->isChecked()) {
    RequireText(peerName_->text(), QStringLiteral("A valid host is required."), ok);
    if (!peerRead) {
      if (ok) ShowPlainMessage(this, peerError);
      ok = false;
    }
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
