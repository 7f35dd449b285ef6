#pragma once
// Syntax highlighting: one shared highlighter (QScintilla lexer) per
// language, and the choice of a document's highlighter by the extension of
// its name.
//
// Use: the main window keeps one THighlighterSet and hands it to each code
// editor it creates (TCodeEditor); ChooseHighlighter(editor, tab caption)
// then sets the editor's highlighter, and HighlighterMenu() lists the
// languages in the order and with the captions of the "Highlighter" submenu.
#include <QObject>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "collab/EditorInterface.h"

class QsciLexer;

namespace merovix {

struct THighlighterMenuItem {
  TEditorHighlighter Highlighter;
  const char* Caption;
};

// The thirteen languages in submenu order, with their captions.
const std::vector<THighlighterMenuItem>& HighlighterMenu();

// The extension of a document name as the table compares it: the part from
// the last "." on, when that "." comes after the last "\", "/" and ":"
// (empty otherwise), upper-cased and trimmed, its first character removed
// when it contains a ".". "unit1.pas" gives "PAS"; "notes" and "a.b\c" give "".
std::string HighlighterExtension(std::string_view Name);

// The highlighter the extension table names for a normalised extension
// ("PAS", "CPP", ...); hlNone when the table has no such entry.
TEditorHighlighter HighlighterForExtension(std::string_view Extension);

// Sets the editor's highlighter after the extension of Name (a tab caption),
// or none (plain text) when the table does not name it.
void ChooseHighlighter(TEditorInterface& Editor, std::string_view Name);

class THighlighterSet : public QObject {
  Q_OBJECT

 public:
  // Creates the thirteen lexers, all drawing with the desktop's fixed-pitch font.
  explicit THighlighterSet(QObject* Parent = nullptr);

  // The shared lexer of a language; nullptr for hlNone.
  QsciLexer* Lexer(TEditorHighlighter Highlighter) const;
  // Whether editors highlight matching braces with this highlighter (every
  // language but XML).
  static bool MatchesBraces(TEditorHighlighter Highlighter) { return Highlighter != hlXML; }

 private:
  std::array<QsciLexer*, hlXML + 1> lexers_{};
};

}  // namespace merovix
