#pragma once
// The quick start guide in the program's own window, for a desktop where no
// browser opens it: a plain HTML viewer whose links to other local pages
// open in it too, and whose web links go to the desktop.
#include <QDialog>

class QTextBrowser;

namespace merovix {

class THelpViewer : public QDialog {
 public:
  explicit THelpViewer(QWidget* parent = nullptr);
  // Shows the file; false when it cannot be read.
  bool Open(const QString& path);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
};

}  // namespace merovix
