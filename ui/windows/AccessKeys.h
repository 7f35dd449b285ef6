#pragma once
// Access keys (the underlined letter of Alt+letter) for a menu's items, so
// that every item of a menu has its own: an item whose text names one keeps
// it, the others take the first free letter, a word's first letter before
// the rest.
#include <QList>
#include <QString>

class QAction;
class QMenu;

namespace merovix {

// The access key of a text ("Copy &Join Link": 'j'), or a null character.
QChar AccessKeyOf(const QString& text);
// Gives each action of one menu (or of the menu bar) that has none a key no
// other of them has; separators and empty texts are left alone.
void AssignAccessKeys(const QList<QAction*>& actions);
// The same for a menu and each of its submenus' own items, but for the
// submenus named in skip (lists of fixed captions, such as highlighters).
void AssignMenuAccessKeys(QMenu& menu, const QList<const QMenu*>& skip = {});

}  // namespace merovix
