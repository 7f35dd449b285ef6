#pragma once
// The main window's pages (pc_Pages): the "Shared" page first, then one tab
// per open document. Each open document is one record — its tab page, its
// code editor, its manager and the binding between the two — and this class
// owns them all: it opens a document's tab when its first body arrives,
// closes it, and runs the "Document" commands and the editors' line commands
// on the current one.
//
// The bindings also stand in a TMerovixProxyList, through which the client
// routes bodies and deltas to the documents (Proxies()).
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <string>
#include <vector>

#include "collab/LineLock.h"
#include "collab/MessagingManager.h"
#include "collab/ProxyList.h"
#include "core/Guid.h"
#include "ui/editor/GutterImages.h"
#include "ui/editor/Highlighters.h"
#include "ui/windows/HeldTextKeeper.h"
#include "ui/windows/ListedDocument.h"
#include "ui/windows/UncommittedMarks.h"

class QMenu;
class QTabWidget;
class QWidget;

namespace merovix {

class TBodyProgress;
class TCodeEditor;
class TMerovixClient;
class TWindowFeedback;

class TDocumentTabs {
 public:
  struct TParts {
    TMerovixClient& Client;
    QMenu& PopupMenu;            // the editors' menu (PopupMenu1)
    THighlighterSet* Highlighters;  // the window's; not owned
    TBodyProgress& Progress;
    TWindowFeedback& Feedback;
    std::function<void(const QString&)> SetStatus;
    // The current page changed: a document tab (current: its binding) or
    // the "Shared" page (current: nullptr).
    std::function<void(const TMerovixProxy* current)> CurrentChanged;
  };

  // Makes the tab widget with sharedPage as its first page ("Shared").
  TDocumentTabs(QWidget& sharedPage, TParts parts);
  ~TDocumentTabs();
  TDocumentTabs(const TDocumentTabs&) = delete;
  TDocumentTabs& operator=(const TDocumentTabs&) = delete;

  QTabWidget* Pages() const { return pages_; }
  TMerovixProxyList& Proxies() { return proxies_; }
  // The current document tab's binding, or nullptr.
  TMerovixProxy* CurrentProxy() const;
  bool IsOpen(const TGUID& documentID) const { return proxies_.FindByDocument(documentID) != nullptr; }
  TCodeEditor* EditorOf(const TGUID& documentID) const;

  // A body arrived: a refresh of an open document, or a new tab.
  void DocumentData(const TGUID& documentID, std::string_view body, const TGUID& localUserID);
  // Bytes of a long body have arrived. For a document not open yet, its
  // manager, editor and binding are made now, so that the client loads the
  // body into them while the rest is on its way; the tab shows once the
  // body is whole (DocumentData), and counts as open meanwhile.
  void DocumentProgress(const TGUID& documentID, size_t bytes, const TGUID& localUserID);
  // The body on its way could not be read (the client said why): a document
  // that was arriving shows the lines it got in its tab, or goes when none.
  void BodyFailed();
  // A document's first body: a new tab with an editor bound to a new manager.
  void Open(const TGUID& documentID, std::string_view body, const TGUID& localUserID);
  // Closes the tab and tells the server the document is closed here.
  void Close(const TGUID& documentID);
  // Every tab closed without a word to the server (the connection is ending).
  void RetireAll();

  // The "Document" commands, on the current tab. Commit first publishes the
  // typing in the lines the user holds; Refresh and CloseCurrent ask first
  // when they would throw typing or uncommitted changes away.
  void Commit();
  void Refresh();
  // The server says the commit of the document this window asked for is
  // done; a commit failed (the failure is shown elsewhere).
  void Committed(const TGUID& documentID);
  // A partner committed the document of this name; an open document is
  // unmarked when it is the only one of that name.
  void CommittedElsewhere(const std::string& documentName);
  void CommitFailed();
  // Before the connection ends: when a document has typing not published or
  // changes not committed, asks whether to commit them first (when: "before
  // disconnecting") and does so, waiting for the server. False when the user
  // cancelled or a commit did not succeed.
  bool ConfirmDiscardAll(QWidget* parent, const QString& when);
  // Publishes the typing in every held line of every tab.
  void PublishAllTyping();
  // The connection was lost and is tried again: until ReopenAll, the
  // changes of lines that cannot reach the server (a release, a new or
  // deleted line) are recorded, to be made once the server's copy is back.
  void LinkLost();
  // Logged in again after a lost connection: every tab keeps the text of the
  // lines the user holds (and those released meanwhile) and asks for the
  // server's copy again, into which that text and those changes go when it
  // arrives.
  void ReopenAll();
  // The server does not know the document a tab asked for again after
  // ReopenAll (the share was started again, and gave its documents new
  // ids): true when the document is such a tab's, which is then sought by
  // its name (nothing to tell the user yet).
  bool ReopenRefused(const TGUID& documentID);
  // A listing after ReopenAll named these documents: a sought tab asks for
  // the listed document of its name in the folder of its folder's name.
  void FindAgainByName(const std::vector<TListedDocument>& listed);
  // The names of the folders (as the share names them) whose listings the
  // sought tabs still wait for; the share's own folder is listed at login.
  std::vector<std::string> FoldersSought() const;
  // No listing holds their documents: the sought tabs stay, read-only, with
  // what they showed. Returns their names.
  QStringList GiveUpSought();
  // Every tab stays, read-only, with the text it showed, bound to nothing:
  // the connection is gone for good.
  void KeepAllReadOnly();
  bool HasReadOnlyTabs() const { return !readOnlyPages_.empty(); }
  // The server refused a commit of the document because its file changed on
  // disk (message: the server's words, version: what is on disk now). Asks
  // whether to overwrite that version (after a confirmation), to reload the
  // file into the tab, or to leave it; parent: the boxes' parent.
  void ChangedOnDisk(QWidget* parent, const TGUID& documentID, const std::string& message,
                     const std::string& version);
  // The server said the document is now called name: its tab, editor and
  // highlighter follow; the live copy and everything typed stay.
  void Renamed(const TGUID& documentID, const std::string& name);
  void CloseCurrent();
  void LockLine();
  void SetHighlighter(TEditorHighlighter highlighter);

  // The lock of the line under the pointer in the active tab; nullopt when
  // there is no document tab or no line at that row. Asked as the editors'
  // menu opens, it also binds the menu's commands to that line (by its id).
  std::optional<TMerovixLockType> PointerLineLock();
  // A line command: change on the line the menu was opened for, wherever it
  // has moved meanwhile (none when it is gone); without a menu, on the line
  // under the pointer of the active tab (requireCount: only when the
  // document reaches that row). Then its row is repainted.
  void ChangePointerLine(bool requireCount, const std::function<void(TMessengingManager&, const TGUID&)>& change);
  // The active tab's binding (also the current one from now on), or nullptr.
  TMerovixProxy* ActiveBinding();

  // Runs once a document's tab, editor and binding are made and loaded.
  std::function<void(TMerovixProxy& binding, TCodeEditor& editor)> OnEditorOpened;

 private:
  struct TOpenDocument;
  class TRetired;

  TOpenDocument* FindByPage(const QWidget* page) const;
  TOpenDocument* FindByDocument(const TGUID& documentID) const;
  // Empties the document's tab and asks the server for its body again;
  // keepHeld: the text of the lines the user holds goes back into it.
  void Reload(TOpenDocument& document, bool keepHeld = false);
  // Publishes the held lines' typing and asks the server to commit.
  void CommitDocument(TOpenDocument& document);
  // Commits the documents and waits for the server's word on each.
  bool CommitAndWait(const std::vector<TGUID>& documents);
  bool HasUnsavedWork(TOpenDocument& document);
  void TextChanged(const TGUID& documentID);
  // Asks whether to commit the document's changes before they are thrown
  // away; false when the user cancelled or the commit failed.
  bool MayDiscard(const TGUID& documentID, const QString& question);
  void ShowMark(TOpenDocument& document);
  void CloseReadOnly(QWidget* page);
  // The document's tab stays, read-only, bound to nothing; its record goes.
  void KeepReadOnly(TOpenDocument* document);
  // The path of a listed folder as the share names it; "" for the share's
  // own folder (or the group, which lists that folder's documents).
  std::string FolderPath(const TGUID& folderID) const;
  void Retire(TOpenDocument* document);
  // A document's manager, editor (on its page) and binding, in no tab yet.
  std::unique_ptr<TOpenDocument> Make(const TGUID& documentID, const TGUID& localUserID);
  // The document's tab, made current, with edit tracking on; a failure of
  // its load is told once the tab is there.
  void Present(std::unique_ptr<TOpenDocument> document, const std::string& failure);
  bool Arriving(const TGUID& documentID) const;
  void DropArriving();
  void PageChanged();

  TParts parts_;
  QTabWidget* pages_ = nullptr;
  QMetaObject::Connection pageChange_;
  TGutterImageList gutterImages_;  // imglGutterGlyphs
  TMerovixProxyList proxies_;
  std::vector<std::unique_ptr<TOpenDocument>> documents_;
  // The document whose first body is arriving: in no tab yet.
  std::unique_ptr<TOpenDocument> arriving_;
  TOpenDocument* current_ = nullptr;
  // The document and line the editors' menu was last opened for.
  TGUID menuDocument_, menuLine_;
  TUncommittedMarks marks_;
  THeldTextKeeper keeper_;
  std::unordered_set<TGUID> loading_;         // a body is on its way: its text is no change
  std::unordered_set<TGUID> commitsPending_;  // asked for, the server's word not heard yet
  int commitFailures_ = 0;
  std::vector<QWidget*> readOnlyPages_;       // tabs kept after the connection ended
  bool linkDown_ = false;                     // lost, not reopened yet
  std::unordered_set<TGUID> sought_;          // reopened, unknown to the server by that id
};

}  // namespace merovix
