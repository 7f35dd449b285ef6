// merovix: the desktop program. One window shares a folder or joins a peer.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/DataFolder.h"
#include "protocol/QtLog.h"
#include "protocol/QtText.h"
#include "ui/desktop/CommandLine.h"
#include "ui/desktop/DesktopIdentity.h"
#include "ui/desktop/DocFiles.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/windows/FileTypeIcons.h"
#include "ui/windows/MainWindow.h"

namespace {

// MEROVIX_HOME_PAGE (set at build time): a web address, or a file name
// beside the program.
QUrl HomePage() {
  const QString page = QStringLiteral(MEROVIX_HOME_PAGE);
  const QUrl url(page, QUrl::StrictMode);
  if (url.isValid() && url.scheme().size() > 1) return url;  // not a drive letter
  return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(page));
}

// What --help, --version and a bad argument print, and the exit code; -1
// when the program goes on.
int Answered(const merovix::TCommandLine& line) {
  switch (line.Action) {
    case merovix::saHelp:
      std::fputs(merovix::CommandLineUsage().c_str(), stdout);
      return 0;
    case merovix::saVersion:
      std::fputs(merovix::VersionText().c_str(), stdout);
      return 0;
    case merovix::saError:
      std::fprintf(stderr, "%s\n", line.Error.c_str());
      return 2;
    default:
      return -1;
  }
}

// Whether an argument may be one of Qt's own options ("-platform", "-style"),
// which only QApplication takes out.
bool MayBeQtOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h"; }

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and a bad command line are answered before anything
  // needs a display, so that they work in any terminal.
  std::vector<std::string> raw(argv + (argc > 0 ? 1 : 0), argv + argc);
  const merovix::TCommandLine early = merovix::ParseCommandLine(raw);
  bool qtOptions = false;
  for (const std::string& arg : raw) qtOptions = qtOptions || MayBeQtOption(arg);
  if (early.Action == merovix::saHelp || early.Action == merovix::saVersion ||
      (early.Action == merovix::saError && !qtOptions))
    return Answered(early);

  merovix::UseMerovixApplicationName();
  QApplication app(argc, argv);
  // Boxes take their title from the application name. A display name is not
  // set: Qt would append it to every window's caption ("... — Merovix").
  merovix::UseDesktopIconTheme();
  merovix::ApplyDesktopIdentity();  // its icon comes from the theme
  merovix::UseTimestampedMessages();

  std::vector<std::string> args;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
  const merovix::TCommandLine line = merovix::ParseCommandLine(args);
  if (const int code = Answered(line); code >= 0) return code;

  std::unique_ptr<merovix::TMerovixMain> window;
  try {
    window = std::make_unique<merovix::TMerovixMain>(merovix::ResolveDataFolder());
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                          QStringLiteral("Merovix cannot start: ") + merovix::FromBytes(error.what()));
    return 1;
  }
  window->HomePage = HomePage();
  window->show();
  if (line.Action == merovix::saJoin || line.Action == merovix::saShare) {
    if (line.Action == merovix::saJoin)
      window->ConnectForm().PrefillJoin(line.Link);
    else
      window->ConnectForm().PrefillShare(line.ShareFolder, line.SharePort);
    window->ConnectSoon();
  }
  return QApplication::exec();
}
