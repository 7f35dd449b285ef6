#include "ui/editor/EditTracker.h"

#include <QCoreApplication>
#include <utility>

#include "collab/EditorInterface.h"

namespace merovix {

TEditTracker::TEditTracker(TEditorInterface& Editor, QObject& Widget, TSciDocument& Document,
                           TAccessibleEvents& Accessible, std::function<void()> OnUserEdit)
    : editor_(Editor),
      widget_(Widget),
      document_(Document),
      accessible_(Accessible),
      onUserEdit_(std::move(OnUserEdit)),
      recorder_(Document) {}

TEditTracker::TInputScope::TInputScope(TEditTracker& Tracker) : tracker_(Tracker), alive_(&Tracker.widget_) {
  ++tracker_.inputDepth_;
}

TEditTracker::TInputScope::~TInputScope() {
  if (alive_) tracker_.EndInput();
}

void TEditTracker::EndInput() {
  if (--inputDepth_ > 0) return;
  accessible_.AfterChange();
  if (recorder_.HasChanges()) ReportUserEdits(true);
}

void TEditTracker::BeginProgramChange() {
  if (programDepth_++ > 0) return;
  // The user's edits so far reach the plug-ins before the program moves lines.
  ReportUserEdits(false);
  document_.CollectUndo(false);
}

void TEditTracker::EndProgramChange() {
  if (--programDepth_ > 0) return;
  document_.CollectUndo(true);
  document_.DropUndoHistory();
  accessible_.AfterChange();
}

void TEditTracker::BeforeChange(TTextChange Change, long Position, long Length) {
  accessible_.BeforeChange(Change, Position, Length);
  if (programDepth_ > 0) return;
  if (Change == TTextChange::Insert)
    recorder_.BeforeInsert(Position, Length);
  else
    recorder_.BeforeDelete(Position, Length);
  if (onUserEdit_) onUserEdit_();
  // An edit outside any input event (a slot called by code) is reported
  // once control is back in the event loop.
  if (inputDepth_ == 0 && !reportScheduled_) {
    reportScheduled_ = true;
    QMetaObject::invokeMethod(
        &widget_,
        [this] {
          reportScheduled_ = false;
          if (inputDepth_ > 0) return;
          accessible_.AfterChange();
          ReportUserEdits(true);
        },
        Qt::QueuedConnection);
  }
}

void TEditTracker::ReportUserEdits(bool RunEvents) {
  if (reporting_) return;  // the report under way picks the new ones up
  reporting_ = true;
  for (std::vector<TLineChange> changes = recorder_.Take(); !changes.empty(); changes = recorder_.Take()) {
    for (const TLineChange& change : changes) {
      if (change.Inserted)
        editor_.NotifyRowsInserted(change.First, change.Count);
      else
        editor_.NotifyRowsDeleted(change.First, change.Count);
    }
  }
  reporting_ = false;
  if (RunEvents && eventsWanted_ && programDepth_ == 0) {
    eventsWanted_ = false;
    // Last: a handler run here may release the editor (with deleteLater).
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void TEditTracker::ProcessPendingEvents(bool Busy) {
  // Inside a report or a program change the editor must not change under
  // its caller; the events run once the report is done.
  if (reporting_ || programDepth_ > 0 || Busy) {
    eventsWanted_ = true;
    return;
  }
  // User input waits for the event loop, so that keys stay in their order.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace merovix
