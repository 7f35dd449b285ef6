// The note and sync dialogs: note wrapping, asking for a note, the sync
// notice's names, and the names assistive technology finds them by.
#include <gtest/gtest.h>

#include <QTimer>

#include "ui/dialogs/AddNoteForm.h"
#include "ui/dialogs/SyncFileForm.h"
#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::EnsureWidgetApp;

// Counting restarts at each line feed. The first space found after 60 characters on a line gets
// "\r\n" inserted before it, and the space begins the new line. A word with no later space is left
// unbroken.
TEST(WrapNoteText, BreaksBeforeTheFirstSpaceAfterColumnSixty) {
  const std::string sixty(60, 'a'), word(100, 'w');
  const struct {
    const char* Name;
    std::string Text;
    std::string Wrapped;
  } cases[] = {
      {"empty", "", ""},
      {"short", "a short note", "a short note"},
      {"space at column 60 stays", std::string(59, 'a') + " tail", std::string(59, 'a') + " tail"},
      {"space at column 61 starts a new line", sixty + " tail", sixty + "\r\n tail"},
      {"later space", sixty + "bc more", sixty + "bc\r\n more"},
      {"one long word", word, word},
      {"every long line", sixty + "x y " + sixty + " z", sixty + "x\r\n y " + sixty + "\r\n z"},
      {"line feeds restart the count", std::string(50, 'a') + "\n" + std::string(50, 'b') + " c",
       std::string(50, 'a') + "\n" + std::string(50, 'b') + " c"},
      {"a CR counts on the old line", std::string(59, 'a') + "\r \n" + std::string(55, 'b') + " c",
       std::string(59, 'a') + "\r\r\n \n" + std::string(55, 'b') + " c"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapNoteText(c.Text), c.Wrapped) << c.Name;
}

TEST(AddNoteForm, AsksForAWrappedNoteOrNothing) {
  EnsureWidgetApp();
  TAddNoteForm form;
  EXPECT_EQ(form.windowTitle(), "Add a note:");
  EXPECT_EQ(form.Button1->text(), "Add Note");
  EXPECT_EQ(form.Button2->text(), "Cancel");
  for (QWidget* w : std::initializer_list<QWidget*>{&form, form.Notes, form.Button1, form.Button2})
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();

  form.Notes->setPlainText("left over");
  // The zero-delay timer fires inside AskNote's modal loop, which lets the test edit the note and
  // press a button while AskNote is waiting.
  QTimer::singleShot(0, &form, [&] {
    EXPECT_TRUE(form.Notes->toPlainText().isEmpty());  // emptied for each question
    form.Notes->setPlainText(QString(61, 'n') + " two\nthird line");
    form.Button1->click();
  });
  // The returned note is wrapped, and its typed line feed comes back as CRLF.
  EXPECT_EQ(form.AskNote(), std::string(61, 'n') + "\r\n two\r\nthird line");

  QTimer::singleShot(0, &form, [&] {
    form.Notes->setPlainText("never attached");
    form.Button2->click();
  });
  // Cancel returns an empty note, whatever was typed.
  EXPECT_EQ(form.AskNote(), "");
}

TEST(SyncFileForm, ShowsTheLastNamesUntilHidden) {
  EnsureWidgetApp();
  TSyncFileForm form;
  EXPECT_EQ(form.windowTitle(), "Sync'ing Files");
  // Only the end of the static text is checked.
  EXPECT_TRUE(form.StaticText1->text().endsWith("Please wait while they get the most current version."));
  EXPECT_FALSE(form.accessibleName().isEmpty());
  EXPECT_FALSE(form.isVisible());

  form.ShowSync("alice", "unit1.pas");
  EXPECT_TRUE(form.isVisible());
  // ShowSync opens the form non-modally, so the caller is not blocked while the names are on
  // screen.
  EXPECT_FALSE(form.isModal());
  EXPECT_EQ(form.lblUser->text(), "alice");
  EXPECT_EQ(form.lblDocument->text(), "unit1.pas");
  form.HideSync();
  EXPECT_FALSE(form.isVisible());
  form.ShowSync("bob", "<b>main.c</b>");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.lblUser->text(), "bob");
  // Plain text format means markup in a document name is shown literally, not rendered.
  EXPECT_EQ(form.lblDocument->textFormat(), Qt::PlainText);  // a name is shown as it is
  EXPECT_EQ(form.lblDocument->text(), "<b>main.c</b>");
  form.HideSync();
}

}  // namespace
}  // namespace merovix
