// What the find bar finds in one line: plain text and regular expressions,
// letter case, whole words, bytes that are not UTF-8, and replacements.
#include <gtest/gtest.h>

#include "ui/editor/LineSearch.h"

namespace merovix {
namespace {

struct TFindCase {
  const char* Name;
  const char* Pattern;
  TSearchOptions Options;
  const char* Line;
  std::vector<TLineMatch> Expected;
};

TEST(LineSearch, FindsWhatEachOptionAsksFor) {
  const TSearchOptions plain, matchCase{true, false, false}, word{false, true, false}, regex{false, false, true};
  const TFindCase cases[] = {
      {"plain ignores case", "ab", plain, "xAbyab", {{1, 2}, {4, 2}}},
      {"match case", "ab", matchCase, "xAbyab", {{4, 2}}},
      {"regex characters are plain text", "a.b", plain, "axb a.b", {{4, 3}}},
      {"matches do not overlap", "aa", plain, "aaaa", {{0, 2}, {2, 2}}},
      {"whole word", "id", word, "id idx _id id2 (id)", {{0, 2}, {16, 2}}},
      {"whole word starting with punctuation", "->x", word, "a->x a->xy", {{1, 3}}},
      {"whole word ending with punctuation", "f(", word, "f( ff( f(x", {{0, 2}, {7, 2}}},
      {"regular expression", "i[0-9]+", regex, "i1 + i22", {{0, 2}, {5, 3}}},
      {"empty matches are passed over", "x*", regex, "axxb", {{1, 2}}},
      {"offsets count bytes", "b", plain, "\xC3\xA9" "b\xE2\x82\xAC" "b", {{2, 1}, {6, 1}}},
      {"letters beyond ASCII ignore case", "\xC3\xA9t\xC3\xA9", plain, "\xC3\x89T\xC3\x89", {{0, 5}}},
      {"a line that is not UTF-8 reads as Latin-1", "caf\xC3\xA9", plain, "caf\xE9 caf\xC3\xA9", {{0, 4}}},
      {"Latin-1 line searched byte for byte", "x", plain, "\xE9x\xE9x", {{1, 1}, {3, 1}}},
  };
  for (const TFindCase& c : cases) {
    const TLineSearch search(QString::fromUtf8(c.Pattern), c.Options);
    ASSERT_TRUE(search.Valid()) << c.Name;
    EXPECT_EQ(search.Matches(c.Line), c.Expected) << c.Name;
  }
}

TEST(LineSearch, EmptyPatternsAndBrokenExpressionsFindNothing) {
  EXPECT_FALSE(TLineSearch(QString(), {}).Valid());
  const TLineSearch broken(QStringLiteral("a(b"), {false, false, true});
  EXPECT_FALSE(broken.Valid());
  EXPECT_FALSE(broken.Error().isEmpty());
  EXPECT_TRUE(broken.Matches("a(b").empty());
  // The same text, not as an expression, is found.
  EXPECT_EQ(TLineSearch(QStringLiteral("a(b"), {}).Matches("xa(b").size(), 1u);
}

TEST(LineSearch, ReplacementsExpandGroupsOnlyForExpressionsAndNeverBreakTheLine) {
  const std::string line = "x a=b y";
  const std::vector<TLineMatch> one = TLineSearch(QStringLiteral("(\\w)=(\\w)"), {false, false, true}).Matches(line);
  ASSERT_EQ(one, (std::vector<TLineMatch>{{2, 3}}));
  const TLineSearch pairs(QStringLiteral("(\\w)=(\\w)"), {false, false, true});
  EXPECT_EQ(pairs.Replacement(line, one[0], QStringLiteral("$2=\\1 $$ \\\\ $0")), "b=a $ \\ a=b");
  const TLineSearch plain(QStringLiteral("a=b"), {});
  EXPECT_EQ(plain.Replacement(line, one[0], QStringLiteral("$2\n\\1\r")), "$2\\1");
  // A Latin-1 line keeps its encoding in what replaces.
  const TLineSearch latin(QStringLiteral("x"), {});
  EXPECT_EQ(latin.Replacement("\xE9x", {1, 1}, QString::fromUtf8("\xC3\xA9")), "\xE9");
}

}  // namespace
}  // namespace merovix
