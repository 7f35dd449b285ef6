/*
 * Turns a QTextDocument into one RTF text in two passes. TColourTable first walks every text
 * fragment to collect the colours, because the colour table must sit in the header before any run
 * refers to it. DocumentToRtf then writes the header (font table, colour table, default font and
 * size) and each block as a paragraph. AppendRun writes each fragment as a braced group with its
 * own controls. All text goes through AppendEscaped.
 */
#include "ui/text/RtfWriter.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <cmath>
#include <cstdint>
#include <vector>

namespace merovix {

namespace {

void AppendEscaped(std::string& out, const QString& text) {
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    switch (unit) {
      case u'\\': out += "\\\\"; continue;
      case u'{': out += "\\{"; continue;
      case u'}': out += "\\}"; continue;
      case u'\t': out += "\\tab "; continue;
      case QChar::LineSeparator: out += "\\line "; continue;
      case QChar::ParagraphSeparator: out += "\\par\n"; continue;
      case QChar::ObjectReplacementCharacter: continue;  // an image or other object: not kept
      default: break;
    }
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else if (unit >= 0x80) {
      out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
    }
    // C0 controls and DEL carry no text.
  }
}

// Half points, RTF's unit of font size; 0 when the size is not in points.
int HalfPoints(double points) { return points > 0 ? static_cast<int>(std::lround(points * 2)) : 0; }

// The colour table: entry 0 is the reader's automatic colour, then every
// colour the document's text uses, in order of first use.
class TColourTable {
 public:
  // Every fragment's colour is registered here, so later IndexOf calls from AppendRun find
  // existing entries and return the same indices the header listed.
  explicit TColourTable(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it) IndexOf(it.fragment().charFormat());
  }

  // 0 (automatic) for text without a colour of its own.
  size_t IndexOf(const QTextCharFormat& format) {
    // A format with no foreground brush keeps the reader's automatic colour.
    if (format.foreground().style() == Qt::NoBrush) return 0;
    const QRgb rgb = format.foreground().color().rgb();
    // Linear search; indices are offset by one for the automatic entry. For example, red, blue,
    // then red again gives 1, 2, 1.
    for (size_t i = 0; i < colours_.size(); ++i)
      if (colours_[i] == rgb) return i + 1;
    colours_.push_back(rgb);
    // After the push, the size equals the new entry's index.
    return colours_.size();
  }

  std::string Rtf() const {
    // The ";" right after \colortbl is the empty entry 0, the automatic colour.
    std::string out = "{\\colortbl;";
    for (QRgb rgb : colours_)
      out += "\\red" + std::to_string(qRed(rgb)) + "\\green" + std::to_string(qGreen(rgb)) + "\\blue" +
             std::to_string(qBlue(rgb)) + ";";
    return out + "}";
  }

 private:
  std::vector<QRgb> colours_;
};

// The braces confine bold, italic and the other controls to this run, so nothing carries over into
// the next run.
void AppendRun(std::string& out, const QTextFragment& fragment, TColourTable& colours) {
  const QTextCharFormat format = fragment.charFormat();
  out += "{";
  if (size_t colour = colours.IndexOf(format)) out += "\\cf" + std::to_string(colour);
  // Demi-bold and every heavier weight are written as bold.
  if (format.fontWeight() >= QFont::DemiBold) out += "\\b";
  if (format.fontItalic()) out += "\\i";
  if (format.fontUnderline()) out += "\\ul";
  // An unset size gives 0, and the run inherits the default size. A size of 10.5 pt gives \fs21.
  if (int size = HalfPoints(format.fontPointSize())) out += "\\fs" + std::to_string(size);
  out += " ";
  AppendEscaped(out, fragment.text());
  out += "}";
}

}  // namespace

std::string DocumentToRtf(const QTextDocument& document) {
  // Built before any output, since the header needs the complete table.
  TColourTable colours(document);
  const QFont font = document.defaultFont();

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil ";
  AppendEscaped(out, font.family());
  out += ";}}\n" + colours.Rtf() + "\n\\pard\\plain\\f0";
  // pointSizeF is -1 for a pixel-sized font, so no default \fs is written.
  if (int size = HalfPoints(font.pointSizeF())) out += "\\fs" + std::to_string(size);
  out += "\n";

  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // \par separates blocks rather than ending them, so the last block adds no empty paragraph.
    if (block != document.begin()) out += "\\par\n";
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().isValid()) AppendRun(out, it.fragment(), colours);
  }
  // Closes the group opened by "{\rtf1".
  out += "\n}\n";
  return out;
}

}  // namespace merovix
