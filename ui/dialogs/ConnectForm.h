#pragma once
// The "Connections" dialog behind "Connect/Listen": nickname and password,
// the choice between joining a peer and sharing a folder, host and port or
// port and shared folder, and the users of the local account store.
//
// The dialog only validates and collects. It is made once and kept for the
// whole run, so its fields keep their values from one use to the next and
// its option buttons stay the main window's record of the current mode:
//
//   if (form.exec() == QDialog::Accepted) {
//     client.LoginName = form.UsernameText();
//     if (form.PeerSelected()) { ... form.PeerNameText(), form.PeerPortText() ... }
//     else { ... form.ServerPortText(), form.ServerShareText() ... }
//   }
//
// Every failed check and every refused user shows a plain message box and
// keeps the dialog open; only the first failure of one check is shown.
// Controls carry the object names the window was designed with
// ("Username", "RadioShare", "ServerShare", "UserList", "ConnectButton", ...).
#include <QDialog>
#include <memory>
#include <string>

#include "store/MAuthPhysical.h"
#include "ui/desktop/JoinLink.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace merovix {

class TRecentConnections;
class TTlsOptions;

class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  // Opens the dialog's own account store over dataFolder, which is created
  // with its account files when missing, and reads the user list. Throws
  // EStoreError when the store cannot be opened.
  explicit TConnectForm(const std::string& dataFolder, QWidget* parent = nullptr);
  ~TConnectForm() override;

  // The fields as typed, in UTF-8, for the main window after OK.
  std::string UsernameText() const;
  std::string PasswordText() const;
  std::string PeerNameText() const;
  std::string PeerPortText() const;
  std::string ServerPortText() const;
  std::string ServerShareText() const;
  // Exactly one of the two is selected; the peer option at start.
  bool PeerSelected() const;
  bool ShareSelected() const;
  // "Encrypt (TLS)", "Require TLS" and the fingerprint.
  TTlsOptions& TlsOptions() const { return *tlsOptions_; }

  // Ready to join the link's host and port (and as its nickname, when the
  // link names one): the peer option chosen, the focus in the password
  // field once the dialog shows.
  void PrefillJoin(const TJoinLink& link);
  // Ready to share Folder on Port: the share option chosen, the focus in the
  // first empty field of nickname and password.
  void PrefillShare(const std::string& folder, int port);

  // Puts a host this user joined first in the peer field's list of recent
  // hosts (kept in the user's settings; see TRecentConnections).
  void RememberPeer(const std::string& host, int port);

  // The OK check behind "Connect/Listen" (and Enter in the share-folder
  // field): closes the dialog with OK when every check passes.
  void ConnectButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void SizeControlsToFont();
  void UpdateServerBox();
  void FitWrappedText();
  // Shows the message (only while ok is still set) and clears ok when the
  // text is blank.
  void RequireText(const QString& text, const QString& message, bool& ok);
  // Spreads a peer field that holds "host:port", "[v6]:port" or a join link
  // over the host, port (and nickname) fields; false with the reason when
  // it cannot be read.
  bool ReadPeerField(QString& error);
  void BitBtn1Click();
  void AddUserClick();
  void AddUser();
  void DeleteUserClick();
  void FillUserList();
  // The peer field's list: the recent hosts, most recent first.
  void FillRecentHosts();
  void RecentHostChosen(int index);
  // Runs a step that reads or writes the account files; a failure is shown
  // to the user instead of escaping into the event loop.
  template <typename Step>
  void Guarded(Step step);

  std::unique_ptr<TMAuthPhysical> accountStore_;
  std::unique_ptr<TRecentConnections> recentHosts_;
  // Takes the focus when the dialog shows next (set by the prefills).
  QWidget* focusOnShow_ = nullptr;

  QLineEdit* username_ = nullptr;
  QLineEdit* password_ = nullptr;
  QRadioButton* radioShare_ = nullptr;
  QLineEdit* serverPort_ = nullptr;
  QRadioButton* radioPeer_ = nullptr;
  QComboBox* peerHosts_ = nullptr;  // its line edit is the peer field
  QLineEdit* peerName_ = nullptr;
  QLineEdit* peerPort_ = nullptr;
  QGroupBox* serverBox_ = nullptr;
  QLineEdit* serverShare_ = nullptr;
  QToolButton* bitBtn1_ = nullptr;
  QLineEdit* userNick_ = nullptr;
  QLineEdit* userPass_ = nullptr;
  QToolButton* addUser_ = nullptr;
  QToolButton* deleteUser_ = nullptr;
  QListWidget* userList_ = nullptr;
  QPushButton* connectButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  TTlsOptions* tlsOptions_ = nullptr;
};

}  // namespace merovix
