// Highlighters: the extension table, the shared lexers the editor gets, and
// Visual Basic and VBScript really being highlighted.
#include <gtest/gtest.h>

#include <Qsci/qscilexer.h>

#include "ui/editor/VisualBasicLexer.h"
#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::EnsureWidgetApp;
using Sci = QsciScintillaBase;

TEST(HighlighterExtension, TakesTheLastComponentsExtension) {
  const struct {
    const char* Name;
    const char* Extension;
  } cases[] = {
      {"unit1.pas", "PAS"}, {"Main.Cpp", "CPP"},     {"archive.tar.gz", "GZ"}, {"Makefile", ""},
      {"dir.d\\file", ""},  {"dir.d/file", ""},      {"c.x:file", ""},         {"trailing.", ""},
      {"spaced.py  ", "PY"}, {"odd. pas", " PAS"},
  };
  for (const auto& c : cases) EXPECT_EQ(HighlighterExtension(c.Name), c.Extension) << c.Name;
}

TEST(ChooseHighlighter, PicksTheSharedLexerOfTheExtensionTable) {
  EnsureWidgetApp();
  THighlighterSet highlighters;
  TCodeEditor editor(&highlighters), other(&highlighters);
  const struct {
    const char* Name;
    TEditorHighlighter Highlighter;
    const char* Language;  // of the lexer the editor gets; nullptr: plain text
  } cases[] = {
      {"unit1.pas", hlPascal, "Pascal"},   {"prog.P", hlPascal, "Pascal"},      {"Pas.Pas", hlPascal, "Pascal"},
      {"main.cpp", hlCpp, "C++"},          {"main.c", hlCpp, "C++"},            {"main.h", hlCpp, "C++"},
      {"form.bas", hlVisualBasic, "VB"},   {"index.html", hlHTML, "HTML"},      {"index.htm", hlHTML, "HTML"},
      {"site.css", hlCSS, "CSS"},          {"page.php", hlPHP, "HTML"},         {"tool.vbs", hlVBScript, "VBScript"},
      {"data.xml", hlXML, "XML"},          {"query.sql", hlSQL, "SQL"},         {"app.py", hlPython, "Python"},
      {"run.pl", hlPerl, "Perl"},          {"app.js", hlJavaScript, "JavaScript"},
      {"setup.ini", hlINI, "Properties"},  {"main.hpp", hlNone, nullptr},       {"page.php3", hlNone, nullptr},
      {"schema.xsd", hlNone, nullptr},     {"README", hlNone, nullptr},         {"notes.txt", hlNone, nullptr},
  };
  for (const auto& c : cases) {
    ChooseHighlighter(editor, c.Name);
    EXPECT_EQ(editor.Highlighter(), c.Highlighter) << c.Name;
    if (c.Language) {
      ASSERT_NE(editor.lexer(), nullptr) << c.Name;
      EXPECT_STREQ(editor.lexer()->language(), c.Language) << c.Name;
      ChooseHighlighter(other, c.Name);
      EXPECT_EQ(other.lexer(), editor.lexer()) << c.Name;  // one instance per language
    } else {
      EXPECT_EQ(editor.lexer(), nullptr) << c.Name;
    }
    // Braces are matched everywhere but in XML.
    EXPECT_EQ(editor.braceMatching() == QsciScintilla::NoBraceMatch, c.Highlighter == hlXML) << c.Name;
    // A lexer must not bring back the slow modification notifications.
    EXPECT_EQ(editor.SendScintilla(Sci::SCI_GETMODEVENTMASK), Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE)
        << c.Name;
  }
}

TEST(VisualBasicLexer, KeywordsCommentsAndStringsAreHighlighted) {
  EnsureWidgetApp();
  THighlighterSet highlighters;
  const struct {
    const char* Name;
    const char* Keyword;
  } cases[] = {{"form.bas", "Dim"}, {"tool.vbs", "Class"}};
  for (const auto& c : cases) {
    TCodeEditor editor(&highlighters);
    ChooseHighlighter(editor, c.Name);
    const std::string text = std::string(c.Keyword) + " x ' a comment\nx = \"text\" + Len(x)";
    editor.InsertLine(0, text.substr(0, text.find('\n')));
    editor.InsertLine(1, text.substr(text.find('\n') + 1));
    editor.SendScintilla(Sci::SCI_COLOURISE, 0ul, -1l);
    auto styleAt = [&](int Line, int Index) {
      return editor.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(editor.positionFromLineIndex(Line, Index)));
    };
    EXPECT_EQ(styleAt(0, 0), TVisualBasicLexer::Keyword) << c.Name;
    EXPECT_EQ(styleAt(0, static_cast<int>(std::string(c.Keyword).size()) + 4), TVisualBasicLexer::Comment) << c.Name;
    EXPECT_EQ(styleAt(1, 5), TVisualBasicLexer::String) << c.Name;
    EXPECT_EQ(styleAt(1, 13), TVisualBasicLexer::Function) << c.Name;
    const long plain = editor.SendScintilla(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(TVisualBasicLexer::Default));
    for (const int style : {TVisualBasicLexer::Keyword, TVisualBasicLexer::Comment, TVisualBasicLexer::String})
      EXPECT_NE(editor.SendScintilla(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(style)), plain)
          << c.Name << " style " << style;
  }
}

}  // namespace
}  // namespace merovix
