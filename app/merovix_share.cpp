// merovix-share: shares a folder with peers from a machine without a display,
// and manages the accounts of its data folder.
#include <QCoreApplication>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/DataFolder.h"
#include "core/Log.h"
#include "core/Text.h"
#include "protocol/MerovixServer.h"
#include "protocol/QtLog.h"
#include "protocol/QtTransport.h"
#include "protocol/TlsIdentity.h"
#include "protocol/ShareShutdown.h"
#include "store/FolderPath.h"
#include "store/GroupUsers.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"

namespace {

using namespace merovix;

// Printed for --help and appended to the missing-folder error. The defaults it states (9090, 2,
// 30, 120, 64M) are the initialisers of TOptions, so change both together.
constexpr const char* kUsage =
    "Usage:\n"
    "  merovix-share [--port N] [--data-dir DIR] [--max-connections N] [--login-timeout SECONDS]\n"
    "                [--lock-grace SECONDS] [--max-document-size BYTES] [--max-live-size BYTES]\n"
    "                [--tls|--require-tls]\n"
    "                [--quiet|--verbose] FOLDER\n"
    "      Shares FOLDER with the peers whose accounts are kept in DIR.\n"
    "      --port N             port to listen on (default 9090; 0 picks a free one)\n"
    "      --max-connections N  connections served at once (default 2; negative: no limit)\n"
    "      --login-timeout SECONDS\n"
    "                           a connection not logged in this long after it was\n"
    "                           accepted is closed (default 30; 0: never)\n"
    "      --lock-grace SECONDS the lines a user holds stay theirs this long after\n"
    "                           their last connection closed, so that their program\n"
    "                           finds them on reconnecting; then they are released\n"
    "                           with their last published text (default 120; 0: at\n"
    "                           once)\n"
    "      --max-document-size BYTES\n"
    "                           largest document served, with an optional K, M or G\n"
    "                           (default 64M): larger files are not opened, and no\n"
    "                           change may make a document's text and notes larger\n"
    "                           nor give it more than one line per 16 bytes of it\n"
    "      --max-live-size BYTES\n"
    "                           what the open documents may take together, each\n"
    "                           its size and 128 bytes per line, with an optional\n"
    "                           K, M or G (default: a quarter of the memory, at\n"
    "                           least 256M): no document is opened and no change\n"
    "                           is taken past it\n"
    "      --data-dir DIR       account folder (default: \"data\" beside the program, or\n"
    "                           ~/.local/share/Merovix/data when that cannot be written)\n"
    "      --tls                also accept encrypted (TLS) peers on the same port;\n"
    "                           the certificate is made in DIR on first use and kept,\n"
    "                           and its fingerprint and a join link are printed\n"
    "      --require-tls        accept encrypted peers only (implies --tls)\n"
    "      --quiet              log only errors\n"
    "      --verbose            also log every line received and sent (abridged)\n"
    "      Serves until interrupted (SIGINT or SIGTERM), then tells the peers\n"
    "      the share is shutting down and closes every connection. What it does\n"
    "      is logged to standard error with a timestamp (QT_LOGGING_RULES, for\n"
    "      the category merovix.server, overrides --quiet and --verbose).\n"
    "  merovix-share [--data-dir DIR] --add-user NAME\n"
    "      Adds a user to the default group; the password is the first line of\n"
    "      standard input.\n"
    "  merovix-share [--data-dir DIR] --delete-user NAME\n"
    "  merovix-share [--data-dir DIR] --list-users\n"
    "  merovix-share --help\n";

// Filled by ParseArguments, starting from the defaults kUsage states. An empty dataDir means Run
// resolves it with ResolveDataFolder. folder is set only for serving, and userName only for
// --add-user and --delete-user.
struct TOptions {
  int port = 9090;
  int maxConnections = 2;
  int loginTimeoutSeconds = 30;
  int lockGraceSeconds = 120;
  size_t maxDocumentSize = 64u * 1024 * 1024;
  size_t maxLiveSize = TMerovixServer::DefaultMaxLiveSize();
  // Normal unless --quiet or --verbose is given; repeating the same one is accepted, but giving
  // both fails.
  enum { Normal, Quiet, Verbose } logging = Normal;
  // Off, then Accept after --tls, or Require after --require-tls.
  TTlsServerMode tls = TTlsServerMode::Off;
  std::string dataDir;
  std::string folder;
  // Serve unless an account command or --help was given; setMode lets only one account command
  // through.
  enum { Serve, AddUser, DeleteUser, ListUsers, Help } mode = Serve;
  std::string userName;
};

// Thrown for anything the user must fix; the text is printed as it is.
struct TUsageError {
  std::string message;
  // The exit status main returns: 2 for a malformed command line, 1 (Fail's default) for
  // everything else.
  int code;
};

// Unwinds to main, which prints the message to standard error and returns the code; being
// noreturn, it needs no else branch after a check.
[[noreturn]] void Fail(const std::string& message, int code = 1) { throw TUsageError{message, code}; }

// Accepts only text that is entirely a decimal int. A leading minus is taken, so --max-connections
// -1 parses. "+5", " 5", "5x" and values beyond int are refused.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// "1048576", "512K", "64M", "1G" (powers of 1024); nullopt for anything
// else, zero and sizes that do not fit.
std::optional<size_t> ParseSize(const std::string& text) {
  // An empty text would leave no last character to inspect.
  if (text.empty()) return std::nullopt;
  size_t unit = 1;
  std::string digits = text;
  switch (digits.back()) {
    case 'K':
    case 'k':
      unit = size_t{1} << 10;
      break;
    case 'M':
    case 'm':
      unit = size_t{1} << 20;
      break;
    case 'G':
    case 'g':
      unit = size_t{1} << 30;
      break;
    default:
      break;
  }
  // The suffix is dropped only when recognised. In "12X" the X stays, from_chars stops before it,
  // and ptr != end refuses the text; "M" alone leaves no digits and is refused too.
  if (unit != 1) digits.pop_back();
  size_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end || digits.empty() || value == 0) return std::nullopt;
  // Tested by division so the check itself cannot wrap. With "64M", 64 is far below max/2^20, and
  // the result is 67108864.
  if (value > std::numeric_limits<size_t>::max() / unit) return std::nullopt;
  return value * unit;
}

// Options are taken in any order, and a later value overwrites an earlier one. --help returns at
// once, ignoring what follows, though an error in an earlier argument has already been thrown.
// Consistency between mode and folder is checked only after the loop.
TOptions ParseArguments(int argc, char** argv) {
  TOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool modeSet = false;
  // A second account command fails, even a repeat of the same one.
  auto setMode = [&](decltype(options.mode) mode) {
    if (modeSet) Fail("merovix-share: give only one of --add-user, --delete-user and --list-users.", 2);
    modeSet = true;
    options.mode = mode;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances i past the value so the loop does not read it as an option. It takes the next
    // argument whatever it is, so "--data-dir --port" makes "--port" the folder.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Fail("merovix-share: " + arg + " needs a value.", 2);
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.mode = TOptions::Help;
      return options;
    } else if (arg == "--port") {
      const std::string& text = value();
      std::optional<int> port = ParseInt(text);
      // Port 0 passes here; the server then picks a free port, and Serve prints the one it got.
      if (!port || *port < 0 || *port > 65535)
        Fail("merovix-share: the port \"" + text + "\" is not a number from 0 to 65535.", 2);
      options.port = *port;
    } else if (arg == "--max-connections") {
      const std::string& text = value();
      std::optional<int> max = ParseInt(text);
      // No range check: a negative number means no limit, as kUsage says.
      if (!max) Fail("merovix-share: the maximum number of connections \"" + text + "\" is not a number.", 2);
      options.maxConnections = *max;
    } else if (arg == "--login-timeout") {
      const std::string& text = value();
      std::optional<int> seconds = ParseInt(text);
      // The 86400 ceiling also keeps the later multiplication by 1000 (86,400,000 at most) within
      // int.
      if (!seconds || *seconds < 0 || *seconds > 24 * 3600)
        Fail("merovix-share: the login timeout \"" + text + "\" is not a number of seconds from 0 to 86400.", 2);
      options.loginTimeoutSeconds = *seconds;
    } else if (arg == "--lock-grace") {
      const std::string& text = value();
      std::optional<int> seconds = ParseInt(text);
      if (!seconds || *seconds < 0 || *seconds > 24 * 3600)
        Fail("merovix-share: the lock grace \"" + text + "\" is not a number of seconds from 0 to 86400.", 2);
      options.lockGraceSeconds = *seconds;
    } else if (arg == "--max-document-size") {
      const std::string& text = value();
      std::optional<size_t> size = ParseSize(text);
      if (!size)
        Fail("merovix-share: the document size \"" + text +
                 "\" is not a number of bytes above 0, with an optional K, M or G.",
             2);
      options.maxDocumentSize = *size;
    } else if (arg == "--max-live-size") {
      const std::string& text = value();
      std::optional<size_t> size = ParseSize(text);
      if (!size)
        Fail("merovix-share: the size of the open documents \"" + text +
                 "\" is not a number of bytes above 0, with an optional K, M or G.",
             2);
      options.maxLiveSize = *size;
    } else if (arg == "--tls") {
      // Only raises Off, so "--require-tls --tls" stays at Require.
      if (options.tls == TTlsServerMode::Off) options.tls = TTlsServerMode::Accept;
    } else if (arg == "--require-tls") {
      options.tls = TTlsServerMode::Require;
    } else if (arg == "--quiet" || arg == "--verbose") {
      const auto wanted = arg == "--quiet" ? TOptions::Quiet : TOptions::Verbose;
      if (options.logging != TOptions::Normal && options.logging != wanted)
        Fail("merovix-share: give only one of --quiet and --verbose.", 2);
      options.logging = wanted;
    } else if (arg == "--data-dir") {
      options.dataDir = value();
      // An empty value is refused rather than falling back to the default folder.
      if (options.dataDir.empty()) Fail("merovix-share: --data-dir needs a folder.", 2);
    } else if (arg == "--add-user") {
      setMode(TOptions::AddUser);
      options.userName = value();
    } else if (arg == "--delete-user") {
      setMode(TOptions::DeleteUser);
      options.userName = value();
    } else if (arg == "--list-users") {
      setMode(TOptions::ListUsers);
    } else if (arg.size() > 1 && arg[0] == '-') {
      Fail("merovix-share: unknown option " + arg + " (see --help).", 2);
    } else {
      // Only one folder may be shared; a second positional argument fails.
      if (!options.folder.empty()) Fail("merovix-share: give one folder to share.", 2);
      options.folder = arg;
    }
  }
  // Serving needs a folder, and the account commands refuse one.
  if (options.mode == TOptions::Serve && options.folder.empty())
    Fail(std::string("merovix-share: no folder to share given.\n") + kUsage, 2);
  if (options.mode != TOptions::Serve && !options.folder.empty())
    Fail("merovix-share: account commands take no folder.", 2);
  return options;
}

// The password is read before the name is checked, so standard input is consumed even when the
// name is refused. A name counts as taken if either the group list or the account store knows it.
// A null GUID from AddGroupUser means the store refused the name; all failures exit with 1.
int AddUser(TMAuthPhysical& accounts, const std::string& name) {
  std::string password;
  if (!std::getline(std::cin, password)) Fail("merovix-share: no password on standard input.");
  // Strips a CR left by CRLF input, so a password piped from such a file does not end in CR.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (Trim(password).empty()) Fail("merovix-share: A valid password is required.");
  if (const std::string refusal = NicknameRefusal(name); !refusal.empty())
    Fail("merovix-share: --add-user refused: " + refusal);
  if (GroupListsUser(accounts, name) || accounts.UserExists(name))
    Fail("merovix-share: a user named \"" + name + "\" already exists.");
  if (AddGroupUser(accounts, name, password).IsNull()) Fail("merovix-share: the name \"" + name + "\" is refused.");
  std::cout << "User " << name << " added." << std::endl;
  return 0;
}

// Checks only the account store, then removes the user from the default group.
int DeleteUser(TMAuthPhysical& accounts, const std::string& name) {
  if (!accounts.UserExists(name)) Fail("merovix-share: there is no user named \"" + name + "\".");
  accounts.DeleteUser(name, accounts.DefaultGroup());
  std::cout << "User " << name << " deleted." << std::endl;
  return 0;
}

// SIGINT and SIGTERM only write a byte into this pipe; the event loop reads it.
int gSignalPipe[2] = {-1, -1};

// Uses only write(), which may be called from a handler. The write end is non-blocking, so when a
// burst of signals fills the pipe the extra bytes are dropped instead of blocking the handler.
extern "C" void OnStopSignal(int) {
  const char byte = 1;
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
}

// Called before the QCoreApplication exists. CLOEXEC keeps both ends out of programs this process
// executes. SA_RESTART makes interrupted system calls resume instead of failing with EINTR.
void InstallStopSignals() {
  if (pipe(gSignalPipe) != 0) Fail("merovix-share: cannot set up signal handling.");
  for (int fd : gSignalPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Whether two descriptors lead to the same file (a terminal both write to).
bool SameFile(int one, int other) {
  struct stat a {}, b {};
  // Same device and inode means the same file, for example one terminal behind both descriptors.
  return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Quiet turns off info for every merovix category, leaving warnings and errors; Verbose turns on
// debug.
void SetUpLogging(const TOptions& options) {
  UseTimestampedMessages();
  if (options.logging == TOptions::Quiet) QLoggingCategory::setFilterRules("merovix.*.info=false");
  if (options.logging == TOptions::Verbose) QLoggingCategory::setFilterRules("merovix.*.debug=true");
}

// Order matters: the folder is checked and made absolute, signals are installed, and the TLS
// identity is loaded before the accounts open. The server is configured before SetActive. The
// event loop runs until a stop signal arrives, and the shutdown runs after it.
int Serve(int argc, char** argv, const TOptions& options) {
  if (!IsFolder(options.folder)) Fail("merovix-share: the folder \"" + options.folder + "\" does not exist.");
  const std::string folder = AbsoluteFolder(options.folder);
  InstallStopSignals();
  QCoreApplication app(argc, argv);
  SetUpLogging(options);
  TQtLogSink sink(ServerLogCategory());
  const TLog log{&sink};
  std::unique_ptr<TQtTransport> transport = CreateQtTransport();
  std::string fingerprint;
  // A certificate that cannot be loaded or made ends the program with code 1 before any port
  // opens.
  if (options.tls != TTlsServerMode::Off) {
    try {
      TTlsServerSettings tls;
      tls.Mode = options.tls;
      tls.Identity = LoadOrCreateTlsIdentity(options.dataDir);
      fingerprint = TlsFingerprint(tls.Identity.CertificatePem);
      transport->SetTls({tls, {}});
    } catch (const std::exception& e) {
      Fail(std::string("merovix-share: cannot share encrypted: ") + e.what());
    }
  }
  TMAuthPhysical accounts(options.dataDir);
  TMFSPhysical files(accounts.DefaultGroup(), folder);
  TMerovixServer server(*transport, files, accounts);
  server.Log = log;
  server.Port = options.port;
  server.MaxConnections = options.maxConnections;
  server.AnnouncePresence = true;
  server.LoginTimeoutMs = options.loginTimeoutSeconds * 1000;
  server.LockGraceMs = options.lockGraceSeconds * 1000;
  server.MaxDocumentSize = options.maxDocumentSize;
  server.MaxLiveSize = options.maxLiveSize;
  log.Info("Sharing \"" + folder + "\" with the accounts in \"" + options.dataDir + "\".");
  try {
    server.SetActive(true);
  } catch (const std::exception& e) {
    // A port already in use, for example, exits with code 1.
    Fail("merovix-share: cannot listen on port " + std::to_string(options.port) + ": " + e.what());
  }
  // The log (standard error) says it too; on a terminal that shows both, once is enough.
  if (!(SameFile(STDOUT_FILENO, STDERR_FILENO) && ServerLogCategory().isInfoEnabled()))
    std::cout << "Listening on port " << server.ListeningPort() << "." << std::endl;
  // Non-empty only when TLS was set up. The join link joins the local host name to the port
  // actually bound.
  if (!fingerprint.empty()) {
    std::cout << (options.tls == TTlsServerMode::Require ? "Encrypted (TLS) peers only" : "Encrypted (TLS) and plain peers")
              << "; certificate fingerprint " << fingerprint << "\n"
              << "Join link: merovix://" << QHostInfo::localHostName().toStdString() << ":" << server.ListeningPort()
              << "?fp=" << fingerprint << std::endl;
    log.Info("TLS certificate fingerprint " + fingerprint + ".");
  }

  QSocketNotifier stop(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, [&stop] {
    // The byte is never read out of the pipe, so the notifier would keep firing; disabling it
    // makes the first signal the only one handled.
    stop.setEnabled(false);
    QCoreApplication::quit();
  });
  QCoreApplication::exec();

  // Tell every group that has someone logged in, give the notices time to
  // leave, then close everything.
  log.Info("Shutting down.");
  // ShutDownShare says how long to wait. A positive time runs the loop that long; otherwise the
  // loop runs until every session has closed or 2000 ms pass. Either way, pending events are then
  // processed.
  ShutDownShare(server, [&server](int ms) {
    if (ms > 0)
      RunEventLoopFor(ms);
    else
      RunEventLoopUntil([&server] { return server.SessionCount() == 0; }, 2000);
    ProcessPendingEvents();
  });
  log.Info("Stopped.");
  return 0;
}

// --help is answered before any data folder is resolved. The application name is set before
// ResolveDataFolder because the user data location is derived from it.
int Run(int argc, char** argv) {
  TOptions options = ParseArguments(argc, argv);
  if (options.mode == TOptions::Help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.dataDir.empty()) {
    UseMerovixApplicationName();
    options.dataDir = ResolveDataFolder();
  }
  if (options.mode == TOptions::Serve) return Serve(argc, argv, options);
  TMAuthPhysical accounts(options.dataDir);
  switch (options.mode) {
    case TOptions::AddUser:
      return AddUser(accounts, options.userName);
    case TOptions::DeleteUser:
      return DeleteUser(accounts, options.userName);
    default:
      // Lists the users of the default group, one name per line.
      for (const std::string& name : GroupUserNames(accounts)) std::cout << name << "\n";
      std::cout.flush();
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const TUsageError& e) {
    std::cerr << e.message << std::endl;
    return e.code;
  } catch (const std::exception& e) {
    std::cerr << "merovix-share: " << e.what() << std::endl;
    return 1;
  }
}
