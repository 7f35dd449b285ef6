#include "ui/windows/SharedFilesPage.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "protocol/MerovixClient.h"
#include "store/MFSPhysical.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/FileTypeIcons.h"
#include "ui/windows/FolderImages.h"

namespace merovix {

namespace {

// Item data: the id of the folder or document a node or list item shows.
constexpr int kIdRole = Qt::UserRole + 1;

// Tree nodes and list items sort by their text as people read it: letter
// case aside, digits by value.
class TSortedItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return QString::localeAwareCompare(text(column).toCaseFolded(), other.text(column).toCaseFolded()) < 0;
  }
};

QString IdText(const TGUID& id) { return FromBytes(GUIDToString(id)); }

std::optional<TGUID> ItemID(const QTreeWidgetItem& item) {
  return StringToGUID(ToBytes(item.data(0, kIdRole).toString()));
}

// The name the user typed into an input box titled title; empty when the
// box was cancelled or left blank.
std::string AskFileName(QWidget* parent, const QString& title, const QString& proposal) {
  QInputDialog box(parent);
  box.setWindowTitle(title);
  box.setLabelText(QStringLiteral("Filename"));
  box.setTextValue(proposal);
  // Wide enough that the desktop shows the whole title beside its buttons
  // (the box sizes itself to its field).
  if (auto* field = box.findChild<QLineEdit*>())
    field->setMinimumWidth(box.fontMetrics().horizontalAdvance(title) * 2 + 120);
  if (box.exec() != QDialog::Accepted) return std::string();
  return Trim(ToBytes(box.textValue()));
}

}  // namespace

TSharedFilesPage::TSharedFilesPage(QMenu& fileMenu, TMerovixClient& client, std::function<bool(const TGUID&)> isOpen,
                                   std::function<void()> folderActivated, std::function<void()> fileActivated)
    : client_(client), isOpen_(std::move(isOpen)) {
  FolderTree = new QTreeWidget;
  FolderTree->setObjectName(QStringLiteral("FolderTree"));
  FolderTree->setAccessibleName(QStringLiteral("Folders"));
  FolderTree->setHeaderHidden(true);
  // One column. The header stays hidden, but assistive technology still reads
  // its label (Qt's default is the column number).
  FolderTree->setHeaderLabels({QStringLiteral("Folder")});
  FolderTree->setIndentation(19);
  FolderTree->setIconSize(QSize(kFolderImageSize, kFolderImageSize));
  FolderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FolderTree->setSortingEnabled(true);
  FolderTree->sortByColumn(0, Qt::AscendingOrder);
  connect(FolderTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { UpdateFolderImage(node); });
  connect(FolderTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { UpdateFolderImage(node); });
  // Activation is the double-click (or Enter, for the keyboard). A folder
  // highlighted by a click or the arrow keys is listed at once, so that the
  // list always shows the highlighted folder's files.
  connect(FolderTree, &QTreeWidget::itemActivated, this, std::move(folderActivated));
  connect(FolderTree, &QTreeWidget::currentItemChanged, this, [this] { HighlightChanged(); });

  ListView1 = new QTreeWidget;
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setAccessibleName(QStringLiteral("Shared Files"));
  ListView1->setColumnCount(1);
  ListView1->setHeaderLabels({QStringLiteral("Filename")});
  ListView1->setRootIsDecorated(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSortingEnabled(true);
  ListView1->sortByColumn(0, Qt::AscendingOrder);
  ListView1->header()->setStretchLastSection(true);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->addActions(fileMenu.actions());  // their keys work while the list has the focus
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this, &fileMenu](const QPoint& at) { fileMenu.popup(ListView1->viewport()->mapToGlobal(at)); });
  connect(ListView1, &QTreeWidget::itemActivated, this, std::move(fileActivated));

  Folderbox = new QGroupBox(QStringLiteral("Folders:"));
  Folderbox->setObjectName(QStringLiteral("Folderbox"));
  (new QVBoxLayout(Folderbox))->addWidget(FolderTree);
  FileBox = new QGroupBox(QStringLiteral("Shared Files:"));
  FileBox->setObjectName(QStringLiteral("FileBox"));
  (new QVBoxLayout(FileBox))->addWidget(ListView1);
  ShowBoxes(false);

  auto* splitter = new QSplitter;
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(Folderbox);
  splitter->addWidget(FileBox);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({185, 400});

  setObjectName(QStringLiteral("ts_Folders"));
  auto* folderPanel = new QVBoxLayout(this);  // FolderPanel: no bevel, fills the page
  folderPanel->setContentsMargins(0, 0, 0, 0);
  folderPanel->addWidget(splitter);
  addAction(fileMenu.actions().constFirst());  // "Refresh": F5 on the whole page
}

void TSharedFilesPage::ShowBoxes(bool show) {
  Folderbox->setVisible(show);
  FileBox->setVisible(show);
}

void TSharedFilesPage::ClearFolderTree() {
  highlighting_ = true;
  FolderTree->clear();
  highlighting_ = false;
  asked_.clear();
  listedFolder_ = TGUID();
  rootFolderID_ = TGUID();
  groupListing_ = false;
  rootNamed_ = false;
  for (size_t i = 0; i < client_.Folders.Count(); ++i) client_.Folders[i]->Node = nullptr;
}

void TSharedFilesPage::ClearFileList() {
  ListView1->clear();
  for (size_t i = 0; i < client_.Documents.Count(); ++i) client_.Documents[i]->Item = nullptr;
}

void TSharedFilesPage::UpdateFolderImage(QTreeWidgetItem* node) {
  node->setIcon(0, FolderImage(FolderImageIndex(node->parent() != nullptr, node->isExpanded())));
}

const TGUID& TSharedFilesPage::GroupID() const { return client_.GroupID; }

void TSharedFilesPage::ListingStarted() {
  ClearFileList();
  // A listing nobody here asked for can only be the group's own.
  listedFolder_ = asked_.empty() ? GroupID() : asked_.front();
  if (!asked_.empty()) asked_.pop_front();
  groupListing_ = listedFolder_ == GroupID();
  rootNamed_ = false;
  currentFolderID_ = groupListing_ ? GroupID() : listedFolder_;
}

void TSharedFilesPage::AddFolder(const TGUID& groupID, const TGUID& parentID, const TGUID& folderID) {
  // The group's listing shows the documents of the group's first folder;
  // a folder's own listing never names one of the group's folders.
  const bool root = groupListing_ && !rootNamed_ && parentID == groupID;
  if (root) {
    rootNamed_ = true;
    rootFolderID_ = folderID;
    currentFolderID_ = folderID;
  }
  TFOLDERINFO* folder = client_.Folders.FindFolderInfo(folderID);
  // A folder the user highlighted meanwhile keeps the highlight: its own
  // listing follows.
  const bool highlight = root && asked_.empty();
  if (folder && highlight && folder->Node) Highlight(static_cast<QTreeWidgetItem*>(folder->Node));
  if (!folder || folder->Node) return;  // an existing node stays as it is
  const TFOLDERINFO* parent = client_.Folders.FindFolderInfo(parentID);
  auto* parentNode = parent ? static_cast<QTreeWidgetItem*>(parent->Node) : nullptr;
  auto* node = parentNode ? new TSortedItem(parentNode) : new TSortedItem(FolderTree);
  node->setText(0, FromBytes(LastNameComponent(folder->Name)));
  node->setData(0, kIdRole, IdText(folderID));
  node->setToolTip(0, FromBytes(folder->Name));
  UpdateFolderImage(node);
  folder->Node = node;
  if (highlight) Highlight(node);
}

void TSharedFilesPage::Highlight(QTreeWidgetItem* node) {
  highlighting_ = true;
  FolderTree->setCurrentItem(node);
  highlighting_ = false;
}

void TSharedFilesPage::HighlightChanged() {
  if (highlighting_) return;
  if (const std::optional<TGUID> folder = HighlightedFolder()) ListFolder(*folder);
}

std::optional<TGUID> TSharedFilesPage::HighlightedFolder() const {
  QTreeWidgetItem* node = FolderTree->currentItem();
  if (!node) return std::nullopt;
  return ItemID(*node);
}

void TSharedFilesPage::AddDocument(const TGUID& documentID) {
  TDOCUMENTINFO* document = client_.Documents.FindDocumentInfo(documentID);
  if (!document) return;
  auto* item = new TSortedItem(ListView1);
  item->setText(0, FromBytes(document->Name));
  item->setData(0, kIdRole, IdText(documentID));
  item->setIcon(0, FileTypeIcon(item->text(0)));
  if (!document->Item) document->Item = item;
}

void TSharedFilesPage::DocumentRenamed(const TGUID& documentID) {
  const TDOCUMENTINFO* document = client_.Documents.FindDocumentInfo(documentID);
  if (!document) return;
  // Renamed items move in the sorted list: they are found first.
  for (QTreeWidgetItem* item : ItemsOf(documentID)) {
    item->setText(0, FromBytes(document->Name));
    item->setIcon(0, FileTypeIcon(item->text(0)));
  }
}

void TSharedFilesPage::DocumentDeleted(const TGUID& documentID) {
  TDOCUMENTINFO* document = client_.Documents.FindDocumentInfo(documentID);
  for (QTreeWidgetItem* item : ItemsOf(documentID)) {
    if (document && document->Item == item) document->Item = nullptr;
    delete item;
  }
}

std::vector<QTreeWidgetItem*> TSharedFilesPage::ItemsOf(const TGUID& documentID) const {
  const QString id = IdText(documentID);
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    if (ListView1->topLevelItem(i)->data(0, kIdRole).toString() == id) items.push_back(ListView1->topLevelItem(i));
  return items;
}

TDOCUMENTINFO* TSharedFilesPage::SelectedDocument() const {
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item || !item->isSelected()) return nullptr;
  const std::optional<TGUID> id = ItemID(*item);
  return id ? client_.Documents.FindDocumentInfo(*id) : nullptr;
}

void TSharedFilesPage::ListFolder(const TGUID& folderID) {
  ClearFileList();
  asked_.push_back(folderID);
  listedFolder_ = folderID;
  // Until the listing begins, a new file goes where the list will show it.
  currentFolderID_ = folderID == GroupID() && !rootFolderID_.IsNull() ? rootFolderID_ : folderID;
  client_.RequestFolderListing(folderID);
}

void TSharedFilesPage::ShowFolder(const TGUID& folderID) {
  if (const TFOLDERINFO* folder = client_.Folders.FindFolderInfo(folderID); folder && folder->Node)
    Highlight(static_cast<QTreeWidgetItem*>(folder->Node));
  ListFolder(folderID);
}

void TSharedFilesPage::ListAgain() { ListFolder(listedFolder_.IsNull() ? GroupID() : listedFolder_); }

void TSharedFilesPage::OpenSelectedFolder() {
  QTreeWidgetItem* node = FolderTree->currentItem();
  if (!node || !node->isSelected()) return;
  if (const std::optional<TGUID> folder = ItemID(*node)) ListFolder(*folder);
}

void TSharedFilesPage::OpenSelectedFile() {
  const TDOCUMENTINFO* document = SelectedDocument();
  // An open document is neither asked for again nor brought forward.
  if (!document || isOpen_(document->ID)) return;
  client_.RequestDocument(document->FolderID, document->ID);
}

void TSharedFilesPage::Refresh() {
  // The highlighted folder's files; the group's first folder (or no
  // highlight) lists the whole group again, which also brings new folders.
  const std::optional<TGUID> folder = HighlightedFolder();
  ListFolder(!folder || *folder == rootFolderID_ ? GroupID() : *folder);
}

void TSharedFilesPage::NewFile() {
  const std::string name = AskFileName(window(), QStringLiteral("Create New File"), QString());
  if (name.empty()) return;
  client_.SendCreateDocument(currentFolderID_, name);
  ListAgain();
}

void TSharedFilesPage::RenameSelectedFile() {
  const TDOCUMENTINFO* document = SelectedDocument();
  if (!document) return;
  const TGUID id = document->ID;  // the records may change while the box is open
  const std::string name = AskFileName(window(), QStringLiteral("Rename File"), FromBytes(document->Name));
  // An open document is renamed too: its live copy and every tab follow.
  if (!name.empty()) client_.SendRenameDocument(id, name);
  ListAgain();
}

void TSharedFilesPage::DeleteSelectedFile() {
  const TDOCUMENTINFO* document = SelectedDocument();
  if (!document || isOpen_(document->ID)) return;
  const TGUID id = document->ID;
  const QString question = QStringLiteral("Delete ") + FromBytes(document->Name) +
                           QStringLiteral(" from the shared folder? This cannot be undone.");
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question,
                  QMessageBox::Yes | QMessageBox::No, window());
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  client_.SendDeleteDocument(id);
  ListAgain();
}

}  // namespace merovix
