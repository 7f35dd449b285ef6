/*
 * Turns the program's arguments into one TCommandLine: help, version, joining a link, sharing a
 * folder, an error, or the default action when no argument is given. Arguments are read left to
 * right through a TOptionReader whose index the parser shares, so an option that takes the next
 * argument as its value also moves the loop past that argument. Help and version end parsing at
 * once. The link, folder and port are checked against each other only after the loop, and only
 * then parsed.
 */
#include "ui/desktop/CommandLine.h"

#include <optional>
#include <string_view>

#include "core/Text.h"
#include "store/FolderPath.h"

namespace merovix {

namespace {

constexpr std::string_view kProgram = "merovix: ";

// "--name=value" and "--name value" are both accepted for options with a value.
struct TOptionReader {
  const std::vector<std::string>& args;
  size_t i = 0;

  // Whether the current argument is the option Name; Value is then its value
  // (nullopt when none follows).
  bool Is(std::string_view name, std::optional<std::string>& value) {
    // "--port 80" takes the next argument as the value, and "--port=80" takes "80"; "--portx" does
    // not match, since the character after the name must be '='. A bare "--port" as the last
    // argument yields no value, while "--port=" yields an empty one.
    const std::string& arg = args[i];
    if (arg == name) {
      if (i + 1 < args.size())
        value = args[++i];
      else
        value.reset();
      return true;
    }
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
      value = arg.substr(name.size() + 1);
      return true;
    }
    return false;
  }
};

TCommandLine Failed(std::string message) {
  TCommandLine result;
  result.Action = saError;
  result.Error = Concat({kProgram, message});
  return result;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine result;
  std::optional<std::string> link, folder, port;
  TOptionReader reader{args};
  for (; reader.i < args.size(); ++reader.i) {
    const std::string& arg = args[reader.i];
    std::optional<std::string> value;
    // Help and version end parsing, so later arguments are never checked; an error in an earlier
    // argument has already returned.
    if (arg == "--help" || arg == "-h") {
      result.Action = saHelp;
      return result;
    }
    if (arg == "--version") {
      result.Action = saVersion;
      return result;
    }
    if (reader.Is("--share", value)) {
      if (folder) return Failed("give --share once.");
      if (!value || value->empty()) return Failed("--share needs a folder.");
      folder = value;
    } else if (reader.Is("--port", value)) {
      if (port) return Failed("give --port once.");
      if (!value) return Failed("--port needs a number.");
      port = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Failed(Concat({"unknown option ", arg, " (see --help)."}));
    } else {
      if (link) return Failed("give one join link.");
      link = arg;
    }
  }
  if (link && folder) return Failed("give either a join link or --share FOLDER, not both.");
  // A port without a folder is refused even when a link is given, since a link carries its own
  // port.
  if (port && !folder) return Failed("--port goes with --share FOLDER; a join link carries its own port.");
  if (link) {
    std::string error;
    if (!ParseJoinLink(*link, result.Link, error)) return Failed(Concat({"\"", *link, "\": ", error}));
    result.Action = saJoin;
  } else if (folder) {
    // The port is parsed only when given; otherwise SharePort keeps its default.
    if (port && !ParsePortNumber(*port, result.SharePort))
      return Failed(Concat({"the port \"", *port, "\" is not a number from 1 to 65535."}));
    // The folder is made absolute here, at parse time.
    result.ShareFolder = AbsoluteFolder(*folder);
    result.Action = saShare;
  }
  return result;
}

std::string CommandLineUsage() {
  return "Usage:\n"
         "  merovix [merovix://[USER@]HOST[:PORT]]\n"
         "      Starts Merovix. Given a join link, opens the connection dialog\n"
         "      ready to join HOST on PORT (default 9090) as USER; type the password.\n"
         "  merovix --share FOLDER [--port N]\n"
         "      Opens the connection dialog ready to share FOLDER on port N\n"
         "      (default 9090).\n"
         "  merovix --help      shows this text\n"
         "  merovix --version   shows the program's version\n";
}

std::string VersionText() { return Concat({"merovix ", MEROVIX_VERSION, "\n"}); }

}  // namespace merovix
