// The binding over the real QScintilla editor on a 100,000-line document
// (offscreen): remote line changes, loading a snapshot, a user's keystroke
// through the key filter to the manager's delta, and the memory the open
// document takes. Per-call benchmarks report their median as "median_us".
//
// "accessible" tells whether Qt's accessibility was active, as with a screen
// reader running: scripts/bench-accessible.sh runs a benchmark that way
// (X server, accessibility bus, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "CallTimer.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "core/Guid.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/GutterImages.h"
#include "ui/editor/Highlighters.h"
#include "ui/editor/ScintillaCalls.h"

namespace merovix {
namespace {

constexpr int kLines = 100000;

void EnsureApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_editor";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void ReportAccessibility(benchmark::State& state) {
  // The platform's accessibility bridge is made on first use and comes on in
  // the event loop.
  QAccessible::isActive();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  state.counters["accessible"] = QAccessible::isActive() ? 1 : 0;
}

const std::string& Snapshot() {
  static const std::string snapshot = [] {
    TMessengingManager server;
    server.DocumentID = NewGUID();
    std::vector<std::string> texts;
    texts.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
      std::string s = "    value_" + std::to_string(i) + " = compute(value_" + std::to_string(i / 2) + ");";
      s.resize(40, ' ');
      texts.push_back(std::move(s));
    }
    server.LoadFromStrings(texts);
    return RenderSnapshot(server);
  }();
  return snapshot;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

using bench::CallTimer;
using bench::MedianMicroseconds;

// A peer's open document: editor shown in its window, manager, binding.
struct OpenDocument {
  THighlighterSet Highlighters;
  TGutterImageList Glyphs;
  TGUID UserID = NewGUID();
  std::unique_ptr<TCodeEditor> Editor;
  TMessengingManager Manager;
  std::unique_ptr<TMerovixProxy> Proxy;
  size_t DeltasSent = 0;
  std::chrono::steady_clock::time_point LastDelta;

  OpenDocument() {
    Editor = std::make_unique<TCodeEditor>(&Highlighters);
    Editor->resize(800, 600);
    Editor->show();
    ChooseHighlighter(*Editor, "document.cpp");
    Manager.DocumentID = NewGUID();
    Manager.UserID = UserID;
    Manager.OnDelta = [this](TMessengingManager*, const TMXDelta& d) {
      DeltasSent += d.Encode().size() > 0;
      LastDelta = std::chrono::steady_clock::now();
    };
    Proxy = std::make_unique<TMerovixProxy>(Editor.get(), &Manager, nullptr, &Glyphs, UserID);
  }
  ~OpenDocument() {
    Proxy.reset();
    Editor.reset();
  }
  TGUID IdAt(int Index) const {
    TGUID id;
    Manager.LineIDAt(Index, id);
    return id;
  }
};

OpenDocument& LoadedDocument() {
  static OpenDocument* document = [] {
    auto* d = new OpenDocument;
    d->Proxy->LoadText(Snapshot());
    QApplication::processEvents();
    return d;
  }();
  return *document;
}

// Resident memory of a 100,000-line document open in the editor and its
// binding (editor, manager, binding, after the first paint). It runs first,
// in a process that has held no other document.
void BM_DocumentMemory(benchmark::State& state) {
  EnsureApp();
  const std::string& snapshot = Snapshot();
  for (auto _ : state) {
    const long before = ResidentKiB();
    const size_t heapBefore = mallinfo2().uordblks;
    auto doc = std::make_unique<OpenDocument>();
    doc->Proxy->LoadText(snapshot);
    QApplication::processEvents();
    const long after = ResidentKiB();
    state.counters["resident_MiB"] = static_cast<double>(after - before) / 1024.0;
    state.counters["heap_MiB"] = static_cast<double>(mallinfo2().uordblks - heapBefore) / (1024.0 * 1024.0);
    state.counters["snapshot_MiB"] = static_cast<double>(snapshot.size()) / (1024.0 * 1024.0);
    doc.reset();
  }
}
BENCHMARK(BM_DocumentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A document of a million one-character lines (a 2 MB file): what the
// server's live copy of it takes, and what the joining desktop takes for it
// (editor, manager and binding after the first paint), per line. Run it alone (--benchmark_filter=ShortLines): the resident
// figure counts what the process held before.
void BM_ShortLinesMemory(benchmark::State& state) {
  EnsureApp();
  constexpr int kShortLines = 1000000;
  // Heap in use, blocks taken with mmap included. Every manager stays until
  // the end, so that none takes over the lines another gave back.
  const auto heap = [] {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
  };
  const std::vector<std::string> texts(kShortLines, "x");
  TMessengingManager source;
  source.DocumentID = NewGUID();
  source.LoadFromStrings(texts);
  const std::string snapshot = RenderSnapshot(source);
  for (auto _ : state) {
    double before = heap();
    auto live = std::make_unique<TMessengingManager>();
    live->LoadFromStrings(texts);
    const double server = heap() - before;

    const long residentBefore = ResidentKiB();
    before = heap();
    auto doc = std::make_unique<OpenDocument>();
    doc->Proxy->LoadText(snapshot);
    QApplication::processEvents();
    const double desktop = heap() - before;
    const long residentAfter = ResidentKiB();
    state.counters["server_B_per_line"] = server / kShortLines;
    state.counters["desktop_B_per_line"] = desktop / kShortLines;
    state.counters["desktop_resident_MiB"] = static_cast<double>(residentAfter - residentBefore) / 1024.0;
    state.counters["desktop_to_server"] = desktop / server;
    doc.reset();
  }
}
BENCHMARK(BM_ShortLinesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A partner's change of one line somewhere in the document, applied through
// the binding: insert, change or delete (kind 0 insert, 1 change, 2 delete). Each insert or delete is undone outside the timing, so the
// document keeps its size.
void BM_RemoteLineChange(benchmark::State& state) {
  EnsureApp();
  ReportAccessibility(state);
  OpenDocument& doc = LoadedDocument();
  TSciView(*doc.Editor).PlaceCaret(doc.Editor->positionFromLineIndex(kLines - 10, 0));
  const int kind = static_cast<int>(state.range(0));
  const TGUID partner = NewGUID();
  std::mt19937 rng(11);
  CallTimer timer;
  for (auto _ : state) {
    const int index = static_cast<int>(rng() % static_cast<unsigned>(doc.Manager.Count()));
    TMXDelta d;
    d.UserID = partner;
    if (kind == 0) {
      d.Kind = mxInsert;
      d.LineID = NewGUID();
      d.PrevLineID = doc.IdAt(index);
      timer.Time(state, [&] { doc.Proxy->ApplyDelta(d); });
      doc.Proxy->RemoteDelete(d.LineID);
    } else if (kind == 1) {
      d.Kind = mxChange;
      d.LineID = doc.IdAt(index);
      d.NewType = qlNone;
      d.Text = "    changed_" + std::to_string(index) + " = 1;";
      timer.Time(state, [&] { doc.Proxy->ApplyDelta(d); });
    } else {
      d.Kind = mxDelete;
      d.LineID = doc.IdAt(index);
      const TGUID after = doc.IdAt(index - 1);
      const std::string text = doc.Manager.GetText(index);
      timer.Time(state, [&] { doc.Proxy->ApplyDelta(d); });
      doc.Proxy->RemoteInsert(d.LineID, TGUID(), after, text);
    }
  }
  if (doc.Editor->LineCount() != doc.Manager.Count()) state.SkipWithError("editor and manager out of step");
  timer.Report(state);
}
BENCHMARK(BM_RemoteLineChange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("kind")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Opening a document: the snapshot into a fresh binding over a fresh editor.
void BM_LoadText(benchmark::State& state) {
  EnsureApp();
  ReportAccessibility(state);
  const std::string& snapshot = Snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<OpenDocument>();
    doc->Editor->ClearAll();
    state.ResumeTiming();

    doc->Proxy->LoadText(snapshot);

    state.PauseTiming();
    if (doc->Editor->LineCount() != kLines || doc->Manager.Count() != kLines) state.SkipWithError("not loaded");
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

// A user's Enter in a held line near the end of the document, from the key
// event through the key filter and the plug-in to the manager's delta (the
// benchmark's time); every other keystroke is the Backspace that joins the
// line again. "event_median_us" is the whole key event, which also lets the
// pending events run: the repaint of the view among them.
void BM_UserKeystroke(benchmark::State& state) {
  EnsureApp();
  ReportAccessibility(state);
  OpenDocument& doc = LoadedDocument();
  const int row = kLines - 10;
  doc.Manager.Lock(doc.IdAt(row - 1), doc.UserID);
  TSciView(*doc.Editor).PlaceCaret(doc.Editor->positionFromLineIndex(row - 1, 4));
  CallTimer toDelta;
  std::vector<double> wholeEvent;
  bool enter = true;
  for (auto _ : state) {
    const size_t before = doc.DeltasSent;
    QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_Backspace, Qt::NoModifier,
                    enter ? QStringLiteral("\r") : QStringLiteral("\b"));
    const auto t0 = std::chrono::steady_clock::now();
    QApplication::sendEvent(doc.Editor.get(), &press);
    const auto t1 = std::chrono::steady_clock::now();
    if (doc.DeltasSent != before + 1) {
      state.SkipWithError("the keystroke made no delta");
      break;
    }
    toDelta.Record(state, std::chrono::duration<double>(doc.LastDelta - t0).count());
    wholeEvent.push_back(std::chrono::duration<double>(t1 - t0).count());
    enter = !enter;
  }
  if (doc.Editor->LineCount() != doc.Manager.Count()) state.SkipWithError("editor and manager out of step");
  toDelta.Report(state);
  state.counters["event_median_us"] = MedianMicroseconds(wholeEvent);
}
BENCHMARK(BM_UserKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);


}  // namespace
}  // namespace merovix
