#pragma once
// The desktop program's command line:
//
//   merovix [merovix://USER@HOST:PORT]     start; with a link, ready to join
//   merovix --share FOLDER [--port N]      start, ready to share FOLDER
//   merovix --help | --version             print and exit
//
// The parser only reads; the main window acts on what it gives (fills and
// opens the connection dialog). Give it the arguments after the program's
// name as QApplication leaves them (QCoreApplication::arguments() without
// the first, in UTF-8): Qt's own options ("-platform", "-style") are taken
// out by then and would be refused here.
#include <string>
#include <vector>

#include "ui/desktop/JoinLink.h"

namespace merovix {

enum TStartAction {
  saStart,    // no arguments: the idle main window
  saJoin,     // a join link: Link
  saShare,    // --share: ShareFolder and SharePort
  saHelp,     // print CommandLineUsage() to standard output, exit 0
  saVersion,  // print VersionText() to standard output, exit 0
  saError,    // print Error to standard error, exit 2
};

struct TCommandLine {
  TStartAction Action = saStart;
  TJoinLink Link;
  // The folder to share, made absolute against the current folder (so that
  // "merovix --share ." shares the folder by its own name); whether it exists
  // is the connection dialog's check.
  std::string ShareFolder;
  int SharePort = kDefaultPort;
  // One line without a line break, beginning "merovix: ".
  std::string Error;
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// What --help prints, ending in a line break.
std::string CommandLineUsage();
// What --version prints: "merovix VERSION" and a line break.
std::string VersionText();

}  // namespace merovix
