#pragma once
// The sync notice ("Sync'ing Files"): shown on the sharing machine while the
// server sends a document to another user, naming the user and the document.
//
// Use: one instance for the program's lifetime; ShowSync before the document
// is sent (not modal), HideSync after it.
#include <QDialog>
#include <QLabel>
#include <string>

namespace merovix {

class TSyncFileForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSyncFileForm(QWidget* parent = nullptr);

  // Names the user and the document and shows the notice, without taking
  // the focus from the window the user works in.
  void ShowSync(const std::string& userName, const std::string& documentName);
  // The same notice for a file changed on disk since it was read: the
  // user's commit was refused and they are asked what to do. It stays until
  // closed or hidden.
  void ShowChangedOnDisk(const std::string& userName, const std::string& documentName);
  void HideSync();

  QLabel* StaticText1;
  QLabel* lblUser;
  QLabel* lblDocument;
};

}  // namespace merovix
