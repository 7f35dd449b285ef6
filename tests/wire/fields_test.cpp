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

}  // namespace
}  // namespace merovix
