#pragma once
// The main window's "Shared" page (ts_Folders): the shared folders as a tree
// (FolderTree) beside the documents of the chosen folder (ListView1), and
// the file commands of the list's menu. It shows what the client lists and
// asks the client for listings and file changes; the documents' records
// stay the client's.
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/Guid.h"

class QGroupBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace merovix {

class TMerovixClient;
struct TDOCUMENTINFO;

class TSharedFilesPage : public QWidget {
 public:
  // isOpen: whether a document has a tab (an open document is neither asked
  // for again nor renamed nor deleted). The activations (double-click or
  // Enter) run folderActivated and fileActivated.
  TSharedFilesPage(QMenu& fileMenu, TMerovixClient& client, std::function<bool(const TGUID&)> isOpen,
                   std::function<void()> folderActivated, std::function<void()> fileActivated);

  // The boxes show once a listing starts and hide when the window empties.
  void ShowBoxes(bool show);
  // Empties the tree and forgets the listings asked for (a new connection).
  void ClearFolderTree();
  void ClearFileList();
  // The client asked for the group's listing by itself (after its login).
  void ExpectGroupListing() { asked_.push_back(GroupID()); }
  // Highlights a listed folder and asks for its listing (the window looks
  // there for a document it had open).
  void ShowFolder(const TGUID& folderID);
  // A listing begins: the list empties, and the folder it was asked for
  // becomes the current one (for the group's own listing, the group until
  // its first folder is named).
  void ListingStarted();
  // A node for a folder the client listed (under its parent's node). In the
  // group's own listing, the first folder of the group is the one whose
  // documents follow: it becomes the current folder and the highlighted node.
  void AddFolder(const TGUID& groupID, const TGUID& parentID, const TGUID& folderID);
  void AddDocument(const TGUID& documentID);
  // The server said a document was renamed (its record holds the new name)
  // or deleted: its list items follow.
  void DocumentRenamed(const TGUID& documentID);
  void DocumentDeleted(const TGUID& documentID);

  // Where "New File" creates a document: the folder whose files the list
  // shows, which is the folder the tree highlights.
  const TGUID& CurrentFolderID() const { return currentFolderID_; }
  void SetCurrentFolderID(const TGUID& folderID) { currentFolderID_ = folderID; }

  // The file commands.
  void OpenSelectedFolder();
  void OpenSelectedFile();
  void Refresh();
  void NewFile();
  void RenameSelectedFile();
  void DeleteSelectedFile();

 private:
  void UpdateFolderImage(QTreeWidgetItem* node);
  // The file list's items of the document.
  std::vector<QTreeWidgetItem*> ItemsOf(const TGUID& documentID) const;
  // The document of the selected file-list item, or nullptr.
  TDOCUMENTINFO* SelectedDocument() const;
  // The listing of the folder the list shows, again, from an empty list.
  void ListAgain();
  // Asks for the listing of a folder (the group's id: the group's own
  // listing), from an empty list.
  void ListFolder(const TGUID& folderID);
  // The highlighted node's folder, or nullopt.
  std::optional<TGUID> HighlightedFolder() const;
  // Highlights a node without asking for its listing.
  void Highlight(QTreeWidgetItem* node);
  void HighlightChanged();
  const TGUID& GroupID() const;

  TMerovixClient& client_;
  std::function<bool(const TGUID&)> isOpen_;
  TGUID currentFolderID_;
  // The listings asked for that have not begun yet, oldest first; the server
  // answers them in turn. The group's id stands for the group's own listing.
  std::deque<TGUID> asked_;
  TGUID listedFolder_;   // what the latest listing was asked for
  TGUID rootFolderID_;   // the group's first folder, once listed
  bool groupListing_ = false;
  bool rootNamed_ = false;
  bool highlighting_ = false;  // the page itself moves the highlight

  QGroupBox* Folderbox = nullptr;
  QGroupBox* FileBox = nullptr;
  QTreeWidget* FolderTree = nullptr;
  QTreeWidget* ListView1 = nullptr;
};

}  // namespace merovix
