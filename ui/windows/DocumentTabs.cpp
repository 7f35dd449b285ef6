#include "ui/windows/DocumentTabs.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "protocol/MerovixClient.h"
#include "ui/editor/CodeEditor.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/BodyProgress.h"
#include "ui/windows/BusyCursor.h"
#include "ui/windows/DiskChangeQuestions.h"
#include "ui/windows/EditingCommands.h"
#include "ui/windows/WindowFeedback.h"

namespace merovix {

struct TDocumentTabs::TOpenDocument {
  QWidget* Page = nullptr;          // the tab page (the binding's TabSheet), owned by the tab widget
  TCodeEditor* Editor = nullptr;    // on the page
  std::unique_ptr<TMessengingManager> Manager;
  TMerovixProxy* Binding = nullptr;  // owned by the proxy list
};

// A closed document's binding, manager and tab page. They are released once
// control is back in the event loop: the tab may close while its editor is
// still inside its own input handler (the editor lets pending events run
// after the user's line edits). The tab widget owns what is still waiting.
class TDocumentTabs::TRetired : public QObject {
 public:
  TRetired(std::unique_ptr<TMerovixProxy> binding, std::unique_ptr<TMessengingManager> manager, QWidget* page,
           QObject* owner)
      : QObject(owner), binding_(std::move(binding)), manager_(std::move(manager)), page_(page) {
    if (page_) {
      page_->hide();
      page_->setParent(nullptr);
    }
    deleteLater();
  }
  ~TRetired() override {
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

TDocumentTabs::TDocumentTabs(QWidget& sharedPage, TParts parts) : parts_(std::move(parts)) {
  pages_ = new QTabWidget;
  pages_->setObjectName(QStringLiteral("pc_Pages"));
  pages_->setAccessibleName(QStringLiteral("Pages"));
  pages_->setDocumentMode(true);
  pages_->addTab(&sharedPage, QStringLiteral("Shared"));
  pages_->hide();
  pageChange_ = QObject::connect(pages_, &QTabWidget::currentChanged, pages_,
                   [this] { parts_.Feedback.Guarded([this] { PageChanged(); }); });
}

TDocumentTabs::~TDocumentTabs() {
  // The tab widget outlives this object by a little (the window deletes it).
  QObject::disconnect(pageChange_);
  // The bindings before their editors and managers.
  current_ = nullptr;
  proxies_.Clear();
  documents_.clear();
}

TDocumentTabs::TOpenDocument* TDocumentTabs::FindByPage(const QWidget* page) const {
  for (const auto& document : documents_)
    if (page && document->Page == page) return document.get();
  return nullptr;
}

TDocumentTabs::TOpenDocument* TDocumentTabs::FindByDocument(const TGUID& documentID) const {
  for (const auto& document : documents_)
    if (document->Manager->DocumentID == documentID) return document.get();
  return nullptr;
}

TMerovixProxy* TDocumentTabs::CurrentProxy() const { return current_ ? current_->Binding : nullptr; }

TCodeEditor* TDocumentTabs::EditorOf(const TGUID& documentID) const {
  for (const auto& document : documents_)
    if (document->Manager->DocumentID == documentID) return document->Editor;
  return nullptr;
}

void TDocumentTabs::Renamed(const TGUID& documentID, const std::string& name) {
  TOpenDocument* document = FindByDocument(documentID);
  if (!document) return;
  QString caption = FromBytes(name);
  pages_->setTabText(pages_->indexOf(document->Page), caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
  document->Editor->setAccessibleName(FromBytes(name));
  ChooseHighlighter(*document->Editor, name);
}

void TDocumentTabs::DocumentProgress(const TGUID& documentID, size_t bytes) {
  const TDOCUMENTINFO* record = parts_.Client.Documents.FindDocumentInfo(documentID);
  parts_.Progress.Update(documentID, FromBytes(record ? record->Name : GUIDToString(documentID)), bytes);
}

void TDocumentTabs::DocumentData(const TGUID& documentID, const std::string& body, const TGUID& localUserID) {
  const bool downloading = parts_.Progress.Active();
  if (TMerovixProxy* binding = proxies_.FindByDocument(documentID)) {
    // A refresh: the client has loaded the body into the binding already.
    binding->SetTracking(true);
  } else {
    Open(documentID, body, localUserID);
  }
  parts_.Progress.Finish();
  if (downloading) parts_.SetStatus(QStringLiteral("Ready."));
}

void TDocumentTabs::Open(const TGUID& documentID, const std::string& body, const TGUID& localUserID) {
  if (IsOpen(documentID)) return;

  auto document = std::make_unique<TOpenDocument>();
  document->Page = new QWidget;
  document->Manager = std::make_unique<TMessengingManager>();
  document->Manager->DocumentID = documentID;
  document->Manager->UserID = localUserID;
  document->Manager->OnDelta = parts_.Client.DeltaSender();
  document->Editor = new TCodeEditor(parts_.Highlighters, document->Page);

  // A body whose document was never listed here is named by its id.
  const TDOCUMENTINFO* record = parts_.Client.Documents.FindDocumentInfo(documentID);
  const std::string caption = record ? record->Name : GUIDToString(documentID);
  document->Page->setObjectName(QStringLiteral("DocumentTab"));
  document->Editor->setObjectName(QStringLiteral("DocumentEditor"));
  document->Editor->setAccessibleName(FromBytes(caption));
  ChooseHighlighter(*document->Editor, caption);

  auto* layout = new QVBoxLayout(document->Page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(document->Editor);
  document->Editor->ClearAll();

  document->Binding = proxies_.Add(std::make_unique<TMerovixProxy>(
      document->Editor, document->Manager.get(), MenuHandle(&parts_.PopupMenu), &gutterImages_, localUserID));
  document->Binding->TabSheet = document->Page;
  TOpenDocument& opened = *documents_.emplace_back(std::move(document));
  pages_->addTab(opened.Page, TabCaption(FromBytes(caption)));

  // A body that fails to load leaves its good lines in the tab; the failure
  // is said once the tab is there.
  std::string failure;
  try {
    std::optional<TBusyCursor> busy;
    if (body.size() >= kLongLoadBytes) busy.emplace();
    opened.Binding->LoadText(body);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  opened.Binding->SetTracking(true);
  if (OnEditorOpened) OnEditorOpened(*opened.Binding, *opened.Editor);

  pages_->setCurrentWidget(opened.Page);  // runs PageChanged, which does the rest
  current_ = &opened;
  parts_.CurrentChanged(opened.Binding);
  opened.Editor->setFocus();
  if (!failure.empty())
    parts_.Feedback.PostError(QStringLiteral("The document ") + FromBytes(caption) +
                              QStringLiteral(" did not load completely: ") + FromBytes(failure));
}

void TDocumentTabs::Close(const TGUID& documentID) {
  TMerovixProxy* binding = proxies_.FindByDocument(documentID);
  if (!binding) return;
  parts_.Progress.Finish(documentID);  // a refresh still under way is not waited for
  binding->SetTracking(false);
  parts_.Client.SendCloseDocument(documentID);
  Retire(FindByPage(static_cast<QWidget*>(binding->TabSheet)));
}

void TDocumentTabs::RetireAll() {
  while (!documents_.empty()) Retire(documents_.back().get());
  current_ = nullptr;
}

void TDocumentTabs::Retire(TOpenDocument* document) {
  if (!document) return;
  if (current_ == document) current_ = nullptr;
  document->Binding->SetTracking(false);
  std::unique_ptr<TMerovixProxy> binding = proxies_.Extract(document->Binding);
  auto found = std::find_if(documents_.begin(), documents_.end(),
                            [document](const auto& entry) { return entry.get() == document; });
  std::unique_ptr<TOpenDocument> record = std::move(*found);
  documents_.erase(found);
  // Out of the list first, so that the tab change that follows finds the
  // document gone.
  if (const int index = pages_->indexOf(record->Page); index >= 0) pages_->removeTab(index);
  new TRetired(std::move(binding), std::move(record->Manager), record->Page, pages_);
}

// ---- The "Document" commands -----------------------------------------------------

void TDocumentTabs::Commit() {
  if (current_) parts_.Client.SendCommit(current_->Manager->DocumentID);
}

void TDocumentTabs::Refresh() {
  if (current_) Reload(*current_);
}

void TDocumentTabs::Reload(TOpenDocument& document) {
  TMerovixProxy& binding = *document.Binding;
  binding.Manager->ClearLines();
  binding.SetTracking(false);
  binding.Editor->ClearAll();
  const TGUID documentID = binding.Manager->DocumentID;
  const TDOCUMENTINFO* record = parts_.Client.Documents.FindDocumentInfo(documentID);
  // The server finds a document by its id alone; a document never listed
  // here is asked for without its folder.
  parts_.Client.RequestDocument(record ? record->FolderID : NullGUID, documentID);
}

namespace {

// How many lines of the manager the user holds (their typed text lives only
// here until they let go).
int HeldLines(TMessengingManager& manager) {
  int held = 0;
  for (int i = 0; i < manager.Count(); ++i)
    if (HeldBy(manager.LockAt(i), manager.UserID)) ++held;
  return held;
}

bool ConfirmDiscardHeldLines(QWidget* parent, const QString& fileName, int held) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                  QStringLiteral("Reloading %1 discards the text of the %2 line(s) you hold. Reload anyway?")
                      .arg(fileName)
                      .arg(held),
                  QMessageBox::Yes | QMessageBox::Cancel, parent);
  box.setObjectName(QStringLiteral("DiscardHeldLinesBox"));
  box.setAccessibleName(QStringLiteral("Discard held lines"));
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Reload"));
  box.button(QMessageBox::Yes)->setAccessibleName(QStringLiteral("Reload"));
  box.button(QMessageBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

void TDocumentTabs::ChangedOnDisk(QWidget* parent, const TGUID& documentID, const std::string& message,
                                  const std::string& version) {
  const TDOCUMENTINFO* record = parts_.Client.Documents.FindDocumentInfo(documentID);
  const QString fileName = FromBytes(record ? record->Name : GUIDToString(documentID));
  switch (AskAboutDiskChange(parent, FromBytes(message))) {
    case TDiskChangeChoice::Overwrite:
      if (ConfirmDiskOverwrite(parent, fileName)) parts_.Client.SendCommitOverwrite(documentID, version);
      return;
    case TDiskChangeChoice::Reload: {
      // The tab may have closed while the question was open.
      TOpenDocument* document = FindByDocument(documentID);
      if (document) {
        const int held = HeldLines(*document->Manager);
        if (held > 0 && !ConfirmDiscardHeldLines(parent, fileName, held)) return;
      }
      parts_.Client.SendReloadDocument(documentID);
      if ((document = FindByDocument(documentID))) Reload(*document);
      return;
    }
    case TDiskChangeChoice::Cancel:
      return;
  }
}

void TDocumentTabs::CloseCurrent() {
  if (current_) Close(current_->Manager->DocumentID);
}

void TDocumentTabs::LockLine() {
  if (TMerovixProxy* binding = ActiveBinding()) binding->ToggleLockAtCaret();
}

void TDocumentTabs::SetHighlighter(TEditorHighlighter highlighter) {
  if (current_) current_->Editor->SetHighlighter(highlighter);
}

void TDocumentTabs::PageChanged() {
  current_ = FindByPage(pages_->currentWidget());
  parts_.CurrentChanged(CurrentProxy());
}

// ---- The editors' line commands ---------------------------------------------------

TMerovixProxy* TDocumentTabs::ActiveBinding() {
  current_ = FindByPage(pages_->currentWidget());
  return CurrentProxy();
}

std::optional<TMerovixLockType> TDocumentTabs::PointerLineLock() {
  menuDocument_ = menuLine_ = TGUID();
  TMerovixProxy* binding = ActiveBinding();
  if (!binding) return std::nullopt;
  const int row = binding->PointerRow;
  if (row < 1 || binding->Manager->Count() < row) return std::nullopt;
  // The command runs later (a note is asked for first), when other lines may
  // have moved under that row.
  menuDocument_ = binding->Manager->DocumentID;
  binding->Manager->LineIDAt(row - 1, menuLine_);
  return binding->Manager->LockAt(row - 1)->LockType;
}

void TDocumentTabs::ChangePointerLine(bool requireCount,
                                      const std::function<void(TMessengingManager&, const TGUID&)>& change) {
  TMerovixProxy* binding = ActiveBinding();
  if (!binding) return;
  TGUID line;
  int row = 0;
  if (!menuLine_.IsNull() && menuDocument_ == binding->Manager->DocumentID) {
    const int index = binding->Manager->IndexOfLine(menuLine_);
    if (index < 0) return;  // the line was deleted meanwhile
    line = menuLine_;
    row = index + 1;
  } else {
    row = binding->PointerRow;
    if (row < 1 || (requireCount && binding->Manager->Count() < row)) return;
    binding->Manager->LineIDAt(row - 1, line);
  }
  if (line.IsNull()) return;
  change(*binding->Manager, line);
  binding->Editor->RepaintRow(row);
}

}  // namespace merovix
