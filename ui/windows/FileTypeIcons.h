#pragma once
// The desktop's small icon for a file's type, found by its name alone (the
// file need not exist on this machine): the MIME type the name's extension
// suggests, that type's icon from the icon theme, else the icon of its
// generic kind ("text-x-generic"), else a plain file picture.
#include <QIcon>
#include <QString>

namespace merovix {

QIcon FileTypeIcon(const QString& fileName);

// A desktop without a platform theme (a bare X server, a minimal session)
// names no icon theme or only "hicolor", which holds hardly any file icons:
// the installed Adwaita theme, when there is one, then stands in for it.
void UseDesktopIconTheme();

}  // namespace merovix
