// Browsing a shared folder as a user would, against a real share on the
// in-memory transport: whatever the user does in the folder tree (a click,
// a double-click, F5, twice in a row), the file list shows the files of the
// folder the tree highlights, and "New File" creates the file there.
#include <QFile>
#include <QFileInfo>
#include <QTreeWidgetItemIterator>

#include "main_window_support.h"

namespace merovix::ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FolderBrowsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApp();
    ASSERT_TRUE(scratch.isValid());
    for (const char* file : {"project/main.cpp", "project/src/a.cpp", "project/src/detail/d.h",
                             "project/docs/readme.txt"})
      Write(file);
    window = std::make_unique<TMerovixMain>(Path("data").toStdString(), &transport);
    window->show();
    AnswerWindows(watcher, [this] { return inputAnswer; }, nullptr);
    TConnectAnswer answer;
    answer.Share = true;
    answer.Nickname = QStringLiteral("alice");
    answer.Password = QStringLiteral("pw");
    answer.Folder = Path("project");
    FillConnectForm(window->ConnectForm(), answer);
    window->actConnectExecute();
    Run();
  }
  void TearDown() override {
    window.reset();
    transport.RunPending();
  }

  QString Path(const QString& relative) const { return QDir(scratch.path()).filePath(relative); }
  void Write(const char* relative) {
    const QString path = Path(QString::fromLatin1(relative));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  void Run() {
    for (int i = 0; i < 8; ++i) {
      transport.RunPending();
      QApplication::processEvents();
    }
  }

  QTreeWidget* Tree() const { return window->findChild<QTreeWidget*>(QStringLiteral("FolderTree")); }
  QTreeWidget* Files() const { return window->findChild<QTreeWidget*>(QStringLiteral("ListView1")); }
  QTreeWidgetItem* Node(const std::string& name) const {
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
      if ((*it)->text(0).toStdString() == name) return *it;
    ADD_FAILURE() << "no folder " << name;
    return nullptr;
  }
  std::string Highlighted() const {
    QTreeWidgetItem* node = Tree()->currentItem();
    return node ? node->text(0).toStdString() : std::string("(none)");
  }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < Files()->topLevelItemCount(); ++i)
      names.push_back(Files()->topLevelItem(i)->text(0).toStdString());
    return names;
  }
  // The folder record's name (its path below the group) of the current folder.
  std::string CurrentFolderName() const {
    const TFOLDERINFO* folder = window->Client().Folders.FindFolderInfo(window->CurrentFolderID());
    return folder ? folder->Name : std::string("(none)");
  }
  std::string HighlightedFolderName() const {
    QTreeWidgetItem* node = Tree()->currentItem();
    return node ? node->toolTip(0).toStdString() : std::string("(none)");
  }

  TMemoryTransport transport;
  TModalWatcher watcher;
  QTemporaryDir scratch;
  std::unique_ptr<TMerovixMain> window;
  QString inputAnswer;
};

TEST_F(FolderBrowsingTest, TheListShowsTheHighlightedFolderAndNewFilesGoThere) {
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string highlighted;
    std::vector<std::string> files;
  };
  auto click = [this](const char* name) { return [this, name] { Tree()->setCurrentItem(Node(name)); }; };
  auto newFile = [this](const char* name) {
    return [this, name] {
      inputAnswer = QString::fromLatin1(name);
      window->NewFile1Click();
    };
  };
  const std::vector<Step> steps = {
      {"after the login", [] {}, "project", {"main.cpp"}},
      {"a click on src", click("src"), "src", {"a.cpp"}},
      {"New File in src", newFile("b.cpp"), "src", {"a.cpp", "b.cpp"}},
      {"a double-click on detail",
       [&] {
         Tree()->setCurrentItem(Node("detail"));
         window->FolderTreeDblClick();
       },
       "detail",
       {"d.h"}},
      {"F5 in detail", [this] { window->Refresh1Click(); }, "detail", {"d.h"}},
      {"F5 twice within one round trip",
       [this] {
         window->Refresh1Click();
         window->Refresh1Click();
       },
       "detail",
       {"d.h"}},
      {"New File in detail", newFile("e.h"), "detail", {"d.h", "e.h"}},
      {"a click on docs", click("docs"), "docs", {"readme.txt"}},
      {"a click back on the top folder", click("project"), "project", {"main.cpp"}},
      {"New File at the top", newFile("top.txt"), "project", {"main.cpp", "top.txt"}},
      {"F5 at the top", [this] { window->Refresh1Click(); }, "project", {"main.cpp", "top.txt"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    Run();
    EXPECT_EQ(Highlighted(), step.highlighted);
    EXPECT_EQ(FileNames(), step.files);
    EXPECT_EQ(CurrentFolderName(), HighlightedFolderName()) << "where New File creates";
  }
  for (const char* created : {"project/src/b.cpp", "project/src/detail/e.h", "project/top.txt"})
    EXPECT_TRUE(QFileInfo::exists(Path(QString::fromLatin1(created)))) << created;
  EXPECT_THAT(watcher.Messages, IsEmpty());
}

// The list empties as soon as a listing begins, also one the user did not ask
// for in this window (the first one, after the login).
TEST_F(FolderBrowsingTest, AListingThatBeginsEmptiesTheList) {
  ASSERT_THAT(FileNames(), ElementsAre("main.cpp"));
  window->Client().ProcessLine(
      FoldersStartLine(TIdField::Received(window->Client().SessionText), window->GroupID()));
  EXPECT_THAT(FileNames(), IsEmpty());
}

}  // namespace
}  // namespace merovix::ui_test
