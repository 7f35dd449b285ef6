#pragma once
// The main window's "Shared" page (ts_Folders): the shared folders as a tree
// (FolderTree) beside the documents of the chosen folder (ListView1), and
// the file commands of the list's menu. It shows what the client lists and
// asks the client for listings and file changes; the documents' records
// stay the client's.
#include <QWidget>
#include <functional>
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
  void ClearFolderTree();
  void ClearFileList();
  // A node for a folder the client listed (under its parent's node); a
  // folder of the group itself becomes the current folder.
  void AddFolder(const TGUID& groupID, const TGUID& parentID, const TGUID& folderID);
  void AddDocument(const TGUID& documentID);
  // The server said a document was renamed (its record holds the new name)
  // or deleted: its list items follow.
  void DocumentRenamed(const TGUID& documentID);
  void DocumentDeleted(const TGUID& documentID);

  // Where "New File" creates a document.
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
  // The listing again, from an empty list.
  void ListAgain();

  TMerovixClient& client_;
  std::function<bool(const TGUID&)> isOpen_;
  TGUID currentFolderID_;

  QGroupBox* Folderbox = nullptr;
  QGroupBox* FileBox = nullptr;
  QTreeWidget* FolderTree = nullptr;
  QTreeWidget* ListView1 = nullptr;
};

}  // namespace merovix
