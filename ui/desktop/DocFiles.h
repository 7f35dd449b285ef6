#pragma once
// Finding the files shipped beside the program's documentation: the help
// file "MXHelp.html" and the README. In the build tree and in an unpacked
// copy they lie beside the program; an installed program finds them in the
// documentation folder of its prefix (bin/merovix -> share/doc/merovix/).
#include <QString>

namespace merovix {

inline constexpr char kHelpFileName[] = "MXHelp.html";

// The full path of FileName beside the program (ProgramFolder, by default
// the running program's folder), else in the installed documentation folder
// found relative to ProgramFolder; empty when neither holds the file.
QString FindDocFile(const QString& FileName, const QString& ProgramFolder = QString());

// FindDocFile("MXHelp.html").
QString FindHelpFile(const QString& ProgramFolder = QString());

}  // namespace merovix
