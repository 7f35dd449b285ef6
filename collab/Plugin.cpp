/*
 * Maps each editor row to the manager's lock record, paints each row's lock mark into the gutter
 * once the editor has painted the rows, and turns the editor's row inserts and deletes into
 * manager line adds and deletes. Editor row r stands for manager index r - 1.
 */
#include "collab/Plugin.h"

namespace merovix {

TMerovixLineLock* RowLock(TMerovixManager& Manager, int Row) {
  const int index = Row - 1;
  // LockAt past the end would add a line.
  return index >= 0 && index < Manager.Count() ? Manager.LockAt(index) : nullptr;
}

int GutterGlyphIndex(const TMerovixLineLock* Lock, const TGUID& UserID) {
  if (!Lock) return giNone;
  switch (Lock->LockType) {
    case qlHighlighted:
      return giHighlighted;
    case qlLocked:
      return SameGUID(Lock->OwnerID, UserID) ? giOwnLocked : giOtherLocked;
    case qlAnnotated:
      return giAnnotated;
    default:
      return giNone;
  }
}

TMerovixPlugin::TMerovixPlugin(TEditorInterface* Editor) : TEditorPlugin(Editor) {}

void TMerovixPlugin::AfterRowsPainted(void* Canvas, const TRect&, int FirstRow, int LastRow) {
  TEditorInterface* editor = Editor();
  if (!editor || !Manager) return;
  const int h = editor->RowHeight();
  const int glyphHeight = Glyphs ? Glyphs->Height() : 0;
  // The mark is centred in its row and offset from the top visible row; e.g. a row height of 16, a
  // glyph height of 12, FirstRow 5 and TopRow 3 give 2 + 2 * 16 = 34.
  int y = (h - glyphHeight) / 2 + (FirstRow - editor->TopRow()) * h;
  for (int row = FirstRow; row <= LastRow; ++row, y += h) {
    const int index = GutterGlyphIndex(RowLock(*Manager, row), Manager->UserID);
    if (index != giNone && Glyphs) Glyphs->Draw(Canvas, kGutterGlyphX, y, index, true);
  }
}

void TMerovixPlugin::RowsInserted(int FirstRow, int Count) {
  if (!Tracking || !Manager) return;
  for (int k = 0; k < Count; ++k) {
    TGUID after;
    // The new row FirstRow + k has manager index FirstRow + k - 1, so the line above it stands at
    // index FirstRow + k - 2.
    Manager->LineIDAt(FirstRow + k - 2, after);
    Manager->AddLine(Manager->UserID, after, std::string());
  }
  // May run remote changes, or even release this plug-in: nothing after it.
  if (TEditorInterface* editor = Editor()) editor->ProcessPendingEvents();
}

void TMerovixPlugin::RowsDeleted(int FirstPosition, int Count) {
  if (!Tracking || !Manager) return;
  // FirstPosition is a manager index from 0, not a row. Each delete moves the next line down to
  // the same index, and the loop stops early once that index passes the end.
  for (int k = 0; k < Count && FirstPosition >= 0 && FirstPosition < Manager->Count(); ++k)
    Manager->DeleteLineAt(FirstPosition);
  if (TEditorInterface* editor = Editor()) editor->ProcessPendingEvents();
}

}  // namespace merovix
