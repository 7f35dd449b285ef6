#include "ui/windows/CaretPanel.h"

#include <QLabel>
#include <QStatusBar>

#include "ui/editor/CodeEditor.h"
#include "ui/editor/LineAssist.h"

namespace merovix {

namespace {

QLabel* Panel(const char* objectName, const QString& description, QStatusBar& bar) {
  auto* panel = new QLabel;
  panel->setObjectName(QString::fromLatin1(objectName));
  // Named by its text, as the other panels: a fixed name would be read
  // instead of "Ln 34, Col 2".
  panel->setAccessibleDescription(description);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bar.addPermanentWidget(panel);
  return panel;
}

}  // namespace

TCaretPanel::TCaretPanel(QStatusBar& bar) {
  place_ = Panel("CaretPlacePanel", QStringLiteral("Caret position"), bar);
  // Wide enough for most places, so that the panels beside it do not move
  // at each key; the hints in the activity panel keep the rest of the bar.
  place_->setMinimumWidth(place_->fontMetrics().horizontalAdvance(QStringLiteral("Ln 9999, Col 99")));
  holder_ = Panel("CaretLinePanel", QStringLiteral("Caret line"), bar);
  place_->hide();
  holder_->hide();
}

TCaretPanel::~TCaretPanel() { QObject::disconnect(changed_); }

void TCaretPanel::Follow(TCodeEditor* editor) {
  QObject::disconnect(changed_);
  assist_ = TLineAssist::Of(editor);
  if (assist_) changed_ = QObject::connect(assist_, &TLineAssist::CaretChanged, place_, [this] { Refresh(); });
  Refresh();
}

void TCaretPanel::Refresh() {
  const bool shown = !assist_.isNull();
  place_->setVisible(shown);
  holder_->setVisible(shown);
  if (!shown) return;
  place_->setText(assist_->CaretPlace());
  holder_->setText(assist_->CaretLineHolder());
}

}  // namespace merovix
