// The RTF writer: escaping of text, the colour table and character
// formats, paragraphs, and output that stays well-formed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/text/RtfWriter.h"

namespace merovix::ui_test {
namespace {

using ::testing::HasSubstr;

class RtfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureWidgetApp(); }
};

TEST_F(RtfWriterTest, EscapesTextAsRtfRequires) {
  struct EscapeCase {
    const char* name;
    QString text;
    std::string rtf;
  };
  const std::vector<EscapeCase> cases = {
      {"plain ASCII", QStringLiteral("say: hi!"), "say: hi!"},
      {"backslash and braces", QStringLiteral("a\\b{c}d"), "a\\\\b\\{c\\}d"},
      {"tab", QStringLiteral("\tx"), "\\tab x"},
      {"Latin-1 letters", QStringLiteral("\u00E9\u00FF"), "\\u233?\\u255?"},
      {"above 0x7FFF reads as negative", QString(QChar(0xAC00)), "\\u-21504?"},
      {"BMP symbol", QStringLiteral("\u20AC"), "\\u8364?"},
      {"beyond the BMP as a surrogate pair", QString::fromUcs4(U"\U0001F600"), "\\u-10179?\\u-8704?"},
      {"soft line break", QString(QChar(QChar::LineSeparator)), "\\line "},
      {"control characters and DEL dropped", QStringLiteral("a\u0001\u001B\u007Fb"), "ab"},
      {"control words end before letters and digits", QStringLiteral("\t1\u00E92"), "\\tab 1\\u233?2"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document per case holds one unformatted run, which the writer emits as "{ " plus the
    // escaped text, closed just before the document's final brace.
    QTextDocument document;
    QTextCursor(&document).insertText(c.text);
    const std::string rtf = DocumentToRtf(document);
    EXPECT_THAT(rtf, HasSubstr("\n{ " + c.rtf + "}\n}")) << rtf;
  }
}

TEST_F(RtfWriterTest, WritesTheColourTableAndFormatsPerRun) {
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextCharFormat blueBold;
  blueBold.setForeground(QColor(0, 0, 255));
  blueBold.setFontWeight(QFont::Bold);
  QTextCharFormat black;
  black.setForeground(QColor(0, 0, 0));
  black.setFontWeight(QFont::Normal);
  QTextCharFormat redItalicUnderlined;
  redItalicUnderlined.setForeground(QColor(200, 10, 5));
  redItalicUnderlined.setFontItalic(true);
  redItalicUnderlined.setFontUnderline(true);
  redItalicUnderlined.setFontPointSize(13.5);

  cursor.insertText(QStringLiteral("bob:"), blueBold);
  cursor.insertText(QStringLiteral("\n\thello\n"), black);
  cursor.insertText(QStringLiteral("ann:"), blueBold);
  cursor.insertText(QStringLiteral(" "), black);
  cursor.insertText(QStringLiteral("note"), redItalicUnderlined);

  const std::string rtf = DocumentToRtf(document);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u);
  // Entry 0 is the empty one before the first semicolon. The colours follow in order of first use,
  // so blue is \cf1, black \cf2 and red \cf3, and the reused blue is listed once.
  EXPECT_THAT(rtf, HasSubstr("{\\colortbl;\\red0\\green0\\blue255;\\red0\\green0\\blue0;\\red200\\green10\\blue5;}"));
  // Each run is its own group, so bold ends at its brace and the black runs need no \b0. The space
  // ending the last control word explains the two spaces in the one-space run. 13.5 points is 27
  // half-points, giving \fs27.
  EXPECT_THAT(rtf, HasSubstr("{\\cf1\\b bob:}\\par\n{\\cf2 \\tab hello}\\par\n{\\cf1\\b ann:}{\\cf2  }"
                             "{\\cf3\\i\\ul\\fs27 note}\n}\n"));
}

TEST_F(RtfWriterTest, OutputIsSevenBitWithBalancedGroups) {
  QTextDocument document;
  // A font name with a non-ASCII letter and braces is escaped like text, and 11 points becomes
  // \fs22 in half-points.
  document.setDefaultFont(QFont(QStringLiteral("Caf\u00E9 {Sans}"), 11));
  QTextCursor cursor(&document);
  cursor.insertText(QStringLiteral("}}{ \\{ \u00FC\U0001F600\n\n\\"));
  const std::string rtf = DocumentToRtf(document);

  int depth = 0;
  // Every byte must be 7-bit. Braces not preceded by a backslash must never close more groups than
  // are open, and must balance at the end.
  for (size_t i = 0; i < rtf.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(rtf[i]);
    ASSERT_LT(c, 0x80u) << "at " << i;
    if (c == '\\') {
      ++i;  // an escaped character or the first letter of a control word
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
      ASSERT_GE(depth, 0) << "at " << i;
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_THAT(rtf, HasSubstr("{\\fonttbl{\\f0\\fnil Caf\\u233? \\{Sans\\};}}"));
  EXPECT_THAT(rtf, HasSubstr("\\fs22"));
  // The two newlines end two paragraphs, and the last paragraph's lone backslash is written
  // doubled.
  EXPECT_THAT(rtf, HasSubstr("\\par\n\\par\n{ \\\\}"));
}

}  // namespace
}  // namespace merovix::ui_test
