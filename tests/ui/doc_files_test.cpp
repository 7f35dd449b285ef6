// The help file is found beside the program (build tree) and, for an
// installed program, in the documentation folder of its prefix.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ui/desktop/DocFiles.h"

namespace merovix {
namespace {

// Creates an empty file at the path, making its parent folders first; a failed ASSERT returns only
// from this helper, so the calling test goes on and reports the path that could not be opened.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The lookup is given the bin folder, and each step adds one candidate: none, then the installed
// copy under the prefix's share/doc/merovix, then a copy in bin itself, which must win once both
// exist.
TEST(DocFiles, BesideTheProgramFirstThenTheInstalledDocumentationFolder) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  const QString bin = prefix.filePath(QStringLiteral("bin"));
  const QString installed = prefix.filePath(QStringLiteral("share/doc/merovix/MXHelp.html"));
  QDir().mkpath(bin);

  // An empty result is how the lookup reports that no candidate exists.
  EXPECT_TRUE(FindHelpFile(bin).isEmpty());

  Touch(installed);
  EXPECT_EQ(FindHelpFile(bin), installed);
  Touch(prefix.filePath(QStringLiteral("share/doc/merovix/README.md")));
  EXPECT_EQ(FindDocFile(QStringLiteral("README.md"), bin), prefix.filePath(QStringLiteral("share/doc/merovix/README.md")));

  const QString beside = prefix.filePath(QStringLiteral("bin/MXHelp.html"));
  Touch(beside);
  EXPECT_EQ(FindHelpFile(bin), beside);
}

// Both candidate paths exist here as folders, so the test holds only if the lookup checks that the
// entry is a file and not merely that the path exists.
TEST(DocFiles, AFolderOfThatNameIsNoHelpFile) {
  QTemporaryDir prefix;
  const QString bin = prefix.filePath(QStringLiteral("bin"));
  QDir().mkpath(bin + QStringLiteral("/MXHelp.html"));
  QDir().mkpath(prefix.filePath(QStringLiteral("share/doc/merovix/MXHelp.html")));
  EXPECT_TRUE(FindHelpFile(bin).isEmpty());
}

}  // namespace
}  // namespace merovix
