#pragma once
// The question before something would throw away work: typing in held
// lines not yet published, or changes not yet committed. Commit first,
// discard them, or cancel what was asked for.
#include <QString>
#include <QStringList>

class QWidget;

namespace merovix {

enum class TDiscardChoice { Commit, Discard, Cancel };

// "main.cpp", "main.cpp and util.h", "a.cpp, b.cpp and c.cpp".
QString NameList(const QStringList& names);

// text: the whole question ("Commit the changes to main.cpp before
// disconnecting?"). The box's buttons carry the standard roles Yes (Commit),
// No (Discard) and Cancel, Commit being the default.
TDiscardChoice AskCommitBeforeDiscard(QWidget* parent, const QString& text);

}  // namespace merovix
