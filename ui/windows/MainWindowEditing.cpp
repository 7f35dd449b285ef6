// The main window's editing comforts: hints on refused keys and clicks, the
// caret's place in the status bar, the "Document" menu's editing commands,
// tab switching and closing.
#include <QTabWidget>
#include <exception>

#include "collab/Proxy.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/LineAssist.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/CaretPanel.h"
#include "ui/windows/DocumentTabs.h"
#include "ui/windows/EditingCommands.h"
#include "ui/windows/MainMenus.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/UserNames.h"

namespace merovix {

namespace {

TTextEncoding GuessEditorEncoding(const TCodeEditor& editor) {
  for (int i = 0; i < editor.LineCount(); ++i)
    if (!IsValidUtf8(editor.Line(i))) return GuessEncoding({editor.Line(i)});
  return TTextEncoding::Utf8;
}

}  // namespace

void TMerovixMain::InstallEditingComforts() {
  names_ = std::make_unique<TUserNames>(
      [this] { return client_->UserID; }, [this] { return client_->LoginName; },
      [this](const TGUID& user) -> std::string {
        // The server names who is here; the account store names the rest while sharing.
        if (std::string known = presence_.NameOf(user); !known.empty()) return known;
        if (!Share()) return {};
        try {
          return Share()->AccountStore.UserName(user);
        } catch (const std::exception&) {
          return {};  // an account file that cannot be read names nobody
        }
      });
  // A partner's name, heard in the chat, names the partner's lines.
  TMerovixClient::TChatEvent chat = client_->OnChat;
  client_->OnChat = [this, chat](const TGUID& group, const std::string& sender, const std::string& text) {
    names_->Heard(sender);
    if (chat) chat(group, sender, text);
  };

  editing_ = std::make_unique<TEditingCommands>(
      *this, *menuBar(), *menus_, *tabs_->Pages(),
      TEditingCommands::THooks{[this](const QString& text) { SetStatus(text); },
                               [this](int index) {
                                 tabs_->Pages()->setCurrentIndex(index);
                                 RunCommand(&TMerovixMain::CloseDocument1Click);
                               },
                               {},
                               [this]() -> TCodeEditor* {
                                 const TMerovixProxy* current = tabs_->CurrentProxy();
                                 return current ? dynamic_cast<TCodeEditor*>(current->Editor) : nullptr;
                               }});
  tabs_->OnEditorOpened = [this](TMerovixProxy& binding, TCodeEditor& editor) {
    // A file that is not UTF-8 is shown in the encoding it most likely has.
    editor.SetEncoding(GuessEditorEncoding(editor));
    new TLineAssist(editor, binding,
                    TLineAssistHooks{[this](const QString& hint) { SetStatus(hint); },
                                     [this](const TGUID& user) { return names_->NameOf(user); },
                                     [this] { return editing_->LockAsYouType(); }});
  };
  connect(tabs_->Pages(), &QTabWidget::currentChanged, this, [this] {
    const TMerovixProxy* current = tabs_->CurrentProxy();
    caretPanel_->Follow(current ? dynamic_cast<TCodeEditor*>(current->Editor) : nullptr);
  });
}

void TMerovixMain::ReleaseAllMyLines1Click() { editing_->ReleaseAllMyLines(tabs_->ActiveBinding()); }

void TMerovixMain::SaveCopyAs1Click() {
  TMerovixProxy* binding = tabs_->ActiveBinding();
  if (!binding) return;
  const TGUID document = binding->Manager->DocumentID;
  const TDOCUMENTINFO* record = client_->Documents.FindDocumentInfo(document);
  // The document's own line ends are known where its file is: in this
  // window's own share.
  std::optional<TLineStyle> style;
  if (Share()) {
    try {
      style = Share()->FileStore.DocumentLineStyle(document);
    } catch (const std::exception&) {
      style.reset();
    }
  }
  editing_->SaveCopyAs(binding, FromBytes(record ? record->Name : GUIDToString(document)), style);
}

}  // namespace merovix
