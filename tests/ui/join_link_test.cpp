// Join links: reading them (with a clear sentence for each bad one), writing
// them back, and the link a sharing machine offers for itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <string>
#include <vector>

#include "ui/desktop/JoinLink.h"

namespace merovix {
namespace {

using ::testing::HasSubstr;

TEST(JoinLinkParse, GoodLinksGiveNicknameHostAndPort) {
  struct Case {
    const char* link;
    const char* user;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"merovix://alice@build-box:9191", "alice", "build-box", 9191},
      {"merovix://build-box", "", "build-box", 9090},
      {"merovix://build-box:1", "", "build-box", 1},
      {"merovix://bob@10.0.0.7:65535", "bob", "10.0.0.7", 65535},
      {"merovix://bob@[fd00::7]:9191", "bob", "fd00::7", 9191},
      {"merovix://[::1]", "", "::1", 9090},
      {"MeroVix://Alice@Host.Example.org:9090", "Alice", "Host.Example.org", 9090},
      {"merovix://j%C3%B6rg@host", "j\xC3\xB6rg", "host", 9090},        // percent-encoded UTF-8
      {"merovix://a%20b%40c%3Ad%25@host", "a b@c:d%", "host", 9090},     // reserved characters
      {"merovix://first.last@host:9090/", "first.last", "host", 9090},  // a trailing slash, as browsers add
      {"  merovix://alice@host:9090\r\n", "alice", "host", 9090},       // pasted with spaces and a break
      {"merovix://@host", "", "host", 9090},                            // an empty nickname is none
      {"merovix://a@b@host", "a@b", "host", 9090},                      // the last @ ends the nickname
      {"merovix://host.example.org.:9090", "", "host.example.org.", 9090},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TJoinLink link;
    std::string error;
    ASSERT_TRUE(ParseJoinLink(c.link, link, error)) << error;
    EXPECT_EQ(link.User, c.user);
    EXPECT_EQ(link.Host, c.host);
    EXPECT_EQ(link.Port, c.port);
    EXPECT_TRUE(error.empty());
  }
}

TEST(JoinLinkParse, BadLinksSayWhatIsWrongAndChangeNothing) {
  struct Case {
    const char* link;
    const char* says;
  };
  const Case cases[] = {
      {"", "The join link is empty."},
      {"   ", "The join link is empty."},
      {"http://alice@host:9090", "A join link begins with merovix://"},
      {"merovix:alice@host", "A join link begins with merovix://"},
      {"merovix:/host", "A join link begins with merovix://"},
      {"host:9090", "A join link begins with merovix://"},
      {"merovix://", "The join link names no host."},
      {"merovix://alice@", "The join link names no host."},
      {"merovix://alice@:9090", "The join link names no host."},
      {"merovix://alice:secret@host", "A join link carries no password"},
      {"merovix://:secret@host", "A join link carries no password"},
      {"merovix://host:", "The port is missing after \":\"."},
      {"merovix://host:0", "The port \"0\" is not a number from 1 to 65535."},
      {"merovix://host:65536", "The port \"65536\" is not a number from 1 to 65535."},
      {"merovix://host:-1", "The port \"-1\" is not a number"},
      {"merovix://host:+80", "The port \"+80\" is not a number"},
      {"merovix://host:90x", "The port \"90x\" is not a number"},
      {"merovix://host:000009090", "The port \"000009090\" is not a number"},
      {"merovix://host:99999999999999999999", "is not a number from 1 to 65535"},
      {"merovix://::1:9090", "An IPv6 address must stand in brackets, as in merovix://[::1]:9090."},
      {"merovix://[::1", "The IPv6 address lacks its closing \"]\"."},
      {"merovix://[::1]x", "Only \":\" and a port may follow the IPv6 address"},
      {"merovix://[build-box]:9090", "\"build-box\" in brackets is not an IPv6 address."},
      {"merovix://[10.0.0.1]", "in brackets is not an IPv6 address."},
      {"merovix://[fe80::1%25eth0]:9090", "in brackets is not an IPv6 address."},
      {"merovix://[]", "\"\" in brackets is not an IPv6 address."},
      {"merovix://bad host", "The host name \"bad host\" holds \" \", which no host name can."},
      {"merovix://ho%73t", "The host name \"ho%73t\" holds \"%\""},
      {"merovix://alice@ho\tst", "holds a control character, which no host name can."},
      {"merovix://host:9090/folder", "The join link ends after the port; \"/folder\" does not belong to it."},
      {"merovix://host?x=1", "\"?x=1\" does not belong to it."},
      {"merovix://host#top", "\"#top\" does not belong to it."},
      {"merovix://al%ice@host", "The nickname holds a broken escape \"%ic\""},
      {"merovix://alice%4@host", "The nickname holds a broken escape \"%4\""},
      {"merovix://alice%@host", "The nickname holds a broken escape \"%\""},
      {"merovix://a%0Ab@host", "The nickname holds a control character."},
      {"merovix://a%00b@host", "The nickname holds a control character."},
      {"merovix://a%7Fb@host", "The nickname holds a control character."},
      {"merovix://a%C3@host", "The nickname is not valid UTF-8 text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TJoinLink link{"kept", "kept-host", 4242};
    std::string error;
    EXPECT_FALSE(ParseJoinLink(c.link, link, error));
    EXPECT_THAT(error, HasSubstr(c.says));
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(link.User, "kept");
    EXPECT_EQ(link.Host, "kept-host");
    EXPECT_EQ(link.Port, 4242);
  }
}

TEST(JoinLinkFormat, WritesLinksThatReadBackAsTheSameLink) {
  struct Case {
    TJoinLink link;
    const char* text;
  };
  const Case cases[] = {
      {{"alice", "build-box", 9090}, "merovix://alice@build-box:9090"},
      {{"", "10.0.0.7", 9191}, "merovix://10.0.0.7:9191"},
      {{"bob", "fd00::7", 1}, "merovix://bob@[fd00::7]:1"},
      {{"a b@c:d%/", "host", 9090}, "merovix://a%20b%40c%3Ad%25%2F@host:9090"},
      {{"j\xC3\xB6rg", "host", 9090}, "merovix://j%C3%B6rg@host:9090"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatJoinLink(c.link), c.text);
    TJoinLink back;
    std::string error;
    ASSERT_TRUE(ParseJoinLink(FormatJoinLink(c.link), back, error)) << error;
    EXPECT_EQ(back.User, c.link.User);
    EXPECT_EQ(back.Host, c.link.Host);
    EXPECT_EQ(back.Port, c.link.Port);
  }
}

TEST(JoinLinkHost, TheHostNameElseTheFirstAddressAPartnerCanReach) {
  auto addresses = [](std::initializer_list<const char*> texts) {
    std::vector<QHostAddress> list;
    for (const char* t : texts) list.emplace_back(QString::fromLatin1(t));
    return list;
  };
  struct Case {
    const char* hostName;
    std::vector<QHostAddress> addresses;
    const char* host;
  };
  const Case cases[] = {
      {"build-box", addresses({"127.0.0.1", "192.168.1.20"}), "build-box"},
      {" build-box\n", {}, "build-box"},
      {"", addresses({"127.0.0.1", "::1", "192.168.1.20", "10.0.0.3"}), "192.168.1.20"},
      {"localhost", addresses({"127.0.0.1", "10.0.0.3"}), "10.0.0.3"},
      {"LocalHost.localdomain", addresses({"10.0.0.3"}), "10.0.0.3"},
      // IPv4 first, wherever it stands; link-local addresses only work on one segment.
      {"", addresses({"fe80::1%eth0", "169.254.3.4", "2001:db8::5", "172.16.0.9"}), "172.16.0.9"},
      {"", addresses({"fe80::1%eth0", "2001:db8::5"}), "2001:db8::5"},
      {"", addresses({"127.0.0.1", "::1", "fe80::1"}), "localhost"},
      {"", {}, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostName);
    EXPECT_EQ(JoinLinkHost(c.hostName, c.addresses), c.host);
  }
}

TEST(JoinLinkHost, ThisMachinesLinkReadsBackWithThePortAndNoNickname) {
  const std::string text = ThisMachineJoinLink(9191);
  TJoinLink link;
  std::string error;
  ASSERT_TRUE(ParseJoinLink(text, link, error)) << text << ": " << error;
  EXPECT_TRUE(link.User.empty());
  EXPECT_FALSE(link.Host.empty());
  EXPECT_EQ(link.Port, 9191);
}

}  // namespace
}  // namespace merovix
