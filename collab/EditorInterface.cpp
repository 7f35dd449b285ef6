/*
 * Keeps an editor and its plug-ins registered with each other. A plug-in adds itself to its
 * editor's list when built and takes itself out when destroyed. An editor that goes first clears
 * each plug-in's back pointer instead, and the Notify methods pass each event on to the list.
 */
#include "collab/EditorInterface.h"

#include <algorithm>
#include <stdexcept>

namespace merovix {

TEditorPlugin::TEditorPlugin(TEditorInterface* Editor) : editor_(Editor) {
  if (editor_) editor_->plugins_.push_back(this);
}

TEditorPlugin::~TEditorPlugin() {
  if (!editor_) return;
  auto& list = editor_->plugins_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TEditorInterface::~TEditorInterface() {
  // Without this, a plug-in that outlives its editor would erase itself from a list that no longer
  // exists.
  for (TEditorPlugin* plugin : plugins_) plugin->editor_ = nullptr;
}

void TEditorInterface::CheckLineIndex(int Index, int Count, const char* What) {
  if (Index < 0 || Index >= Count) throw std::out_of_range(What);
}

// Division truncates toward zero, so one is taken off when a remainder is left and the signs
// differ: FloorDiv(-7, 2) gives -3 - 1 = -4, while FloorDiv(7, 2) stays 3.
int TEditorInterface::FloorDiv(int A, int B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0); }

std::string TEditorInterface::OneLine(std::string Text) {
  std::replace(Text.begin(), Text.end(), '\r', ' ');
  std::replace(Text.begin(), Text.end(), '\n', ' ');
  return Text;
}

namespace {

// A plug-in's callback may let window events run, and one of them may
// release another plug-in; so each call goes to a plug-in still registered.
template <typename Call>
void ForEachPlugin(const std::vector<TEditorPlugin*>& plugins, Call call) {
  // Looping over a copy stays valid when a call erases from plugins_, and the find skips a plug-in
  // that left meanwhile.
  const std::vector<TEditorPlugin*> snapshot = plugins;
  for (TEditorPlugin* plugin : snapshot) {
    if (std::find(plugins.begin(), plugins.end(), plugin) != plugins.end()) call(plugin);
  }
}

}  // namespace

void TEditorInterface::NotifyAfterRowsPainted(void* Canvas, const TRect& Clip, int FirstRow, int LastRow) {
  ForEachPlugin(plugins_, [&](TEditorPlugin* p) { p->AfterRowsPainted(Canvas, Clip, FirstRow, LastRow); });
}

void TEditorInterface::NotifyRowsInserted(int FirstRow, int Count) {
  ForEachPlugin(plugins_, [&](TEditorPlugin* p) { p->RowsInserted(FirstRow, Count); });
}

void TEditorInterface::NotifyRowsDeleted(int FirstPosition, int Count) {
  ForEachPlugin(plugins_, [&](TEditorPlugin* p) { p->RowsDeleted(FirstPosition, Count); });
}

TRowColors TEditorInterface::RowColors(int Row) {
  TRowColors colors;
  if (OnSpecialLineColors) OnSpecialLineColors(Row, colors);
  return colors;
}

}  // namespace merovix
