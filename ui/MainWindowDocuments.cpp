// The main window's document tabs: one tab, editor, manager and binding per
// open document; commit, refresh, close, hot tracking, the highlighter and
// the line commands of the editors' menu.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/AddNoteForm.h"
#include "ui/BodyProgress.h"
#include "ui/BusyCursor.h"
#include "ui/editor/CodeEditor.h"
#include "ui/MainWindow.h"
#include "ui/TextBytes.h"

namespace merovix {

// A closed document's binding, manager and tab page. They are released once
// control is back in the event loop: the tab may close while its editor is
// still inside its own input handler (the editor lets pending events run
// after the user's line edits). The window owns what is still waiting.
class TMerovixMain::TRetiredDocument : public QObject {
 public:
  TRetiredDocument(std::unique_ptr<TMerovixProxy> Binding, std::unique_ptr<TMessengingManager> Manager,
                   QWidget* Page, QObject* Owner)
      : QObject(Owner), binding_(std::move(Binding)), manager_(std::move(Manager)), page_(Page) {
    if (page_) {
      page_->hide();
      page_->setParent(nullptr);
    }
    deleteLater();
  }
  ~TRetiredDocument() override {
    binding_.reset();  // detaches from the editor, which is still there
    manager_.reset();
    delete page_;
  }

 private:
  std::unique_ptr<TMerovixProxy> binding_;
  std::unique_ptr<TMessengingManager> manager_;
  QWidget* page_;
};

namespace {

// From this size on, filling an editor takes long enough to show the busy cursor.
constexpr size_t kLongLoadBytes = 1 << 20;

}  // namespace

void TMerovixMain::ClientDocumentProgress(const TGUID& DocumentID, size_t Bytes) {
  const TDOCUMENTINFO* record = client_->Documents.FindDocumentInfo(DocumentID);
  bodyProgress_->Update(DocumentID, FromBytes(record ? record->Name : GUIDToString(DocumentID)), Bytes);
}

void TMerovixMain::ClientDocumentData(const TGUID& DocumentID, const std::string& Body) {
  const bool downloading = bodyProgress_->Active();
  if (TMerovixProxy* binding = proxies_.FindByDocument(DocumentID)) {
    // A refresh: the client has loaded the body into the binding already.
    binding->SetTracking(true);
  } else {
    OpenDocumentTab(DocumentID, Body);
  }
  bodyProgress_->Finish();
  if (downloading) SetStatus(QStringLiteral("Ready."));
}

void TMerovixMain::OpenDocumentTab(const TGUID& DocumentID, const std::string& Body) {
  if (proxies_.FindByDocument(DocumentID)) return;

  auto* page = new QWidget;
  auto manager = std::make_unique<TMessengingManager>();
  manager->DocumentID = DocumentID;
  manager->UserID = localUserID_;
  manager->OnDelta = client_->DeltaSender();
  auto* editor = new TCodeEditor(highlighters_, page);

  // A body whose document was never listed here is named by its id.
  const TDOCUMENTINFO* record = client_->Documents.FindDocumentInfo(DocumentID);
  const std::string caption = record ? record->Name : GUIDToString(DocumentID);
  page->setObjectName(QStringLiteral("DocumentTab"));
  editor->setObjectName(QStringLiteral("DocumentEditor"));
  editor->setAccessibleName(FromBytes(caption));
  ChooseHighlighter(*editor, caption);

  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor);
  editor->ClearAll();

  auto owned = std::make_unique<TMerovixProxy>(editor, manager.get(), MenuHandle(PopupMenu1), &gutterImages_,
                                               localUserID_);
  TMerovixProxy* binding = proxies_.Add(std::move(owned));
  binding->TabSheet = page;
  managers_[binding] = std::move(manager);
  pc_Pages->addTab(page, FromBytes(caption));

  // A body that fails to load leaves its good lines in the tab; the failure
  // is said once the tab is there.
  std::string failure;
  try {
    std::unique_ptr<TBusyCursor> busy;
    if (Body.size() >= kLongLoadBytes) busy = std::make_unique<TBusyCursor>();
    binding->LoadText(Body);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  binding->SetTracking(true);

  pc_Pages->setCurrentWidget(page);  // runs pc_PagesChange, which does the rest
  ShowDocumentMenu(true);
  currentProxy_ = binding;
  ShowHotTracking(*binding);
  editor->setFocus();
  if (!failure.empty())
    PostError(QStringLiteral("The document ") + FromBytes(caption) + QStringLiteral(" did not load completely: ") +
              FromBytes(failure));
}

void TMerovixMain::CloseDocumentTab(const TGUID& DocumentID) {
  TMerovixProxy* binding = proxies_.FindByDocument(DocumentID);
  if (!binding) return;
  bodyProgress_->Finish(DocumentID);  // a refresh still under way is not waited for
  binding->SetTracking(false);
  client_->SendCloseDocument(DocumentID);
  RetireDocument(binding);
}

void TMerovixMain::RetireDocument(TMerovixProxy* Binding) {
  if (currentProxy_ == Binding) currentProxy_ = nullptr;
  Binding->SetTracking(false);
  auto* page = static_cast<QWidget*>(Binding->TabSheet);
  std::unique_ptr<TMerovixProxy> binding = proxies_.Extract(Binding);
  std::unique_ptr<TMessengingManager> manager;
  if (auto found = managers_.find(Binding); found != managers_.end()) {
    manager = std::move(found->second);
    managers_.erase(found);
  }
  // Out of the list first, so that the tab change that follows finds the
  // document gone.
  if (const int index = pc_Pages->indexOf(page); index >= 0) pc_Pages->removeTab(index);
  new TRetiredDocument(std::move(binding), std::move(manager), page, this);
}

TCodeEditor* TMerovixMain::EditorOf(const TGUID& DocumentID) const {
  const TMerovixProxy* binding = proxies_.FindByDocument(DocumentID);
  return binding ? static_cast<TCodeEditor*>(binding->Editor) : nullptr;
}

// ---- The "Document" commands ---------------------------------------------------

void TMerovixMain::CommitDocument1Click() {
  if (currentProxy_) client_->SendCommit(currentProxy_->Manager->DocumentID);
}

void TMerovixMain::RefreshDocument1Click() {
  if (!currentProxy_) return;
  TMerovixProxy& binding = *currentProxy_;
  binding.Manager->ClearLines();
  binding.SetTracking(false);
  binding.Editor->ClearAll();
  const TGUID document = binding.Manager->DocumentID;
  const TDOCUMENTINFO* record = client_->Documents.FindDocumentInfo(document);
  // The server finds a document by its id alone; a document never listed
  // here is asked for without its folder.
  client_->RequestDocument(record ? record->FolderID : NullGUID, document);
}

void TMerovixMain::CloseDocument1Click() {
  if (currentProxy_) CloseDocumentTab(currentProxy_->Manager->DocumentID);
}

void TMerovixMain::LockLine1Click() {
  if (TMerovixProxy* binding = ActiveBinding()) binding->ToggleLockAtCaret();
}

void TMerovixMain::ShowDocumentMenu(bool Show) {
  Document1->menuAction()->setVisible(Show);
  // A hidden menu's keys would still act: F5 would refresh a document from
  // the file list.
  for (QAction* action : Document1->actions()) action->setEnabled(Show);
}

void TMerovixMain::HotTracking1Click() {
  if (!currentProxy_) return;
  currentProxy_->HotTracking = !currentProxy_->HotTracking;
  ShowHotTracking(*currentProxy_);
}

void TMerovixMain::ShowHotTracking(const TMerovixProxy& Binding) {
  statusPanels_[2]->setText(Binding.HotTracking ? QStringLiteral("HotTrack ON") : QStringLiteral("HotTrack OFF"));
}

void TMerovixMain::pc_PagesChange() {
  ShowDocumentMenu(pc_Pages->currentIndex() > 0);
  currentProxy_ = proxies_.FindBySheet(pc_Pages->currentWidget());
  if (currentProxy_) ShowHotTracking(*currentProxy_);
}

void TMerovixMain::SetHighlighter(TEditorHighlighter Highlighter) {
  if (currentProxy_) currentProxy_->Editor->SetHighlighter(Highlighter);
}

// ---- The editors' menu and its line commands ------------------------------------

TMerovixProxy* TMerovixMain::ActiveBinding() {
  currentProxy_ = proxies_.FindBySheet(pc_Pages->currentWidget());
  return currentProxy_;
}

void TMerovixMain::PopupMenu1Popup() {
  TMerovixProxy* binding = ActiveBinding();
  for (QAction* item : {AddaNote1, RemoveNote1, HIghlightLine1, RemoveHighlight1}) item->setVisible(false);
  if (!binding) return;
  HotTracking1->setChecked(binding->HotTracking);
  const int row = binding->PointerRow;
  if (row < 1 || binding->Manager->Count() < row) return;
  switch (binding->Manager->LockAt(row - 1)->LockType) {
    case qlAnnotated:
      RemoveNote1->setVisible(true);
      break;
    case qlNone:
      AddaNote1->setVisible(true);
      HIghlightLine1->setVisible(true);
      break;
    case qlHighlighted:
      RemoveHighlight1->setVisible(true);
      break;
    case qlLocked:
      break;
  }
}

TGUID TMerovixMain::PointerLine(TMerovixProxy& Binding, bool RequireCount) {
  const int row = Binding.PointerRow;
  TGUID id;
  if (row < 1 || (RequireCount && Binding.Manager->Count() < row)) return id;
  Binding.Manager->LineIDAt(row - 1, id);
  return id;
}

void TMerovixMain::ChangePointerLine(bool RequireCount,
                                     const std::function<void(TMessengingManager&, const TGUID&)>& Change) {
  TMerovixProxy* binding = ActiveBinding();
  if (!binding) return;
  const TGUID line = PointerLine(*binding, RequireCount);
  if (line.IsNull()) return;
  Change(*binding->Manager, line);
  binding->Editor->RepaintRow(binding->PointerRow);
}

void TMerovixMain::HighlightLine1Click() {
  ChangePointerLine(true, [](TMessengingManager& manager, const TGUID& line) { manager.Highlight(line, {}); });
}

void TMerovixMain::AddaNOte1Click() {
  TMerovixProxy* binding = ActiveBinding();
  if (!binding) return;
  const TGUID document = binding->Manager->DocumentID;
  const std::string note = addNoteForm_->AskNote();
  if (TrimmedBytes(note).empty()) return;
  // Only to the document it was asked for: its tab may be gone by now.
  ChangePointerLine(true, [&](TMessengingManager& manager, const TGUID& line) {
    if (manager.DocumentID == document) manager.Annotate(line, note);
  });
}

void TMerovixMain::RemoveHighlight1Click() {
  ChangePointerLine(false, [](TMessengingManager& manager, const TGUID& line) { manager.RemoveHighlight(line); });
}

void TMerovixMain::RemoveNote1Click() {
  ChangePointerLine(false, [](TMessengingManager& manager, const TGUID& line) { manager.RemoveNote(line, {}); });
}

}  // namespace merovix
