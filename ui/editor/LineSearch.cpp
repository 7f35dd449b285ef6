/*
 * Searches one line of bytes with a QRegularExpression and converts between the expression's
 * UTF-16 offsets and the line's byte offsets. The constructor builds one expression from the
 * pattern, escaped when plain and wrapped in lookarounds for whole words. Matches decodes the line
 * and converts each non-empty match to bytes; Replacement decodes the same line again, reruns the
 * expression at the match and expands group references. TDecodedLine keeps the UTF-8 or Latin-1
 * reading so both conversions agree.
 */
#include "ui/editor/LineSearch.h"

#include <QStringConverter>

namespace merovix {

namespace {

// A line as text together with the way back from its character offsets to bytes.
struct TDecodedLine {
  QString Text;
  bool Latin1 = false;

  explicit TDecodedLine(std::string_view Line) {
    // Stateless keeps no partial sequence for a later call, so bytes cut off at the line's end
    // count as an error; any error switches to Latin-1, where one byte is one character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Text = decoder.decode(QByteArrayView(Line.data(), static_cast<qsizetype>(Line.size())));
    if (decoder.hasError()) {
      Latin1 = true;
      Text = QString::fromLatin1(Line.data(), static_cast<qsizetype>(Line.size()));
    }
  }

  size_t ByteOffset(qsizetype Offset) const {
    if (Latin1) return static_cast<size_t>(Offset);
    // Re-encodes the first Offset characters to count their bytes; in "é=x", offset 1 gives 2
    // bytes.
    return static_cast<size_t>(QStringView(Text).left(Offset).toUtf8().size());
  }
  qsizetype CharOffset(size_t Bytes) const {
    if (Latin1) return static_cast<qsizetype>(Bytes);
    // Walks the text once: lines are short.
    size_t bytes = 0;
    qsizetype i = 0;
    // Adds whole characters until Bytes is reached, so a byte offset inside a multi-byte character
    // rounds up to the next character.
    while (i < Text.size() && bytes < Bytes) {
      const char32_t c = Text.at(i).isHighSurrogate() && i + 1 < Text.size()
                             ? QChar::surrogateToUcs4(Text.at(i), Text.at(i + 1))
                             : Text.at(i).unicode();
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      i += c >= 0x10000 ? 2 : 1;
    }
    return i;
  }
  std::string Bytes(const QString& Part) const {
    if (Latin1) return Part.toLatin1().toStdString();
    return Part.toUtf8().toStdString();
  }
};

QString WithoutLineBreaks(QString Text) {
  Text.remove(QLatin1Char('\r'));
  Text.remove(QLatin1Char('\n'));
  return Text;
}

}  // namespace

TLineSearch::TLineSearch(const QString& Pattern, TSearchOptions Options) : regular_(Options.RegularExpression) {
  if (Pattern.isEmpty()) return;
  QString pattern = regular_ ? Pattern : QRegularExpression::escape(Pattern);
  // No word character may continue the match where it begins or ends with
  // one: "->x" is found in "a->x" but not in "a->xy". An expression may
  // begin and end with anything, so both ends are checked.
  if (Options.WholeWord) {
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    // The empty pattern returned earlier, so Pattern has a first and last character here.
    const bool front = regular_ || word(Pattern.front()), back = regular_ || word(Pattern.back());
    pattern = QStringLiteral("%1(?:%2)%3")
                  .arg(front ? QStringLiteral("(?<!\\w)") : QString(), pattern,
                       back ? QStringLiteral("(?!\\w)") : QString());
  }
  QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
  if (!Options.MatchCase) flags |= QRegularExpression::CaseInsensitiveOption;
  expression_ = QRegularExpression(pattern, flags);
  valid_ = expression_.isValid();
  if (!valid_) error_ = expression_.errorString();
}

std::vector<TLineMatch> TLineSearch::Matches(std::string_view Line) const {
  std::vector<TLineMatch> matches;
  if (!valid_ || Line.empty()) return matches;
  const TDecodedLine line(Line);
  QRegularExpressionMatchIterator it = expression_.globalMatch(line.Text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    // Empty matches, such as those "x*" yields between characters, are dropped so every TLineMatch
    // has a length above 0.
    if (match.capturedLength() == 0) continue;
    const size_t start = line.ByteOffset(match.capturedStart());
    const size_t end = line.ByteOffset(match.capturedEnd());
    matches.push_back({start, end - start});
  }
  return matches;
}

std::string TLineSearch::Replacement(std::string_view Line, const TLineMatch& Match, const QString& With) const {
  const TDecodedLine line(Line);
  if (!regular_ || !valid_) return line.Bytes(WithoutLineBreaks(With));
  const qsizetype start = line.CharOffset(Match.Start);
  const QRegularExpressionMatch match =
      expression_.match(line.Text, start, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
  QString result;
  for (qsizetype i = 0; i < With.size(); ++i) {
    const QChar c = With.at(i);
    if ((c == QLatin1Char('$') || c == QLatin1Char('\\')) && i + 1 < With.size()) {
      const QChar next = With.at(i + 1);
      if (next.isDigit()) {
        // Only one digit is read, so "$12" is group 1 followed by "2"; a group that took no part
        // adds nothing.
        if (match.hasMatch()) result += match.captured(next.digitValue());
        ++i;
        continue;
      }
      if (next == c) {
        result += c;
        ++i;
        continue;
      }
    }
    result += c;
  }
  return line.Bytes(WithoutLineBreaks(result));
}

}  // namespace merovix
