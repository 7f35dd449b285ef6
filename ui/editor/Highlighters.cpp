#include "ui/editor/Highlighters.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>

#include "core/Text.h"
#include "ui/editor/VisualBasicLexer.h"

namespace merovix {

namespace {

struct TExtensionEntry {
  const char* Extension;
  TEditorHighlighter Highlighter;
};

constexpr TExtensionEntry kExtensionTable[] = {
    {"PAS", hlPascal}, {"P", hlPascal},       {"CPP", hlCpp},       {"C", hlCpp},         {"H", hlCpp},
    {"BAS", hlVisualBasic}, {"HTML", hlHTML}, {"HTM", hlHTML},      {"CSS", hlCSS},       {"PHP", hlPHP},
    {"VBS", hlVBScript}, {"XML", hlXML},      {"SQL", hlSQL},       {"PY", hlPython},     {"PL", hlPerl},
    {"JS", hlJavaScript}, {"INI", hlINI},
};


}  // namespace

const std::vector<THighlighterMenuItem>& HighlighterMenu() {
  static const std::vector<THighlighterMenuItem> menu = {
      {hlCpp, "C++"},           {hlHTML, "HTML"},     {hlINI, "INI Files"},
      {hlJavaScript, "JavaScript"}, {hlPascal, "Pascal"}, {hlPerl, "Perl"},
      {hlPHP, "PHP"},           {hlPython, "Python"}, {hlSQL, "SQL"},
      {hlCSS, "StyleSheets (CSS)"}, {hlVisualBasic, "VB"}, {hlVBScript, "VBScript"},
      {hlXML, "XML"},
  };
  return menu;
}

std::string HighlighterExtension(std::string_view Name) {
  const size_t last = Name.find_last_of(".\\/:");
  if (last == std::string_view::npos || Name[last] != '.') return {};
  std::string extension(Name.substr(last));
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  extension = Trim(extension);
  if (extension.find('.') != std::string::npos) extension.erase(0, 1);
  return extension;
}

TEditorHighlighter HighlighterForExtension(std::string_view Extension) {
  for (const TExtensionEntry& entry : kExtensionTable)
    if (Extension == entry.Extension) return entry.Highlighter;
  return hlNone;
}

void ChooseHighlighter(TEditorInterface& Editor, std::string_view Name) {
  Editor.SetHighlighter(HighlighterForExtension(HighlighterExtension(Name)));
}

THighlighterSet::THighlighterSet(QObject* Parent) : QObject(Parent) {
  auto* sql = new QsciLexerSQL(this);
  // The closest to Sybase's dialect: no backslash escapes in strings, and "#"
  // starts a temporary table's name, not a comment.
  sql->setBackslashEscapes(false);
  sql->setHashComments(false);
  auto* xml = new QsciLexerXML(this);

  lexers_[hlCpp] = new QsciLexerCPP(this);
  lexers_[hlHTML] = new QsciLexerHTML(this);
  lexers_[hlINI] = new QsciLexerProperties(this);
  lexers_[hlJavaScript] = new QsciLexerJavaScript(this);
  lexers_[hlPascal] = new QsciLexerPascal(this);
  lexers_[hlPerl] = new QsciLexerPerl(this);
  lexers_[hlPHP] = new QsciLexerHTML(this);  // PHP is embedded in hypertext
  lexers_[hlPython] = new QsciLexerPython(this);
  lexers_[hlSQL] = sql;
  lexers_[hlCSS] = new QsciLexerCSS(this);
  lexers_[hlVisualBasic] = new TVisualBasicLexer(TVisualBasicLexer::VisualBasic, this);
  lexers_[hlVBScript] = new TVisualBasicLexer(TVisualBasicLexer::VBScript, this);
  lexers_[hlXML] = xml;

  // One fixed-pitch font for every style keeps the rows equally tall, which
  // the gutter marks rely on.
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (QsciLexer* lexer : lexers_) {
    if (!lexer) continue;
    lexer->setDefaultFont(font);
    lexer->setFont(font, -1);
    // Enter keeps the indentation of the line above and adds none of its own:
    // a lexer's block indenting would put a tab after "{" in a file indented
    // with spaces.
    lexer->setAutoIndentStyle(QsciScintilla::AiMaintain);
  }
}

QsciLexer* THighlighterSet::Lexer(TEditorHighlighter Highlighter) const {
  if (Highlighter <= hlNone || Highlighter > hlXML) return nullptr;
  return lexers_[Highlighter];
}

}  // namespace merovix
