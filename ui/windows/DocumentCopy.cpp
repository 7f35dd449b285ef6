/*
 * EditorLines copies the editor's lines in order. WriteDocumentCopy joins them in the document's
 * style and writes through QSaveFile, which replaces the target only on commit.
 */
#include "ui/windows/DocumentCopy.h"

#include <QSaveFile>

#include "collab/EditorInterface.h"

namespace merovix {

std::vector<std::string> EditorLines(const TEditorInterface& editor) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(editor.LineCount()));
  for (int i = 0; i < editor.LineCount(); ++i) lines.push_back(editor.Line(i));
  return lines;
}

QString WriteDocumentCopy(const QString& path, const std::vector<std::string>& lines, const TLineStyle& style) {
  const std::string text = JoinTextLines(lines, style);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // A short write cancels, so the target file stays as it was.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    const QString why = file.errorString();
    file.cancelWriting();
    return why;
  }
  if (!file.commit()) return file.errorString();
  // An empty text means success.
  return {};
}

}  // namespace merovix
