#pragma once
// The user's own edits in one open document, for undo and redo: each step
// is what one key (or a run of typed characters in one line) did to a run
// of lines the user holds, kept by the lines' identities, so that a
// partner's lines coming and going elsewhere does not disturb it.
//
// The binding marks the start of every key (BeforeInput) and every place
// where the document changes otherwise (Observe: a remote change, a lock or
// unlock). What changed around the caret between a mark and the next becomes
// a step. Undo and redo change only lines the user holds (a run may pass
// over others' lines that it leaves as they are), and only when the run is
// exactly as the step left it; a step that no longer fits ends the
// history there. Lines come back as new lines of the user's (a line's
// identity cannot return once its deletion went out). When the user releases
// a line, every step that touched it goes.
#include <string>
#include <vector>

#include "collab/EditorInterface.h"
#include "collab/MerovixManager.h"
#include "core/Guid.h"

namespace merovix {

class TOwnEditHistory {
 public:
  // Editor rows show the manager's lines; the user's typing lives in the
  // editor's rows until the line is released. Neither is owned.
  TOwnEditHistory(TEditorInterface& Editor, TMerovixManager& Manager, const TGUID& UserID)
      : editor_(Editor), manager_(Manager), userID_(UserID) {}

  // A key or a character is about to act at the caret (Typing: one that
  // types a character, whose steps merge while they stay in one line).
  void BeforeInput(bool Typing);
  // A command is about to change rows First to Last (from 1), a replace.
  void BeforeRows(int First, int Last);
  // Closes what the user changed since the last mark into a step.
  void Observe();
  // The user released Line: its history ends.
  void LineReleased(const TGUID& Line);
  // The document was loaded again or emptied.
  void Clear();

  bool CanUndo();
  bool CanRedo();
  // False when there was nothing to undo (redo) or the step no longer fits.
  bool Undo();
  bool Redo();

  size_t UndoCount() const { return undo_.size(); }
  size_t RedoCount() const { return redo_.size(); }

 private:
  struct TLineText {
    TGUID Line;
    std::string Text;
    bool Held = false;  // the user's when it was read
  };
  // Lines From Before to After changed into the lines of After; both runs
  // stand just below Above (null: at the top).
  struct TStep {
    TGUID Above;
    std::vector<TLineText> Before;
    std::vector<TLineText> After;
    bool Typing = false;
  };
  struct TMark {
    bool Active = false;
    bool Typing = false;
    bool AtTop = false;
    bool AtBottom = false;
    std::vector<TLineText> Lines;
  };

  std::vector<TLineText> Rows(int First, int Last) const;
  bool Aligned() const;
  // Where the run From stands now, if it stands there as it should (every
  // line the user's, with that text); -1 otherwise.
  int Locate(const TStep& Step, const std::vector<TLineText>& From, const std::vector<TLineText>& To) const;
  void Mark(int First, int Last, bool Typing);
  // Turns the step's run back (Undoing) or forth, the run standing at At;
  // lines that come back get new ids, renamed in every step.
  void Apply(TStep& Step, bool Undoing, int At);
  void Renamed(const TGUID& Old, const TGUID& New);
  void Push(TStep Step);

  TEditorInterface& editor_;
  TMerovixManager& manager_;
  TGUID userID_;
  TMark mark_;
  std::vector<TStep> undo_;
  std::vector<TStep> redo_;
};

}  // namespace merovix
