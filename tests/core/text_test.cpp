#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Text.h"
#include "core/UnicodeText.h"

namespace merovix {
namespace {

TEST(Text, SplitFollowsCrLfCrAndLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\r", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\n\r\n", {"a", "b", "c", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
    // The same text in pieces of every size, breaks cut between CR and LF included.
    for (size_t piece = 1; piece <= 3; ++piece) {
      TTextLineSplitter splitter;
      std::vector<std::string> lines;
      for (size_t at = 0; at < c.text.size(); at += piece) splitter.Append(c.text.substr(at, piece), lines);
      splitter.Finish(lines);
      EXPECT_EQ(lines, c.lines) << c.text << " in pieces of " << piece;
    }
  }
}

// Case folding must not depend on the locale or touch bytes above 127
// (UTF-8 names in a share stay as they are).
TEST(Text, CaseIsFoldedForAsciiLettersOnly) {
  EXPECT_EQ(UpperASCII("abz{}`@AZ09-_"), "ABZ{}`@AZ09-_");
  EXPECT_EQ(UpperASCII("caf\xc3\xa9"), "CAF\xc3\xa9");
  EXPECT_EQ(UpperASCII(std::string("a\0b", 3)), std::string("A\0B", 3));
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"{ab-cd}", "{AB-CD}", true}, {"", "", true},          {"abc", "abcd", false},
      {"\xc3\xa9", "\xc3\x89", false}, {"a[", "A{", false}, {"x", "X", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Trimming takes spaces and control characters off the ends only, and never
// a byte of a UTF-8 character.
TEST(Text, TrimTakesSpacesAndControlCharactersOffBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  ann  ", "ann"},
      {"\r\nline\r\n", "line"},
      {"a b", "a b"},
      {std::string("\0x\0", 3), "x"},
      {"\x7f\xc2\xa0" "caf\xc3\xa9 ", "\x7f\xc2\xa0" "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
}

TEST(Log, MessagesReachTheSinkAsOnePrintableLine) {
  struct Sink : TLogSink {
    TLogLevel upTo = TLogLevel::Info;
    std::vector<std::string> written;
    bool Enabled(TLogLevel level) const override { return level <= upTo; }
    void Write(TLogLevel, std::string_view message) override { written.emplace_back(message); }
  } sink;
  TLog log;
  log.Info("nobody listens");  // no sink: nothing happens
  log.Sink = &sink;
  log.Info("user \x1b[31mevil\r\nname\x7f");
  log.Traffic("not wanted");
  log.Error("caf\xc3\xa9");
  EXPECT_EQ(sink.written, (std::vector<std::string>{"user \\x1B[31mevil\\x0D\\x0Aname\\x7F", "caf\xc3\xa9"}));
  EXPECT_FALSE(log.Enabled(TLogLevel::Traffic));
}

// C1 controls, bytes that are not UTF-8 and bidirectional controls drive a
// terminal or turn a line around as C0 controls do: they are escaped too,
// byte by byte, and well-formed text is left alone.
TEST(Log, PrintableTextEscapesC1ControlsInvalidUTF8AndBidiControls) {
  struct Case {
    std::string text, printable;
  } cases[] = {
      {"a\x9b" "31m", "a\\x9B31m"},                          // a lone C1 byte (CSI in 8-bit terminals)
      {"a\xc2\x9b" "31m", "a\\xC2\\x9B31m"},                // CSI as UTF-8
      {"x\xe2\x80\xaetxt.exe", "x\\xE2\\x80\\xAEtxt.exe"},  // right-to-left override
      {"\xe2\x81\xa7i", "\\xE2\\x81\\xA7i"},                // first strong isolate
      {"half\xc3", "half\\xC3"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), c.printable) << c.printable;
}

TEST(UnicodeText, ANameMayNotHideWhatItIs) {
  EXPECT_EQ(HiddenTextProblem("main.cpp"), "");
  EXPECT_EQ(HiddenTextProblem("caf\xc3\xa9"), "");
  EXPECT_EQ(HiddenTextProblem("a\xc2\x85"), "a control character");
  EXPECT_EQ(HiddenTextProblem("a\tb"), "a control character");
  EXPECT_EQ(HiddenTextProblem("a\xe2\x80\xae" "b"), "a bidirectional control");
  EXPECT_EQ(HiddenTextProblem("a\xe2\x80\x8f" "b"), "a bidirectional control");
  EXPECT_EQ(HiddenTextProblem("a\xe9"), "invalid UTF-8");
  EXPECT_EQ(HiddenTextProblem("\xc0\xaf"), "invalid UTF-8");  // overlong
  EXPECT_EQ(HiddenTextProblem("\xf4\x90\x80\x80"), "invalid UTF-8");  // past U+10FFFF
}

}  // namespace
}  // namespace merovix
