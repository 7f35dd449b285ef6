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
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFields(c.line), c.fields) << "line: " << c.line;
}

}  // namespace
}  // namespace merovix
