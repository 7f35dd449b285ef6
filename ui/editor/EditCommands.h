#pragma once
// The Edit menu's commands on one code editor. Each runs as the key it
// stands for (Ctrl+Z, Ctrl+Y, Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+A), so that the
// binding's key filter judges it exactly as it judges the key; and each is
// offered only when it can act.
namespace merovix {

class TCodeEditor;

enum class TEditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

bool EditCommandEnabled(TCodeEditor& Editor, TEditCommand Command);
void RunEditCommand(TCodeEditor& Editor, TEditCommand Command);

}  // namespace merovix
