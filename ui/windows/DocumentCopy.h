#pragma once
// "Save Copy As...": the document as the user sees it (the editor's lines,
// with what the user typed into lines not yet released) written to a file of
// the user's own, with the document's line ends and its bytes as they are.
#include <QString>
#include <string>
#include <vector>

#include "store/TextLines.h"

namespace merovix {

class TEditorInterface;

// The editor's lines, in order.
std::vector<std::string> EditorLines(const TEditorInterface& editor);

// Writes the lines joined in the style to path, replacing the file whole or
// leaving it as it was. Returns an empty text, or why it failed.
QString WriteDocumentCopy(const QString& path, const std::vector<std::string>& lines, const TLineStyle& style);

}  // namespace merovix
