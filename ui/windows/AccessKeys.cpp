/*
 * Reads and assigns menu access keys written as "&" before a character. AssignAccessKeys first
 * reserves every key the actions already name, then gives each action without one the first free
 * position from FreeKeyPosition by inserting "&". AssignMenuAccessKeys repeats this for each
 * submenu on its own, so keys need only be distinct within one menu.
 */
#include "ui/windows/AccessKeys.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace merovix {

QChar AccessKeyOf(const QString& text) {
  // Stopping before the last character means a trailing lone "&" names no key.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    // In "Save && &Quit", the "&&" is skipped and 'q' is returned.
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;  // "&&" is a literal ampersand
      continue;
    }
    // Lowercased so that 'J' and 'j' count as one key.
    return text[i + 1].toLower();
  }
  return QChar();
}

namespace {

// Where the key goes: the first free word start, else the first free letter
// or digit; -1 when every one is taken.
qsizetype FreeKeyPosition(const QString& text, const QSet<QChar>& taken) {
  // Pass 0 accepts only word starts and pass 1 any letter or digit. For "Copy Link" with 'c' and
  // 'l' taken, pass 0 finds nothing and pass 1 returns 1 ('o').
  for (int pass = 0; pass < 2; ++pass) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      if (!c.isLetterOrNumber() || taken.contains(c.toLower())) continue;
      const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
      if (pass == 1 || wordStart) return i;
    }
  }
  return -1;
}

}  // namespace

void AssignAccessKeys(const QList<QAction*>& actions) {
  QSet<QChar> taken;
  for (const QAction* action : actions)
    if (const QChar key = AccessKeyOf(action->text()); !key.isNull()) taken.insert(key);
  for (QAction* action : actions) {
    const QString text = action->text();
    if (action->isSeparator() || text.isEmpty() || !AccessKeyOf(text).isNull()) continue;
    const qsizetype at = FreeKeyPosition(text, taken);
    if (at < 0) continue;
    // Marked as taken so later actions in this list cannot get the same key.
    taken.insert(text[at].toLower());
    action->setText(QString(text).insert(at, QLatin1Char('&')));
  }
}

void AssignMenuAccessKeys(QMenu& menu, const QList<const QMenu*>& skip) {
  if (skip.contains(&menu)) return;
  AssignAccessKeys(menu.actions());
  for (QAction* action : menu.actions())
    if (QMenu* submenu = action->menu()) AssignMenuAccessKeys(*submenu, skip);
}

}  // namespace merovix
