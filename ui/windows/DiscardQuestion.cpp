/*
 * Helpers for the question asked before work would be discarded.
 */
#include "ui/windows/DiscardQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace merovix {

// An empty list gives an empty text and one name gives itself. For ["a", "b", "c"], "a, b" is
// joined with " and c".
QString NameList(const QStringList& names) {
  if (names.size() <= 1) return names.value(0);
  return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         names.last();
}

TDiscardChoice AskCommitBeforeDiscard(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setObjectName(QStringLiteral("CommitBeforeDiscardBox"));
  box.setAccessibleName(QStringLiteral("Changes not committed"));
  const auto name = [&](QMessageBox::StandardButton which, const QString& caption) {
    QAbstractButton* button = box.button(which);
    button->setText(caption);
    // Assistive tools read "Commit", not "&Commit".
    button->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
  };
  name(QMessageBox::Yes, QStringLiteral("&Commit"));
  name(QMessageBox::No, QStringLiteral("&Discard"));
  name(QMessageBox::Cancel, QStringLiteral("Cancel"));
  box.setDefaultButton(QMessageBox::Yes);
  // Escape returns Cancel. The switch's default maps every other way of closing to Cancel as well.
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TDiscardChoice::Commit;
    case QMessageBox::No:
      return TDiscardChoice::Discard;
    default:
      return TDiscardChoice::Cancel;
  }
}

}  // namespace merovix
