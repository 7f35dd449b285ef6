#include "ui/dialogs/ChatForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "protocol/MerovixClient.h"
#include "ui/desktop/UiLog.h"
#include "ui/dialogs/PlainMessage.h"
#include "ui/text/LocaleDateTime.h"
#include "ui/text/RtfWriter.h"
#include "ui/text/TextBytes.h"

namespace merovix {

namespace {

// Keys that type a character, as far as the typing notice goes: anything
// that produces text (control characters such as Backspace's included),
// but not Tab, which moves on to the next control, nor Delete.
bool TypesACharacter(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab || key.key() == Qt::Key_Delete ||
      key.key() == Qt::Key_Escape)
    return false;
  // Menu keys (Alt+F) and shortcuts (Ctrl+S) type nothing, whatever text
  // the platform puts in the event.
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  return key.key() == Qt::Key_Backspace || !key.text().isEmpty();
}

bool IsEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

}  // namespace

TChatForm::TChatForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("ChatForm"));
  setWindowTitle(QStringLiteral("Merovix chat"));
  setWindowFlag(Qt::Window);
  setWindowFlag(Qt::WindowStaysOnTopHint);

  auto* group = new QGroupBox(QStringLiteral("Chat:"));
  group->setObjectName(QStringLiteral("GroupBox5"));
  script_ = new QTextEdit;
  script_->setObjectName(QStringLiteral("Script"));
  script_->setAccessibleName(QStringLiteral("Chat transcript"));
  script_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The transcript's own colours (blue headers, black text) must stay
  // readable under a dark desktop theme.
  QPalette paper = script_->palette();
  paper.setColor(QPalette::Base, Qt::white);
  paper.setColor(QPalette::Text, Qt::black);
  script_->setPalette(paper);

  chatEdit_ = new QLineEdit;
  chatEdit_->setObjectName(QStringLiteral("ChatEdit"));
  chatEdit_->setAccessibleName(QStringLiteral("Message"));
  chatEdit_->installEventFilter(this);
  button1_ = new QPushButton(QStringLiteral("Say"));
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setAutoDefault(false);
  button1_->setMinimumWidth(50);

  auto* inputRow = new QHBoxLayout;  // the panel at the bottom of the group box
  inputRow->setContentsMargins(0, 0, 0, 0);
  inputRow->addWidget(chatEdit_, 1);
  inputRow->addWidget(button1_);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(script_, 1);
  groupLayout->addLayout(inputRow);
  auto* central = new QWidget;  // the group box fills the window, inside its margins
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->addWidget(group);
  setCentralWidget(central);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  saveAs1_ = file->addAction(QStringLiteral("Save &As..."));
  saveAs1_->setObjectName(QStringLiteral("SaveAs1"));
  saveAs1_->setShortcut(QKeySequence::SaveAs);
  save1_ = file->addAction(QStringLiteral("&Save"));
  save1_->setObjectName(QStringLiteral("Save1"));
  save1_->setShortcut(QKeySequence::Save);

  connect(button1_, &QPushButton::clicked, this, [this] { SendChat(); });
  connect(chatEdit_, &QLineEdit::textChanged, this, [this](const QString& text) { ChatEditChange(text); });
  connect(saveAs1_, &QAction::triggered, this, [this] { SaveAs1Click(); });
  connect(save1_, &QAction::triggered, this, [this] { Save1Click(); });

  resize(505, 150);
  // The window opens ready for a message: the transcript takes typing too,
  // and would otherwise take it first.
  chatEdit_->setFocus();
}

TChatForm::~TChatForm() = default;

void TChatForm::AddMessage(const TGUID& /*group*/, const std::string& sender, const std::string& text) {
  QTextCursor cursor(script_->document());
  cursor.movePosition(QTextCursor::End);

  QTextCharFormat header;
  header.setForeground(QColor(0, 0, 255));
  header.setFontWeight(QFont::Bold);
  const QString stamp = ShortDateLongTime(QDateTime::currentDateTime(), QLocale());
  cursor.insertText(FromBytes(sender) + QStringLiteral(" [") + stamp + QStringLiteral("]:"), header);

  QTextCharFormat body;
  body.setForeground(QColor(0, 0, 0));
  body.setFontWeight(QFont::Normal);
  cursor.insertText(QStringLiteral("\n\t") + LineFeedText(text) + QStringLiteral("\n"), body);

  script_->setTextCursor(cursor);
  script_->ensureCursorVisible();
}

void TChatForm::SendChat() {
  // A message of nothing but spaces says nothing: it is not sent, and the
  // box keeps it.
  if (client_ && client_->Connected() && !chatEdit_->text().trimmed().isEmpty()) {
    client_->SendChatMessage(client_->LoginName, ToBytes(chatEdit_->text()));
    chatEdit_->clear();
  }
  chatEdit_->setFocus();
}

void TChatForm::ChatEditChange(const QString& text) {
  if (text.isEmpty()) SendStopped();
}

void TChatForm::SendStopped() {
  typing_ = false;
  if (client_) client_->SendChatStopped(client_->LoginName);
}

void TChatForm::NoteKeyIntoEmptyBox() {
  if (!client_ || (!chatEdit_->text().isEmpty() && typing_)) return;
  client_->SendChatTyping(client_->LoginName);
  typing_ = true;
  // A key that leaves the box empty (Backspace) must not leave the partner
  // reading "... is typing a message.": once the key is handled, an empty
  // box says it stopped.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (typing_ && chatEdit_->text().isEmpty()) SendStopped();
      },
      Qt::QueuedConnection);
}

bool TChatForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chatEdit_) {
    if (event->type() == QEvent::KeyPress) {
      const auto& key = *static_cast<QKeyEvent*>(event);
      if (IsEnter(key)) {
        SendChat();
        return true;
      }
      // Checked before the key takes effect.
      if (TypesACharacter(key)) NoteKeyIntoEmptyBox();
    } else if (event->type() == QEvent::FocusOut) {
      // The user turned to something else: nothing is being typed now.
      if (typing_) SendStopped();
    } else if (event->type() == QEvent::InputMethod) {
      // Text composed through an input method arrives without a key press.
      if (!static_cast<QInputMethodEvent*>(event)->commitString().isEmpty()) NoteKeyIntoEmptyBox();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QString TChatForm::RunSaveDialog() {
  QFileDialog dialog(this, QStringLiteral("Save As"));
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("rtf"));
  dialog.setNameFilters({QStringLiteral("RichText Files (*.rtf)"), QStringLiteral("All Files (*)")});
  if (!saveFileName_.isEmpty()) dialog.selectFile(saveFileName_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

void TChatForm::SaveAs1Click() {
  const QString path = RunSaveDialog();
  if (!path.isEmpty() && SaveTranscript(path)) saveFileName_ = path;
}

void TChatForm::Save1Click() {
  if (saveFileName_.isEmpty())
    SaveAs1Click();
  else
    SaveTranscript(saveFileName_);
}

bool TChatForm::SaveTranscript(const QString& path) {
  const std::string rtf = DocumentToRtf(*script_->document());
  QSaveFile file(path);
  const bool saved = file.open(QIODevice::WriteOnly) &&
                     file.write(rtf.data(), static_cast<qint64>(rtf.size())) == static_cast<qint64>(rtf.size()) &&
                     file.commit();
  if (!saved) {
    const QString message = QStringLiteral("The chat could not be saved to ") + QDir::toNativeSeparators(path) +
                            QStringLiteral(": ") + file.errorString() + QStringLiteral(".");
    qCWarning(UiLogCategory()).noquote() << message;
    ShowPlainMessage(this, message);
  }
  return saved;
}

}  // namespace merovix
