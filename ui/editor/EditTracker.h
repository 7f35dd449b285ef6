#pragma once
// Tells the program's changes from the user's edits in the code editor. A
// program change (TProgramChange) is neither reported nor undoable, and it
// empties the undo history so that undo never reaches across it. The user's
// edits are recorded line by line (TLineEditRecorder) and handed to the
// plug-ins when the input event that made them is done (TInputScope), or,
// for an edit outside any input event, once control is back in the event
// loop. Pending window events asked for meanwhile run after that report.
#include <QPointer>
#include <functional>

#include "ui/editor/AccessibleEvents.h"
#include "ui/editor/LineEditRecorder.h"

namespace merovix {

class TEditorInterface;

class TEditTracker {
 public:
  // Editor: whose plug-ins hear of the user's line edits; Widget: the editor
  // as the object the event loop knows; OnUserEdit: runs at each of the
  // user's changes before it is made.
  TEditTracker(TEditorInterface& Editor, QObject& Widget, TSciDocument& Document, TAccessibleEvents& Accessible,
               std::function<void()> OnUserEdit);

  // Brackets one input event of the editor.
  class TInputScope {
   public:
    explicit TInputScope(TEditTracker& Tracker);
    ~TInputScope();
    TInputScope(const TInputScope&) = delete;
    TInputScope& operator=(const TInputScope&) = delete;

   private:
    TEditTracker& tracker_;
    QPointer<QObject> alive_;  // a handler may have released the editor
  };

  // Brackets a change the program makes.
  class TProgramChange {
   public:
    explicit TProgramChange(TEditTracker& Tracker) : tracker_(Tracker) { tracker_.BeginProgramChange(); }
    ~TProgramChange() { tracker_.EndProgramChange(); }
    TProgramChange(const TProgramChange&) = delete;
    TProgramChange& operator=(const TProgramChange&) = delete;

   private:
    TEditTracker& tracker_;
  };

  // From the modification notification, before the change is made.
  void BeforeChange(TTextChange Change, long Position, long Length);
  // Lets pending window events run now, or after the report or change under
  // way when Busy (the editor's lines are held back) or one is.
  void ProcessPendingEvents(bool Busy);

 private:
  void BeginProgramChange();
  void EndProgramChange();
  void EndInput();
  // Hands the recorded line edits to the plug-ins; then, when RunEvents and
  // pending events were asked for, lets them run.
  void ReportUserEdits(bool RunEvents);

  TEditorInterface& editor_;
  QObject& widget_;
  TSciDocument& document_;
  TAccessibleEvents& accessible_;
  std::function<void()> onUserEdit_;
  TLineEditRecorder recorder_;
  int programDepth_ = 0;
  int inputDepth_ = 0;
  bool reporting_ = false;
  bool eventsWanted_ = false;
  bool reportScheduled_ = false;
};

}  // namespace merovix
