#include "ui/windows/DocumentTabs.h"

#include <QApplication>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "collab/HeldLines.h"
#include "ui/dialogs/PlainMessage.h"
#include "ui/windows/DiscardQuestion.h"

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
  QString Name;                      // the document's, as its tab shows it
  std::string FolderPath;            // its folder's, as the share names it ("": the share's own)
  TGUID FolderID;                    // the folder it was listed for (the client's records may go)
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
  if (arriving_) delete arriving_->Page;  // in no tab yet: its editor goes with it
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
  document->Name = FromBytes(name);
  ShowMark(*document);
  document->Editor->setAccessibleName(document->Name);
  ChooseHighlighter(*document->Editor, name);
}

void TDocumentTabs::DocumentProgress(const TGUID& documentID, size_t bytes, const TGUID& localUserID) {
  const TDOCUMENTINFO* record = parts_.Client.Documents.FindDocumentInfo(documentID);
  parts_.Progress.Update(documentID, FromBytes(record ? record->Name : GUIDToString(documentID)), bytes);
  // A long first body: the client loads it into a binding while the rest
  // is on its way, and the tab shows once the body is whole.
  if (IsOpen(documentID)) return;  // an arriving document counts as open
  DropArriving();
  arriving_ = Make(documentID, localUserID);
}

void TDocumentTabs::BodyFailed() {
  if (!arriving_) return;
  // The lines read before the failure are shown (as for a body that fails
  // to load into a new tab); a body that gave none leaves no tab.
  if (arriving_->Manager->Count() == 0) {
    DropArriving();
    return;
  }
  std::unique_ptr<TOpenDocument> document = std::move(arriving_);
  document->Binding->CatchUpEditor();
  Present(std::move(document), {});
}

bool TDocumentTabs::Arriving(const TGUID& documentID) const {
  return arriving_ && arriving_->Manager->DocumentID == documentID;
}

void TDocumentTabs::DropArriving() {
  if (!arriving_) return;
  std::unique_ptr<TOpenDocument> document = std::move(arriving_);
  document->Binding->SetTracking(false);
  new TRetired(proxies_.Extract(document->Binding), std::move(document->Manager), document->Page, pages_);
}

void TDocumentTabs::DocumentData(const TGUID& documentID, std::string_view body, const TGUID& localUserID) {
  const bool downloading = parts_.Progress.Active();
  QStringList notes;
  if (Arriving(documentID)) {
    // The client has loaded the body into the new tab's binding as it came.
    Present(std::move(arriving_), {});
  } else if (TMerovixProxy* binding = proxies_.FindByDocument(documentID)) {
    // A refresh: the client has loaded the body into the binding already.
    binding->SetTracking(true);
    loading_.erase(documentID);
    // The text of the lines the user held goes back into it.
    if (TOpenDocument* document = FindByDocument(documentID); document && keeper_.Keeps(documentID))
      notes = keeper_.GiveBack(*binding, document->Name);
  } else {
    Open(documentID, body, localUserID);
  }
  parts_.Progress.Finish();
  if (downloading) parts_.SetStatus(QStringLiteral("Ready."));
  if (notes.isEmpty()) return;
  // Where the user's text went is worth a box: the status line moves on.
  const QString text = notes.join(QLatin1Char('\n'));
  parts_.SetStatus(notes.first());
  QMetaObject::invokeMethod(
      pages_, [this, text] { ShowPlainMessage(pages_, text); }, Qt::QueuedConnection);
}

void TDocumentTabs::Open(const TGUID& documentID, std::string_view body, const TGUID& localUserID) {
  if (IsOpen(documentID)) return;
  std::unique_ptr<TOpenDocument> document = Make(documentID, localUserID);
  // A body that fails to load leaves its good lines in the tab; the failure
  // is said once the tab is there.
  std::string failure;
  try {
    std::optional<TBusyCursor> busy;
    if (body.size() >= kLongLoadBytes) busy.emplace();
    document->Binding->LoadText(body);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  Present(std::move(document), failure);
}

std::unique_ptr<TDocumentTabs::TOpenDocument> TDocumentTabs::Make(const TGUID& documentID, const TGUID& localUserID) {
  auto document = std::make_unique<TOpenDocument>();
  document->Page = new QWidget;
  document->Manager = std::make_unique<TMessengingManager>();
  document->Manager->DocumentID = documentID;
  document->Manager->UserID = localUserID;
  // While the link is down a change goes nowhere: it is recorded, to count
  // when the server's copy is back.
  document->Manager->OnDelta = [this, send = parts_.Client.DeltaSender()](TMessengingManager* sender,
                                                                         const TMXDelta& delta) {
    if (linkDown_)
      keeper_.Record(sender->DocumentID, delta);
    else
      send(sender, delta);
  };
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
  document->Name = FromBytes(caption);
  if (record) {
    document->FolderPath = FolderPath(record->FolderID);
    document->FolderID = record->FolderID;
  }
  return document;
}

void TDocumentTabs::Present(std::unique_ptr<TOpenDocument> document, const std::string& failure) {
  TOpenDocument& opened = *documents_.emplace_back(std::move(document));
  pages_->addTab(opened.Page, TabCaption(opened.Name));
  ShowMark(opened);

  opened.Binding->SetTracking(true);
  if (OnEditorOpened) OnEditorOpened(*opened.Binding, *opened.Editor);
  // From now on a change of the text is a change not yet committed.
  TCodeEditor* editor = opened.Editor;
  // (The editor asks Scintilla only for the notices before each change.)
  QObject::connect(editor, &QsciScintillaBase::SCN_MODIFIED, editor, [this, editor](int, int type) {
    if (!(type & (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE))) return;
    for (const auto& open : documents_)
      if (open->Editor == editor) TextChanged(open->Manager->DocumentID);
  });

  pages_->setCurrentWidget(opened.Page);  // runs PageChanged, which does the rest
  current_ = &opened;
  parts_.CurrentChanged(opened.Binding);
  opened.Editor->setFocus();
  if (!failure.empty())
    parts_.Feedback.PostError(QStringLiteral("The document ") + opened.Name +
                              QStringLiteral(" did not load completely: ") + FromBytes(failure));
}

void TDocumentTabs::Close(const TGUID& documentID) {
  TMerovixProxy* binding = proxies_.FindByDocument(documentID);
  if (!binding || !FindByDocument(documentID)) return;  // no tab (yet)
  parts_.Progress.Finish(documentID);  // a refresh still under way is not waited for
  binding->SetTracking(false);
  parts_.Client.SendCloseDocument(documentID);
  Retire(FindByPage(static_cast<QWidget*>(binding->TabSheet)));
}

void TDocumentTabs::RetireAll() {
  DropArriving();
  while (!documents_.empty()) Retire(documents_.back().get());
  current_ = nullptr;
  linkDown_ = false;
  keeper_.ForgetOffline();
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
  const TGUID documentID = record->Manager->DocumentID;
  marks_.Forget(documentID);
  keeper_.Forget(documentID);
  loading_.erase(documentID);
  commitsPending_.erase(documentID);
  sought_.erase(documentID);
  // Out of the list first, so that the tab change that follows finds the
  // document gone.
  if (const int index = pages_->indexOf(record->Page); index >= 0) pages_->removeTab(index);
  new TRetired(std::move(binding), std::move(record->Manager), record->Page, pages_);
}

// ---- The "Document" commands -----------------------------------------------------

void TDocumentTabs::Commit() {
  if (current_) CommitDocument(*current_);
}

void TDocumentTabs::CommitDocument(TOpenDocument& document) {
  // The server writes its copy: the typing in held lines goes there first,
  // the locks kept.
  PublishHeldLines(*document.Binding);
  const TGUID documentID = document.Manager->DocumentID;
  marks_.CommitAsked(documentID);
  commitsPending_.insert(documentID);
  parts_.Client.SendCommit(documentID);
}

void TDocumentTabs::Committed(const TGUID& documentID) {
  commitsPending_.erase(documentID);
  TOpenDocument* document = FindByDocument(documentID);
  if (!document) return;
  if (marks_.Committed(documentID)) ShowMark(*document);
  parts_.SetStatus(QStringLiteral("Committed %1.").arg(document->Name));
}

void TDocumentTabs::CommittedElsewhere(const std::string& documentName) {
  const QString name = FromBytes(documentName);
  TOpenDocument* named = nullptr;
  for (const auto& document : documents_) {
    if (document->Name != name) continue;
    if (named) return;  // two of that name in different folders: which one is not known
    named = document.get();
  }
  if (named && marks_.CommittedElsewhere(named->Manager->DocumentID)) ShowMark(*named);
}

void TDocumentTabs::CommitFailed() {
  ++commitFailures_;
  commitsPending_.clear();
}

bool TDocumentTabs::CommitAndWait(const std::vector<TGUID>& documents) {
  const int failures = commitFailures_;
  for (const TGUID& id : documents)
    if (TOpenDocument* document = FindByDocument(id)) CommitDocument(*document);
  // The server's answer comes through the event loop; a server that never
  // answers commits is given a while.
  constexpr int kAnswerWaitMs = 10000;
  QElapsedTimer waited;
  waited.start();
  const auto answered = [&] {
    return std::none_of(documents.begin(), documents.end(),
                        [&](const TGUID& id) { return commitsPending_.count(id) != 0; });
  };
  while (!answered() && commitFailures_ == failures && waited.elapsed() < kAnswerWaitMs)
    TWindowFeedback::RunPendingEvents(20);
  return commitFailures_ == failures && parts_.Client.Connected();
}

bool TDocumentTabs::HasUnsavedWork(TOpenDocument& document) {
  return marks_.Uncommitted(document.Manager->DocumentID) || HasUnpublishedTyping(*document.Binding);
}

bool TDocumentTabs::ConfirmDiscardAll(QWidget* parent, const QString& when) {
  std::vector<TGUID> unsaved;
  QStringList names;
  for (const auto& document : documents_) {
    if (!HasUnsavedWork(*document)) continue;
    unsaved.push_back(document->Manager->DocumentID);
    names << document->Name;
  }
  if (unsaved.empty()) return true;
  switch (AskCommitBeforeDiscard(parent, QStringLiteral("Commit the changes to %1 %2?").arg(NameList(names), when))) {
    case TDiscardChoice::Commit:
      return CommitAndWait(unsaved);
    case TDiscardChoice::Discard:
      return true;
    case TDiscardChoice::Cancel:
      return false;
  }
  return false;
}

void TDocumentTabs::PublishAllTyping() {
  for (const auto& document : documents_) PublishHeldLines(*document->Binding);
}

void TDocumentTabs::TextChanged(const TGUID& documentID) {
  if (loading_.count(documentID)) return;
  const bool before = marks_.Uncommitted(documentID);
  marks_.Changed(documentID);
  if (!before)
    if (TOpenDocument* document = FindByDocument(documentID)) ShowMark(*document);
}

void TDocumentTabs::ShowMark(TOpenDocument& document) {
  const int index = pages_->indexOf(document.Page);
  if (index < 0) return;
  const bool uncommitted = marks_.Uncommitted(document.Manager->DocumentID);
  pages_->setTabText(index, TUncommittedMarks::Caption(document.Name, uncommitted));
  pages_->tabBar()->setAccessibleTabName(index, TUncommittedMarks::AccessibleName(document.Name, uncommitted));
}

void TDocumentTabs::Refresh() {
  if (!current_) return;
  TOpenDocument& document = *current_;
  // A refresh shows the server's copy: typing not yet published would go.
  if (HasUnpublishedTyping(*document.Binding)) {
    const TGUID documentID = document.Manager->DocumentID;
    if (!MayDiscard(documentID, QStringLiteral("Commit the changes to %1 before refreshing it?").arg(document.Name)))
      return;
    // The tab may have closed meanwhile.
    if (TOpenDocument* still = FindByDocument(documentID)) Reload(*still);
    return;
  }
  Reload(document);
}

void TDocumentTabs::LinkLost() {
  linkDown_ = true;
  DropArriving();  // the rest of its body will not come on a new connection
}

void TDocumentTabs::ReopenAll() {
  for (const auto& document : documents_) Reload(*document, true);
  linkDown_ = false;
  keeper_.ForgetOffline();  // of documents no longer open
}

std::string TDocumentTabs::FolderPath(const TGUID& folderID) const {
  const TFOLDERINFO* folder = parts_.Client.Folders.FindFolderInfo(folderID);
  // The share's own folder is the one whose parent is no folder.
  if (!folder || !parts_.Client.Folders.FindFolderInfo(folder->ParentID)) return std::string();
  return folder->Name;
}

bool TDocumentTabs::ReopenRefused(const TGUID& documentID) {
  TOpenDocument* document = FindByDocument(documentID);
  if (!document || !keeper_.Keeps(documentID) || !document->Binding->AwaitingSnapshot()) return false;
  sought_.insert(documentID);
  return true;
}

std::vector<std::string> TDocumentTabs::FoldersSought() const {
  std::vector<std::string> folders;
  for (const auto& document : documents_)
    if (sought_.count(document->Manager->DocumentID) && !document->FolderPath.empty() &&
        std::find(folders.begin(), folders.end(), document->FolderPath) == folders.end())
      folders.push_back(document->FolderPath);
  return folders;
}

QStringList TDocumentTabs::GiveUpSought() {
  QStringList names;
  std::vector<TOpenDocument*> gone;
  for (const auto& document : documents_)
    if (sought_.count(document->Manager->DocumentID)) gone.push_back(document.get());
  for (TOpenDocument* document : gone) {
    names << document->Name;
    KeepReadOnly(document);
  }
  sought_.clear();
  PageChanged();
  return names;
}

void TDocumentTabs::FindAgainByName(const std::vector<TListedDocument>& listed) {
  for (const auto& document : documents_) {
    const TGUID old = document->Manager->DocumentID;
    if (!sought_.count(old)) continue;
    for (const TListedDocument& entry : listed) {
      const TGUID& id = entry.ID;
      if (FromBytes(entry.Name) != document->Name || FolderPath(entry.Folder) != document->FolderPath || IsOpen(id))
        continue;
      // The same document under the id the share gives it now.
      sought_.erase(old);
      document->Manager->DocumentID = id;
      keeper_.Rename(old, id);
      marks_.Forget(old);
      marks_.Changed(id);
      loading_.erase(old);
      loading_.insert(id);
      document->FolderID = entry.Folder;
      parts_.Client.RequestDocument(entry.Folder, id);
      break;
    }
  }
}

void TDocumentTabs::KeepAllReadOnly() {
  DropArriving();
  current_ = nullptr;
  while (!documents_.empty()) KeepReadOnly(documents_.back().get());
  loading_.clear();
  commitsPending_.clear();
  sought_.clear();
}

void TDocumentTabs::KeepReadOnly(TOpenDocument* document) {
  if (current_ == document) current_ = nullptr;
  TCodeEditor& editor = *document->Editor;
  document->Binding->SetTracking(false);
  // A tab still waiting for the server's copy shows what it had.
  if (const std::vector<std::string>* text = keeper_.Text(document->Manager->DocumentID)) {
    editor.ClearAll();
    for (size_t i = 0; i < text->size(); ++i) editor.InsertLine(static_cast<int>(i), (*text)[i]);
  }
  std::unique_ptr<TMerovixProxy> binding = proxies_.Extract(document->Binding);
  auto found = std::find_if(documents_.begin(), documents_.end(),
                            [document](const auto& entry) { return entry.get() == document; });
  std::unique_ptr<TOpenDocument> record = std::move(*found);
  documents_.erase(found);
  marks_.Forget(record->Manager->DocumentID);
  keeper_.Forget(record->Manager->DocumentID);
  loading_.erase(record->Manager->DocumentID);
  sought_.erase(record->Manager->DocumentID);
  // Released now, while the editor surely exists: a retirement deferred to
  // the event loop could outlive the page, which the user may close first.
  // (No editor handler is running: this follows the connection's end or a listing.)
  binding.reset();
  record->Manager.reset();
  editor.setReadOnly(true);
  QWidget* page = record->Page;
  readOnlyPages_.push_back(page);
  const int index = pages_->indexOf(page);
  if (index < 0) return;
  const QString caption = record->Name + QStringLiteral(" (read-only)");
  pages_->setTabText(index, TUncommittedMarks::Caption(caption, false));
  pages_->tabBar()->setAccessibleTabName(index, caption);
  // Closed with its own button: the "Document" menu belongs to live documents.
  auto* close = new QToolButton;
  close->setText(QStringLiteral("x"));
  close->setAutoRaise(true);
  close->setAccessibleName(QStringLiteral("Close ") + record->Name);
  QObject::connect(close, &QToolButton::clicked, page, [this, page] { CloseReadOnly(page); });
  pages_->tabBar()->setTabButton(index, QTabBar::RightSide, close);
}

void TDocumentTabs::CloseReadOnly(QWidget* page) {
  auto found = std::find(readOnlyPages_.begin(), readOnlyPages_.end(), page);
  if (found == readOnlyPages_.end()) return;
  readOnlyPages_.erase(found);
  if (const int index = pages_->indexOf(page); index >= 0) pages_->removeTab(index);
  page->deleteLater();
}

void TDocumentTabs::Reload(TOpenDocument& document, bool keepHeld) {
  TMerovixProxy& binding = *document.Binding;
  if (keepHeld) keeper_.Keep(binding);
  loading_.insert(document.Manager->DocumentID);
  binding.Manager->ClearLines();
  binding.SetTracking(false);
  binding.Editor->ClearAll();
  const TGUID documentID = binding.Manager->DocumentID;
  const TDOCUMENTINFO* record = parts_.Client.Documents.FindDocumentInfo(documentID);
  // The server finds a document by its id alone; a document never listed
  // here is asked for without its folder.
  parts_.Client.RequestDocument(record ? record->FolderID : document.FolderID, documentID);
}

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
      // The text of the lines the user holds goes into the file's new copy.
      parts_.Client.SendReloadDocument(documentID);
      if (TOpenDocument* document = FindByDocument(documentID)) Reload(*document, true);
      return;
    }
    case TDiskChangeChoice::Cancel:
      return;
  }
}

void TDocumentTabs::CloseCurrent() {
  if (!current_) {
    CloseReadOnly(pages_->currentWidget());
    return;
  }
  const TGUID documentID = current_->Manager->DocumentID;
  if (HasUnsavedWork(*current_) &&
      !MayDiscard(documentID, QStringLiteral("Commit the changes to %1 before closing it?").arg(current_->Name)))
    return;
  Close(documentID);
}

bool TDocumentTabs::MayDiscard(const TGUID& documentID, const QString& question) {
  switch (AskCommitBeforeDiscard(pages_, question)) {
    case TDiscardChoice::Commit:
      return CommitAndWait({documentID});
    case TDiscardChoice::Discard:
      return true;
    case TDiscardChoice::Cancel:
      return false;
  }
  return false;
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
