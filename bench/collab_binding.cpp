// Loading a large document into a fresh binding: decoding the snapshot,
// building the manager's lines and the editor's lines.
#include <benchmark/benchmark.h>

#include <string>

#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"

namespace {

using namespace merovix;

std::string MakeSnapshot(int Lines, int Width) {
  TMessengingManager server;
  server.DocumentID = NewGUID();
  std::vector<std::string> texts;
  texts.reserve(Lines);
  for (int i = 0; i < Lines; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(Width, 'x');
    texts.push_back(std::move(line));
  }
  server.LoadFromStrings(texts);
  return RenderSnapshot(server);
}

// 100,000 lines of 40 characters into an empty binding.
void BM_LoadTextIntoEmptyBinding(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string snapshot = MakeSnapshot(lines, 40);
  for (auto _ : state) {
    // Building the editor, manager and proxy stays outside the measured time, so only LoadText is
    // timed.
    state.PauseTiming();
    auto editor = std::make_unique<TMemoryEditor>();
    auto manager = std::make_unique<TMessengingManager>();
    manager->UserID = NewGUID();
    auto proxy = std::make_unique<TMerovixProxy>(editor.get(), manager.get(), nullptr, nullptr, manager->UserID);
    state.ResumeTiming();

    proxy->LoadText(snapshot);

    state.PauseTiming();
    // The editor and the manager must each end with one line per input line. The proxy is released
    // first because it was handed raw pointers to the other two.
    if (editor->LineCount() != lines || manager->Count() != lines) state.SkipWithError("document not rebuilt");
    proxy.reset();
    manager.reset();
    editor.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LoadTextIntoEmptyBinding)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
