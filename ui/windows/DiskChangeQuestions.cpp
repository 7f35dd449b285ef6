/*
 * Three modal questions about a file changed on disk, all built alike. A QMessageBox with standard
 * buttons is relabelled through Name, given object and accessible names, and its exec result is
 * mapped to an enum or a bool. Each makes Cancel both the default and the escape button, so Enter
 * or Escape alone loses neither copy.
 */
#include "ui/windows/DiskChangeQuestions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace merovix {

namespace {

// Standard buttons carry the answers (so that closing the box by its code
// works as a click does), each with its own words.
void Name(QMessageBox& box, QMessageBox::StandardButton which, const QString& text) {
  // Only buttons that were added to the box are named here.
  QAbstractButton* button = box.button(which);
  button->setText(text);
  // The "&" of the access key is removed from the accessible name.
  button->setAccessibleName(QString(text).remove(QLatin1Char('&')));
}

}  // namespace

TDiskChangeChoice AskAboutDiskChange(QWidget* parent, const QString& message) {
  // The server's message comes first, followed by the question.
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                  message + QStringLiteral(
                                "\n\nOverwrite it with the shared copy, or reload it from disk (the shared copy's "
                                "changes not yet committed are lost)?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setObjectName(QStringLiteral("ChangedOnDiskBox"));
  box.setAccessibleName(QStringLiteral("File changed on disk"));
  Name(box, QMessageBox::Yes, QStringLiteral("&Overwrite"));
  Name(box, QMessageBox::No, QStringLiteral("&Reload"));
  Name(box, QMessageBox::Cancel, QStringLiteral("Cancel"));
  // Enter chooses Cancel: overwriting and reloading each lose someone's changes.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  // Yes maps to Overwrite, No to Reload, and every other result, including Escape, to Cancel.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TDiskChangeChoice::Overwrite;
    case QMessageBox::No:
      return TDiskChangeChoice::Reload;
    default:
      return TDiskChangeChoice::Cancel;
  }
}

// The second step before an overwrite: only Overwrite returns true.
bool ConfirmDiskOverwrite(QWidget* parent, const QString& fileName) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                  QStringLiteral("Overwrite %1 on disk with the shared copy? The changes made on disk will be lost.")
                      .arg(fileName),
                  QMessageBox::Yes | QMessageBox::Cancel, parent);
  box.setObjectName(QStringLiteral("ConfirmOverwriteBox"));
  box.setAccessibleName(QStringLiteral("Confirm overwrite"));
  Name(box, QMessageBox::Yes, QStringLiteral("&Overwrite"));
  Name(box, QMessageBox::Cancel, QStringLiteral("Cancel"));
  // Here too Enter cancels rather than losing the disk's changes.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Yes;
}

// Used when stopping: Yes overwrites the disk, No keeps the disk's version, and anything else
// cancels.
TStopDiskChoice AskAboutDiskChangeAtStop(QWidget* parent, const QString& fileName) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                  QStringLiteral("%1 changed on disk since it was opened. Overwrite it with the shared copy (the "
                                 "changes made on disk are lost), or keep the version on disk (the shared copy's "
                                 "changes are lost)?")
                      .arg(fileName),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setObjectName(QStringLiteral("ChangedOnDiskAtStopBox"));
  box.setAccessibleName(QStringLiteral("File changed on disk"));
  Name(box, QMessageBox::Yes, QStringLiteral("&Overwrite"));
  // Its access key is 'k'.
  Name(box, QMessageBox::No, QStringLiteral("&Keep the disk's version"));
  Name(box, QMessageBox::Cancel, QStringLiteral("Cancel"));
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  // Overwrite and KeepDisk each give up one of the two copies.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TStopDiskChoice::Overwrite;
    case QMessageBox::No:
      return TStopDiskChoice::KeepDisk;
    default:
      return TStopDiskChoice::Cancel;
  }
}

}  // namespace merovix
