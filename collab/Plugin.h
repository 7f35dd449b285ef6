#pragma once
// The editor plug-in of a document binding: it mirrors the lines the user's
// editing inserts or deletes into the document's messaging manager (which
// announces them) and draws each row's lock mark into the gutter.
#include "collab/EditorInterface.h"
#include "collab/MessagingManager.h"

namespace merovix {

// Gutter image indexes of the lock marks.
inline constexpr int giOtherLocked = 0;  // closed padlock
inline constexpr int giOwnLocked = 1;    // open padlock
inline constexpr int giHighlighted = 3;
inline constexpr int giAnnotated = 6;
inline constexpr int giNone = -1;
// Left edge of the marks in the gutter.
inline constexpr int kGutterGlyphX = 14;

// The lock record of editor row Row (from 1), or nullptr when the row holds
// no line. Looking at a row never adds a line: the server gives every
// document at least one line, so a copy is empty only while its lines are on
// their way (a snapshot, or lines the server puts back), and a first line
// made then would be one nobody asked for.
TMerovixLineLock* RowLock(TMerovixManager& Manager, int Row);

// The gutter mark of a record as seen by user UserID; giNone for none.
int GutterGlyphIndex(const TMerovixLineLock* Lock, const TGUID& UserID);

class TMerovixPlugin : public TEditorPlugin {
 public:
  // Registers with Editor; unregistered when destroyed.
  explicit TMerovixPlugin(TEditorInterface* Editor);

  TGutterGlyphs* Glyphs = nullptr;       // not owned
  TMessengingManager* Manager = nullptr; // not owned
  // Edit tracking: when false the two line callbacks do nothing.
  bool Tracking = false;

  void AfterRowsPainted(void* Canvas, const TRect& Clip, int FirstRow, int LastRow) override;
  // Each new row becomes a new empty line after the line above it, locked
  // by the local user and announced.
  void RowsInserted(int FirstRow, int Count) override;
  // Removes the run of Count lines starting at FirstPosition, each announced.
  void RowsDeleted(int FirstPosition, int Count) override;
};

}  // namespace merovix
