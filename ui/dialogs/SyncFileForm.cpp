/*
 * Builds a small non-modal notice: a wrapped message above a two-row grid that names a user and a
 * document. ShowSync and ShowChangedOnDisk fill the same three labels, and each sets the message
 * before the names, so one window serves both notices. The window does not take activation when
 * shown, and HideSync only hides it so it can be shown again.
 */
#include "ui/dialogs/SyncFileForm.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "ui/text/TextBytes.h"

namespace merovix {

namespace {

QString SyncText() {
  return QStringLiteral("A user has connected to the currently open file, and is refreshing its contents. "
                        "Please wait while they get the most current version.");
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TSyncFileForm::TSyncFileForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Sync'ing Files"));
  setAccessibleName(windowTitle());
  setModal(false);
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(382, 110);

  StaticText1 = new QLabel(SyncText(), this);
  StaticText1->setObjectName(QStringLiteral("StaticText1"));
  StaticText1->setWordWrap(true);

  auto* userCaption = BoldLabel(QStringLiteral("User:"), this);
  auto* documentCaption = BoldLabel(QStringLiteral("Document:"), this);
  lblUser = new QLabel(this);
  lblUser->setObjectName(QStringLiteral("lblUser"));
  // Plain text, so a user or document name that contains markup is shown as typed rather than
  // rendered.
  lblUser->setTextFormat(Qt::PlainText);
  lblDocument = new QLabel(this);
  lblDocument->setObjectName(QStringLiteral("lblDocument"));
  lblDocument->setTextFormat(Qt::PlainText);

  auto* names = new QGridLayout;
  names->setHorizontalSpacing(12);
  names->addWidget(userCaption, 0, 0);
  names->addWidget(lblUser, 0, 1);
  names->addWidget(documentCaption, 1, 0);
  names->addWidget(lblDocument, 1, 1);
  names->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(StaticText1);
  layout->addLayout(names);
  layout->addStretch();
}

void TSyncFileForm::ShowSync(const std::string& userName, const std::string& documentName) {
  // The message is set again because ShowChangedOnDisk may have replaced it on this same window.
  StaticText1->setText(SyncText());
  lblUser->setText(FromBytes(userName));
  lblDocument->setText(FromBytes(documentName));
  show();
  // Brings the notice to the front if it was already open behind other windows.
  raise();
}

void TSyncFileForm::ShowChangedOnDisk(const std::string& userName, const std::string& documentName) {
  StaticText1->setText(
      QStringLiteral("The file changed on disk since it was opened, so this user's commit was not written. "
                     "They are asked whether to overwrite the file or to reload it."));
  lblUser->setText(FromBytes(userName));
  lblDocument->setText(FromBytes(documentName));
  show();
  raise();
}

void TSyncFileForm::HideSync() { hide(); }

}  // namespace merovix
