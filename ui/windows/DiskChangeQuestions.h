#pragma once
// The questions about a file that changed on disk since the server read it:
// what a peer does after its commit was refused (overwrite the disk's
// version, reload it, or leave it), the confirmation before an overwrite, and
// the sharer's choice when committing at stop finds the file changed. Each is
// a modal box titled with the application's name, its buttons named for
// assistive tools.
#include <QString>

class QWidget;

namespace merovix {

enum class TDiskChangeChoice { Overwrite, Reload, Cancel };

// message: the server's ("main.cpp changed on disk since it was opened.").
TDiskChangeChoice AskAboutDiskChange(QWidget* parent, const QString& message);
// True when the user agrees to lose the changes made on disk to fileName.
bool ConfirmDiskOverwrite(QWidget* parent, const QString& fileName);

enum class TStopDiskChoice { Overwrite, KeepDisk, Cancel };

// While sharing stops: the shared copy of fileName could not be committed
// because the file changed on disk.
TStopDiskChoice AskAboutDiskChangeAtStop(QWidget* parent, const QString& fileName);

}  // namespace merovix
