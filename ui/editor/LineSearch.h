#pragma once
// What the find bar looks for in one line of a document: a plain text or a
// regular expression (Perl syntax), with or without letter case, anywhere or
// as a whole word. A match never spans two lines: lines are what users hold,
// and a replacement must stay within one.
//
// Lines are bytes (UTF-8 as the editor keeps them); match offsets count in
// bytes. A line that is not valid UTF-8 is searched byte for byte as
// Latin-1, so that every offset still names a byte of that line.
#include <QRegularExpression>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

struct TSearchOptions {
  bool MatchCase = false;
  bool WholeWord = false;
  bool RegularExpression = false;
};

struct TLineMatch {
  size_t Start = 0;   // byte offset into the line
  size_t Length = 0;  // bytes; never 0
  friend bool operator==(const TLineMatch&, const TLineMatch&) = default;
};

class TLineSearch {
 public:
  TLineSearch() = default;
  TLineSearch(const QString& Pattern, TSearchOptions Options);

  // False for an empty pattern or a regular expression that does not compile.
  bool Valid() const { return valid_; }
  // Why an expression does not compile; empty otherwise.
  QString Error() const { return error_; }

  // The matches in the line, left to right, not overlapping. A regular
  // expression's empty matches are passed over.
  std::vector<TLineMatch> Matches(std::string_view Line) const;

  // The text that replaces Match in Line: With as typed, and for a regular
  // expression with $0..$9 and \0..\9 standing for the match and its groups
  // ($$ and \\ for the characters themselves). Line breaks never come out.
  std::string Replacement(std::string_view Line, const TLineMatch& Match, const QString& With) const;

 private:
  QRegularExpression expression_;
  bool regular_ = false;
  bool valid_ = false;
  QString error_;
};

}  // namespace merovix
