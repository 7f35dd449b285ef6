#pragma once
// Tells assistive technology what changed in the code editor's text and
// where its caret went, in the UTF-16 offsets of TEditorAccessible. Events
// are made only while accessibility is active; an insertion is announced
// once it is done, when its text can be read.
#include <optional>

#include "ui/editor/ScintillaCalls.h"

class QObject;

namespace merovix {

class TAccessibleEvents {
 public:
  // Source: the editor widget the events are about.
  TAccessibleEvents(QObject& Source, const TSciDocument& Document, const TSciView& View)
      : source_(Source), document_(Document), view_(View) {}

  // From the modification notification, before the change is made.
  void BeforeChange(TTextChange Change, long Position, long Length);
  // Announces an insertion still waiting.
  void AfterChange();
  // After the widget updated its view: the caret may have moved.
  void ViewUpdated();

 private:
  struct TInsert {
    int Offset = 0;
    long Position = 0;
    long Length = 0;
  };

  QObject& source_;
  const TSciDocument& document_;
  const TSciView& view_;
  std::optional<TInsert> insert_;
  int cursor_ = -1;
};

}  // namespace merovix
