/*
 * Implements QsciLexer's virtual hooks for one of two dialects chosen at construction. QScintilla
 * calls lexerId to pick Scintilla's built-in lexer, keywords to fill its word lists, and the
 * default methods to style each style number. Only keyword set 1 and the language name differ
 * between the dialects; functions, colours and paper are shared. Styles not handled here fall back
 * to QsciLexer's defaults.
 */
#include "ui/editor/VisualBasicLexer.h"

#include <Qsci/qsciscintillabase.h>

namespace merovix {

namespace {

// Space-separated words, handed to Scintilla unchanged as word list 1.
const char kVisualBasicKeywords[] =
    "addressof alias and as attribute base begin boolean byref byte byval call case cdecl class const currency "
    "date declare defbool defbyte defcur defdate defdbl defdec defint deflng defobj defsng defstr defvar dim do "
    "double each else elseif empty end enum eqv erase error event exit explicit false for friend function get "
    "global gosub goto if imp implements in integer is let lib like load lock long loop lset me mod new next not "
    "nothing null object on option optional or paramarray preserve private property public raiseevent redim rem "
    "resume return rset select set single static step stop string sub then to true type typeof unload until "
    "variant wend while with withevents xor";

// VBScript's set 1: it lacks Visual Basic's declaration and type words such as declare, byte or
// integer, and adds execute and randomize.
const char kVBScriptKeywords[] =
    "and byref byval call case class const dim do each else elseif empty end eqv erase error execute exit "
    "explicit false for function get goto if imp in is let loop me mod new next not nothing null on option or "
    "preserve private property public randomize redim rem resume select set step stop sub then to true until "
    "wend while with xor";

// Set 2 for both dialects; words found here take style 10 (Function).
const char kFunctions[] =
    "abs array asc atn cbool cbyte ccur cdate cdbl chr cint clng cos createobject csng cstr cvar dateadd datediff "
    "datepart dateserial datevalue day eval exp filter fix format formatcurrency formatdatetime formatnumber "
    "formatpercent getobject hex hour iif inputbox instr instrrev int isarray isdate isempty isnull isnumeric "
    "isobject join lbound lcase left len loadpicture log ltrim mid minute month monthname msgbox now oct replace "
    "rgb right rnd round rtrim second sgn sin space split sqr strcomp strconv strreverse tan time timer "
    "timeserial timevalue trim typename ubound ucase val vartype weekday weekdayname year";

}  // namespace

TVisualBasicLexer::TVisualBasicLexer(TDialect Dialect, QObject* Parent) : QsciLexer(Parent), dialect_(Dialect) {}

// The name QScintilla reports for this lexer, one per dialect.
const char* TVisualBasicLexer::language() const { return dialect_ == VisualBasic ? "VB" : "VBScript"; }

int TVisualBasicLexer::lexerId() const {
  return dialect_ == VisualBasic ? QsciScintillaBase::SCLEX_VB : QsciScintillaBase::SCLEX_VBSCRIPT;
}

// An empty string marks a style number as unused, so numbers above 18 count as no style of this
// lexer.
QString TVisualBasicLexer::description(int Style) const {
  switch (Style) {
    case Default: return tr("Default");
    case Comment: return tr("Comment");
    case Number: return tr("Number");
    case Keyword: return tr("Keyword");
    case String: return tr("String");
    case Preprocessor: return tr("Preprocessor");
    case Operator: return tr("Operator");
    case Identifier: return tr("Identifier");
    case Date: return tr("Date");
    case UnclosedString: return tr("Unclosed string");
    case Function: return tr("Function");
    case Keyword3: return tr("Keyword set 3");
    case Keyword4: return tr("Keyword set 4");
    case Constant: return tr("Constant");
    case Assembler: return tr("Inline assembler");
    case Label: return tr("Label");
    case Error: return tr("Error");
    case HexNumber: return tr("Hexadecimal number");
    case BinaryNumber: return tr("Binary number");
    default: return {};
  }
}

const char* TVisualBasicLexer::keywords(int Set) const {
  switch (Set) {
    // QsciLexer counts sets from 1, so set 1 fills Scintilla's first word list.
    case 1: return dialect_ == VisualBasic ? kVisualBasicKeywords : kVBScriptKeywords;
    case 2: return kFunctions;
    // Sets 3 and 4 stay empty, so no word takes the Keyword3 or Keyword4 styles.
    default: return nullptr;
  }
}

QColor TVisualBasicLexer::defaultColor(int Style) const {
  switch (Style) {
    // Related styles share a colour: the three number styles, the two string styles, and Date with
    // the numbers.
    case Comment: return QColor(0x00, 0x80, 0x00);
    case Number:
    case HexNumber:
    case BinaryNumber: return QColor(0x00, 0x7f, 0x7f);
    case Keyword: return QColor(0x00, 0x00, 0x9f);
    case String:
    case UnclosedString: return QColor(0x9f, 0x00, 0x9f);
    case Preprocessor: return QColor(0x7f, 0x7f, 0x00);
    case Operator: return QColor(0x40, 0x40, 0x40);
    case Date: return QColor(0x00, 0x7f, 0x7f);
    case Function: return QColor(0x00, 0x60, 0xc0);
    case Constant: return QColor(0x80, 0x40, 0x00);
    case Label: return QColor(0x7f, 0x00, 0x00);
    // Error's text colour and its paper in defaultPaper are set as a pair.
    case Error: return QColor(0xff, 0xff, 0xff);
    // Default, Identifier, Keyword3, Keyword4 and Assembler use QsciLexer's colour.
    default: return QsciLexer::defaultColor(Style);
  }
}

QColor TVisualBasicLexer::defaultPaper(int Style) const {
  switch (Style) {
    // Only UnclosedString and Error get their own paper.
    case UnclosedString: return QColor(0xe0, 0xc0, 0xe0);
    case Error: return QColor(0xc0, 0x00, 0x00);
    default: return QsciLexer::defaultPaper(Style);
  }
}

// EOL fill carries the unclosed string's paper to the window's edge, marking the rest of the line.
bool TVisualBasicLexer::defaultEolFill(int Style) const { return Style == UnclosedString; }

}  // namespace merovix
