#pragma once
// "Merovix chat": the group chat of the current session, a transcript of
// received messages above a one-line input. The window stays on top of the
// others.
//
// Messages go to every session of the group, the sender's included, so a
// sent message shows up here only when the server relays it back and the
// main window hands it to AddMessage. While the user types, the window sends
// the typing notice (for the first key pressed into an empty box) and the
// stopped notice (whenever the box ends up empty, or the user leaves it).
// A message of only spaces is not sent.
//
// The window talks to the server through the main window's client, handed
// over with SetClient; it never owns it. "File" offers "Save As..." and
// "Save", which write the transcript as RTF with its colours and bold.
// Controls carry the object names the window was designed with ("Script",
// "ChatEdit", "Button1", "SaveAs1", "Save1").
#include <QMainWindow>
#include <QString>
#include <string>

#include "core/Guid.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace merovix {

class TMerovixClient;

class TChatForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TChatForm(QWidget* parent = nullptr);
  ~TChatForm() override;

  // The client messages and notices go through; not owned, may be null
  // (then nothing is sent).
  void SetClient(TMerovixClient* client) { client_ = client; }
  TMerovixClient* Client() const { return client_; }

  // Appends one received message: a blue bold header line (sender, the
  // local date and time in brackets, a colon) and a line holding a tab and
  // the text. The group is not shown.
  void AddMessage(const TGUID& group, const std::string& sender, const std::string& text);
  // Sends the input line as typed (unless it is blank) and empties it, which
  // sends the stopped notice. Without a connected client the text stays in the
  // box, so nothing typed is lost.
  void SendChat();

  // Writes the transcript to the file as RTF; a failure is shown in a
  // message box and answers false.
  bool SaveTranscript(const QString& path);
  // The file the last confirmed save dialog named; empty before.
  QString SaveFileName() const { return saveFileName_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ChatEditChange(const QString& text);
  void NoteKeyIntoEmptyBox();
  void SendStopped();
  void Save1Click();
  void SaveAs1Click();
  // Runs the save dialog; the file when confirmed, empty when cancelled.
  QString RunSaveDialog();

  TMerovixClient* client_ = nullptr;
  QTextEdit* script_ = nullptr;
  QLineEdit* chatEdit_ = nullptr;
  QPushButton* button1_ = nullptr;
  QAction* saveAs1_ = nullptr;
  QAction* save1_ = nullptr;
  QString saveFileName_;
  // A typing notice went out and no stopped notice since.
  bool typing_ = false;
};

}  // namespace merovix
