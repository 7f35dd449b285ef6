// The desktop program's command line: a join link, --share with --port,
// --help and --version, and one clear line for everything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/desktop/CommandLine.h"

namespace merovix {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each row gives the arguments, the action expected and the link, folder and port the parser
// should fill. Fields a row does not set must keep their defaults, so join, help and version rows
// still expect SharePort 9090, and share rows expect an empty link.
TEST(CommandLine, ActionsAndWhatTheyCarry) {
  // Relative folders after --share are expected to come back absolute, resolved against the
  // working directory captured here.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::vector<std::string> args;
    TStartAction action;
    TJoinLink link;
    std::string folder;
    int port;
  };
  const Case cases[] = {
      {{}, saStart, {}, "", 9090},
      {{"merovix://alice@build-box:9191"}, saJoin, {"alice", "build-box", 9191}, "", 9090},
      {{"merovix://[fd00::7]"}, saJoin, {"", "fd00::7", 9090}, "", 9090},
      {{"--share", "/srv/project"}, saShare, {}, "/srv/project", 9090},
      {{"--share", "/srv/project/", "--port", "9191"}, saShare, {}, "/srv/project", 9191},
      {{"--port", "9191", "--share", "/srv/project"}, saShare, {}, "/srv/project", 9191},
      {{"--share=/srv/a b", "--port=1"}, saShare, {}, "/srv/a b", 1},
      {{"--share", "/srv/x/../project/."}, saShare, {}, "/srv/project", 9090},
      {{"--share", "-dashed"}, saShare, {}, cwd + "/-dashed", 9090},
      {{"--share", "."}, saShare, {}, cwd, 9090},
      {{"--share", "sub/dir"}, saShare, {}, cwd + "/sub/dir", 9090},
      {{"--help"}, saHelp, {}, "", 9090},
      {{"-h"}, saHelp, {}, "", 9090},
      {{"--version"}, saVersion, {}, "", 9090},
      // Printing wins over what follows, as with other programs.
      {{"--help", "not-a-link"}, saHelp, {}, "", 9090},
      {{"--version", "--port"}, saVersion, {}, "", 9090},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TCommandLine line = ParseCommandLine(c.args);
    // Streaming Error here prints the parser's own message when a row is unexpectedly refused.
    EXPECT_EQ(line.Action, c.action) << line.Error;
    EXPECT_EQ(line.Link.User, c.link.User);
    EXPECT_EQ(line.Link.Host, c.link.Host);
    EXPECT_EQ(line.Link.Port, c.link.Port);
    EXPECT_EQ(line.ShareFolder, c.folder);
    EXPECT_EQ(line.SharePort, c.port);
    // Every accepted row must leave Error empty.
    EXPECT_TRUE(line.Error.empty());
  }
}

// Rows match only a substring of the message. Order matters: "-x" before a link reports the
// option, and link errors quote the link as given.
TEST(CommandLine, MistakesGiveOneLineNamingTheProgram) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus (see --help)."},
      {{"-x", "merovix://host"}, "unknown option -x"},
      {{"--share"}, "--share needs a folder."},
      {{"--share="}, "--share needs a folder."},
      {{"--share", "/a", "--share", "/b"}, "give --share once."},
      {{"--share", "/a", "--port"}, "--port needs a number."},
      {{"--share", "/a", "--port", "0"}, "the port \"0\" is not a number from 1 to 65535."},
      {{"--share", "/a", "--port", "65536"}, "is not a number from 1 to 65535."},
      {{"--share", "/a", "--port=nine"}, "the port \"nine\" is not a number"},
      {{"--share", "/a", "--port", "1", "--port", "2"}, "give --port once."},
      {{"--port", "9191"}, "--port goes with --share FOLDER"},
      {{"merovix://host", "--port", "9191"}, "--port goes with --share FOLDER"},
      {{"merovix://host", "--share", "/a"}, "give either a join link or --share FOLDER, not both."},
      {{"merovix://a", "merovix://b"}, "give one join link."},
      {{"merovix://alice:pw@host"}, "\"merovix://alice:pw@host\": A join link carries no password"},
      {{"build-box:9090"}, "\"build-box:9090\": A join link begins with merovix://"},
      {{"merovix://host:70000"}, "The port \"70000\" is not a number from 1 to 65535."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Action, saError);
    // Each refusal is one line that starts with the program's name.
    EXPECT_THAT(line.Error, StartsWith("merovix: "));
    EXPECT_THAT(line.Error, HasSubstr(c.says));
    EXPECT_EQ(line.Error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, VersionCarriesTheProjectsVersion) {
  // The text ends in a newline, and the version has two or three numeric parts.
  EXPECT_THAT(VersionText(), testing::MatchesRegex("merovix [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"));
}

}  // namespace
}  // namespace merovix
