// The connection dialog's controls: how it is laid out, and the sizes that
// follow the desktop's font.
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialogs/ConnectForm.h"

namespace merovix {

namespace {

// The dialog's height for sharing, as it was designed.
constexpr int kShareHeight = 376;

// A field's caption, with its access key; the field takes the caption's text
// as its accessible name through the buddy link.
QLabel* Caption(const QString& text, QWidget* buddy, bool bold = true) {
  auto* label = new QLabel(text);
  if (bold) {
    // Only the weight is set, so the rest still follows the desktop's font.
    QFont font;
    font.setBold(true);
    label->setFont(font);
  }
  if (buddy) label->setBuddy(buddy);
  return label;
}

QLineEdit* Field(const char* objectName, const QString& text = QString()) {
  auto* field = new QLineEdit(text);
  field->setObjectName(QString::fromLatin1(objectName));
  return field;
}

QLineEdit* PasswordField(const char* objectName) {
  QLineEdit* field = Field(objectName);
  field->setEchoMode(QLineEdit::Password);
  return field;
}

QToolButton* PictureButton(const char* objectName, const QString& name, const QIcon& icon) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(objectName));
  button->setIcon(icon);
  button->setAccessibleName(name);
  button->setToolTip(name);
  return button;
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QStyle* style) {
  return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}

QPushButton* PlainButton(const char* objectName, const QString& text) {
  auto* button = new QPushButton(text);
  button->setObjectName(QString::fromLatin1(objectName));
  // Enter in a field is the dialog's to route (see eventFilter), not the
  // focused button's.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace

void TConnectForm::BuildControls() {
  // Identification: who this user is.
  auto* idGroup = new QGroupBox(QStringLiteral("Identification:"));
  idGroup->setObjectName(QStringLiteral("IDGroup"));
  auto* idLabel = new QLabel(QStringLiteral("You need to create a nickname that will be used to identify you."));
  idLabel->setObjectName(QStringLiteral("IDLabel1"));
  idLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  idLabel->setWordWrap(true);
  username_ = Field("Username");
  password_ = PasswordField("Password");
  auto* idFields = new QFormLayout;
  idFields->addRow(Caption(QStringLiteral("&Nickname:"), username_), username_);
  idFields->addRow(Caption(QStringLiteral("&Password:"), password_), password_);
  auto* idLayout = new QVBoxLayout(idGroup);
  idLayout->addWidget(idLabel);
  idLayout->addLayout(idFields);
  idLayout->addStretch();

  // Peer group: share a folder or join a peer.
  auto* peerGroup = new QGroupBox(QStringLiteral("Peer Group:"));
  peerGroup->setObjectName(QStringLiteral("PeerGroup"));
  radioShare_ = new QRadioButton(QStringLiteral("I &share files and other peers connect to me."));
  radioShare_->setObjectName(QStringLiteral("RadioShare"));
  serverPort_ = Field("ServerPort", QStringLiteral("9090"));
  serverPort_->setAccessibleDescription(QStringLiteral("The port other peers connect to"));
  radioPeer_ = new QRadioButton(QStringLiteral("I connect to a p&eer, "));
  radioPeer_->setObjectName(QStringLiteral("RadioPeer"));
  radioPeer_->setChecked(true);
  auto* peerHint = new QLabel(QStringLiteral("or Merovix Server to share files:"));
  // Lined up with the option's text, under the option it continues.
  peerHint->setIndent(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                      style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing));
  // The peer field offers the hosts joined lately; choosing one fills in
  // the host and its port.
  peerHosts_ = new QComboBox;
  peerHosts_->setObjectName(QStringLiteral("PeerHosts"));
  peerHosts_->setEditable(true);
  peerHosts_->setInsertPolicy(QComboBox::NoInsert);
  peerName_ = Field("PeerName");
  peerHosts_->setLineEdit(peerName_);
  peerHosts_->setCompleter(nullptr);  // the list's "host:port" is no host to complete to
  peerName_->setAccessibleName(QStringLiteral("Peer Name or IP:"));
  peerHosts_->setAccessibleName(QStringLiteral("Recent hosts"));
  peerPort_ = Field("PeerPort", QStringLiteral("9090"));
  peerPort_->setAccessibleDescription(QStringLiteral("The port of the peer or server"));
  auto* peerLayout = new QGridLayout(peerGroup);
  peerLayout->addWidget(radioShare_, 0, 0, 1, 2);
  peerLayout->addWidget(Caption(QStringLiteral("Po&rt:"), serverPort_), 0, 2, Qt::AlignRight);
  peerLayout->addWidget(serverPort_, 0, 3);
  peerLayout->addWidget(radioPeer_, 1, 0, 1, 4);
  peerLayout->addWidget(peerHint, 2, 0, 1, 4);
  peerLayout->addWidget(Caption(QStringLiteral("Peer Name or &IP:"), peerName_), 3, 0);
  peerLayout->addWidget(peerHosts_, 3, 1);
  peerLayout->addWidget(Caption(QStringLiteral("P&ort:"), peerPort_), 3, 2, Qt::AlignRight);
  peerLayout->addWidget(peerPort_, 3, 3);
  peerLayout->setColumnStretch(1, 1);
  peerLayout->setRowStretch(4, 1);

  auto* topPanel = new QHBoxLayout;
  topPanel->addWidget(idGroup, 2);
  topPanel->addWidget(peerGroup, 3);

  // Server information: the shared folder and the accounts of this machine.
  serverBox_ = new QGroupBox(QStringLiteral("Server Information:"));
  serverBox_->setObjectName(QStringLiteral("ServerBox"));
  auto* serverHint = new QLabel(QStringLiteral(
      "When you act as the server, you need to decide which folder on your system that you wish to share:"));
  serverHint->setWordWrap(true);
  serverShare_ = Field("ServerShare");
  bitBtn1_ = PictureButton("BitBtn1", QStringLiteral("Browse for folder"),
                           ThemeIcon("folder-open", QStyle::SP_DirOpenIcon, style()));
  auto* shareRow = new QHBoxLayout;
  shareRow->addWidget(Caption(QStringLiteral("Share &Folder:"), serverShare_));
  shareRow->addWidget(serverShare_, 1);
  shareRow->addWidget(bitBtn1_);

  userNick_ = Field("UserNick");
  userPass_ = PasswordField("UserPass");
  auto* userFields = new QFormLayout;
  userFields->addRow(Caption(QStringLiteral("Nic&kname:"), userNick_, false), userNick_);
  userFields->addRow(Caption(QStringLiteral("Pass&word:"), userPass_, false), userPass_);
  addUser_ = PictureButton("AddUser", QStringLiteral("Add user"), ThemeIcon("go-next", QStyle::SP_ArrowRight, style()));
  deleteUser_ = PictureButton("DeleteUser", QStringLiteral("Delete user"),
                              ThemeIcon("process-stop", QStyle::SP_BrowserStop, style()));
  deleteUser_->setEnabled(false);
  auto* userButtons = new QVBoxLayout;
  userButtons->addWidget(addUser_);
  userButtons->addWidget(deleteUser_);
  userButtons->addStretch();
  userList_ = new QListWidget;
  userList_->setObjectName(QStringLiteral("UserList"));
  userList_->setMinimumSize(169, 57);
  // Item views do not take their caption through the buddy link.
  userList_->setAccessibleName(QStringLiteral("Users:"));
  auto* usersRow = new QHBoxLayout;
  usersRow->addLayout(userFields, 1);
  usersRow->addLayout(userButtons);
  usersRow->addWidget(userList_, 1);

  auto* serverLayout = new QVBoxLayout(serverBox_);
  serverLayout->addWidget(serverHint);
  serverLayout->addLayout(shareRow);
  serverLayout->addWidget(Caption(QStringLiteral("&Users:"), userList_));
  serverLayout->addLayout(usersRow, 1);

  // Bottom panel.
  connectButton_ = PlainButton("ConnectButton", QStringLiteral("&Connect/Listen"));
  connectButton_->setDefault(true);
  closeButton_ = PlainButton("Button1", QStringLiteral("Close"));
  auto* bottomPanel = new QHBoxLayout;
  bottomPanel->addStretch();
  bottomPanel->addWidget(connectButton_);
  bottomPanel->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(topPanel);
  layout->addWidget(serverBox_, 1);
  layout->addLayout(bottomPanel);
  for (QLineEdit* field : findChildren<QLineEdit*>()) field->installEventFilter(this);

  setTabOrder(username_, password_);
  SizeControlsToFont();
  UpdateServerBox();

  connect(radioShare_, &QRadioButton::toggled, this, [this] { UpdateServerBox(); });
  connect(peerHosts_, &QComboBox::activated, this, [this](int index) { RecentHostChosen(index); });
  connect(connectButton_, &QPushButton::clicked, this, [this] { ConnectButtonClick(); });
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(bitBtn1_, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
  connect(addUser_, &QToolButton::clicked, this, [this] { AddUserClick(); });
  connect(deleteUser_, &QToolButton::clicked, this, [this] { DeleteUserClick(); });
  // A selected entry can be deleted; the list refills without a selection.
  connect(userList_, &QListWidget::itemSelectionChanged, this,
          [this] { deleteUser_->setEnabled(!userList_->selectedItems().isEmpty()); });
}

// Sizes that follow the font: port fields as wide as a five-digit port,
// name fields wide enough for a nickname, pictures as tall as a line of text.
void TConnectForm::SizeControlsToFont() {
  const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
  for (QLineEdit* field : {serverPort_, peerPort_})
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + frame);
  for (QLineEdit* field : {username_, password_, userNick_, userPass_})
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 12 + frame);
  const int line = fontMetrics().height();
  for (QToolButton* button : {bitBtn1_, addUser_, deleteUser_}) button->setIconSize(QSize(line, line));
}

void TConnectForm::UpdateServerBox() {
  const bool share = radioShare_->isChecked();
  serverBox_->setVisible(share);
  layout()->activate();
  FitWrappedText();
  // Joining needs only the top panel: the dialog shrinks to it rather than
  // leaving the server box's room blank, and grows back for sharing.
  const int fitting = sizeHint().height();
  resize(width(), share ? std::max({height(), fitting, kShareHeight}) : fitting);
}

// A window's layout does not give word-wrapped captions the lines they need
// at the width they get; without this, a large desktop font cuts them off and
// squeezes the fields. Each such caption asks for its height at its width.
void TConnectForm::FitWrappedText() {
  for (QLabel* label : findChildren<QLabel*>()) {
    if (!label->wordWrap() || !label->isVisibleTo(this)) continue;
    const int needed = label->heightForWidth(label->width());
    if (needed > 0 && needed != label->minimumHeight()) label->setMinimumHeight(needed);
  }
}

void TConnectForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FitWrappedText();
}

void TConnectForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Font and style changes can only reach a dialog whose controls exist.
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && serverPort_) {
    SizeControlsToFont();
    FitWrappedText();
  }
}

}  // namespace merovix
