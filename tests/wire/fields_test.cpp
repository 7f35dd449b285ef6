#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/WireFields.h"

namespace merovix {
namespace {

using Fields = std::vector<std::string>;

struct SplitCase {
  std::string line;
  Fields fields;
};

TEST(SplitFields, FollowsTheFieldRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"SESSION:abc", {"SESSION", "abc"}},
      {"  \r\tSESSION:abc", {"SESSION", "abc"}},
      {"a::b", {"a", "", "b"}},
      {"a:", {"a", ""}},
      {"a: ", {"a"}},  // only a ':' that is the very last character adds a field
      {":a", {"", "a"}},
      {":", {"", ""}},
      {"a : b", {"a", "b"}},
      {"a\t:\tb", {"a", "b"}},
      {"LOGIN:S:john smith:hash", {"LOGIN", "S", "john", "smith", "hash"}},
      {"a b", {"a", "b"}},
      {"\"a:b\":c", {"a:b", "c"}},
      {"\"say \"\"hi\"\"\":x", {"say \"hi\"", "x"}},
      {"\"\"", {""}},
      {"\"unclosed:rest", {"unclosed:rest"}},
      {"\"ab\"cd:e", {"ab", "cd", "e"}},
      {"x\"y:z", {"x\"y", "z"}},
      {std::string("ab\0cd:e", 7), {"ab"}},  // NUL ends the line
      {"{0A-B}:CHAT:bob:aGk=", {"{0A-B}", "CHAT", "bob", "aGk="}},
      {"a:\x7F:b", {"a", "\x7F", "b"}},
      {"a:\xC3\xA9", {"a", "\xC3\xA9"}},
      // Where the scan meets a quote, a NUL or the line's end.
      {"\"a\"\"\"", {"a\""}},
      {"\"a\"\"", {"a\""}},  // a doubled quote, then the line ends unclosed
      {"\"a\"\"\":b", {"a\"", "b"}},
      {std::string("\"ab\0cd\":e", 9), {"ab"}},
      {std::string("a:\0b", 4), {"a", ""}},  // the ':' before a NUL is the last character
      {std::string("a\0:", 3), {"a"}},
      {"\"a\" : \"b\"", {"a", "b"}},
      {"\"a\":", {"a", ""}},
      {"\x01\x02" "a\x1F:\x20!b!", {"a", "!b!"}},  // 1..32 are blanks, 33 is text
      {"a\x01" "b", {"a", "b"}},
      {"a:\"\"", {"a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFields(c.line), c.fields) << "line: " << c.line;
}

// Long unquoted fields are scanned many bytes at a time: every place a
// field can end, before, across and after such a block, and every byte that
// does not end one.
TEST(SplitFields, EndsALongFieldExactlyWhereItsFirstStopIs) {
  for (const char stop : {':', ' ', '\t', '\x01', '\0'}) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string before(at, 'a');
      std::string line = "x:" + before;
      line.push_back(stop);
      line += "b" + std::string(20, 'c');
      // A blank right after the ':' is skipped with it, so no empty field;
      // a NUL ends the line there, leaving the ':' or the field before it last.
      Fields expected = {"x"};
      if (stop == '\0' || stop == ':' || !before.empty()) expected.push_back(before);
      if (stop != '\0') expected.push_back("b" + std::string(20, 'c'));
      EXPECT_EQ(SplitFields(line), expected) << "stop " << int(stop) << " after " << at;
    }
  }
  std::string text;
  for (int c = 33; c < 256; ++c)
    if (c != ':') text.push_back(static_cast<char>(c));
  EXPECT_EQ(SplitFields("x:" + text + ":y"), (Fields{"x", text, "y"}));
  EXPECT_EQ(SplitFields(text), Fields{text});
}

}  // namespace
}  // namespace merovix
