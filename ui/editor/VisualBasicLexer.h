#pragma once
// Highlighting for Visual Basic and VBScript. QScintilla wraps no lexer
// class around them, but its Scintilla carries both lexers (SCLEX_VB,
// SCLEX_VBSCRIPT); this lexer selects one by number and gives it keyword
// lists and colours, so that the code really is highlighted.
#include <Qsci/qscilexer.h>

namespace merovix {

class TVisualBasicLexer : public QsciLexer {
  Q_OBJECT

 public:
  enum TDialect { VisualBasic, VBScript };

  // Style numbers of Scintilla's Basic lexers.
  enum {
    Default = 0,
    Comment = 1,
    Number = 2,
    Keyword = 3,
    String = 4,
    Preprocessor = 5,
    Operator = 6,
    Identifier = 7,
    Date = 8,
    UnclosedString = 9,
    Function = 10,
    Keyword3 = 11,
    Keyword4 = 12,
    Constant = 13,
    Assembler = 14,
    Label = 15,
    Error = 16,
    HexNumber = 17,
    BinaryNumber = 18,
  };

  explicit TVisualBasicLexer(TDialect Dialect, QObject* Parent = nullptr);

  const char* language() const override;
  int lexerId() const override;
  QString description(int Style) const override;
  // Set 1: statements and types; set 2: built-in functions. Lower case: the
  // lexer compares words in lower case.
  const char* keywords(int Set) const override;
  bool caseSensitive() const override { return false; }
  QColor defaultColor(int Style) const override;
  QColor defaultPaper(int Style) const override;
  bool defaultEolFill(int Style) const override;

 private:
  TDialect dialect_;
};

}  // namespace merovix
