// Two main windows in one process, offscreen, over real loopback TCP: one
// shares a folder of documents (100,000 lines, or 10,000 with lines:10000),
// the other has joined it. With separate:1 the share is merovix-share in a
// process of its own instead, as a user runs it, and only the joined
// window is here (the share's own figures are then not taken). Timed:
// from "Open File" in the joined window to its editor holding every line,
// editable (the tab open, edit tracking on), and the window painted once.
//
// Each iteration opens another document, so that every open reads its file
// on the sharing side as a person's first open does. Counters split the time:
//   server_ms    request sent -> the share has read the file, about to send
//   transfer_ms  -> the body has arrived and is decoded in the joined window
//                (from the request, with separate:1)
//   tab_ms       -> tab, editor, manager and binding made, every line loaded
//   paint_ms     -> the window painted with the document
// tab_cpu_ms is the processor time of tab_ms, which a busy machine barely
// changes (the wall-clock figures it stretches).
// and, measured apart on the share's live copy, the parts of transfer_ms
// that are work rather than the network: snapshot_ms (rendering the body)
// and base64_ms (encoding it for the line) on the sharing side.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "CallTimer.h"
#include "ShareProcess.h"
#include "collab/MessagingManager.h"
#include "core/Base64.h"
#include "core/Md5.h"
#include "protocol/QtTransport.h"
#include "store/MAuthPhysical.h"
#include "ui/editor/CodeEditor.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/windows/MainWindow.h"

namespace {

using namespace merovix;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 6;
constexpr int kWaitMs = 60000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void EnsureApp() {
  if (QApplication::instance()) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "merovix.*.info=false");
  static int argc = 1;
  static char name[] = "bench_ui_session";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Merovix"));
  // A login remembers its host in the user's settings: not the runner's.
  static QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
}

// Fills the connection dialog and presses "Connect/Listen" once it is up.
void StartFromDialog(TMerovixMain& window, bool share, const QString& name, int port, const QString& folder) {
  TConnectForm& form = window.ConnectForm();
  auto field = [&](const char* object) { return form.findChild<QLineEdit*>(QString::fromLatin1(object)); };
  field("Username")->setText(name);
  field("Password")->setText(name + QStringLiteral("-pw"));
  form.findChild<QRadioButton*>(share ? QStringLiteral("RadioShare") : QStringLiteral("RadioPeer"))->click();
  field(share ? "ServerPort" : "PeerPort")->setText(QString::number(port));
  if (share)
    field("ServerShare")->setText(folder);
  else
    field("PeerName")->setText(QStringLiteral("127.0.0.1"));
  QTimer::singleShot(0, &form, [&form] { form.ConnectButtonClick(); });
  window.actConnectExecute();
}

struct Share {
  QTemporaryDir data, folder;
  std::unique_ptr<TMerovixMain> sharer, peer;
  QTreeWidget* files = nullptr;

  explicit Share(int Lines) {
    EnsureApp();
    QDir(folder.path()).mkpath(QStringLiteral("project"));
    for (int d = 0; d < kDocuments; ++d) {
      std::string text;
      text.reserve(static_cast<size_t>(Lines) * 48);
      for (int i = 0; i < Lines; ++i)
        text += "    value_" + std::to_string(i) + " = compute(value_" + std::to_string(i % 97) + ", " +
                std::to_string(d) + "); // line\n";
      QFile file(QDir(folder.path()).filePath(QStringLiteral("project/doc%1.cpp").arg(d)));
      file.open(QIODevice::WriteOnly);
      file.write(text.data(), static_cast<qint64>(text.size()));
    }
    const std::string sharerData = QDir(data.path()).filePath(QStringLiteral("sharer")).toStdString();
    {
      TMAuthPhysical accounts(sharerData);
      const TGUID bob = accounts.AddUser("bob", PasswordDigest("bob-pw"), accounts.DefaultGroup());
      accounts.AddMembership(bob, accounts.DefaultGroup());
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();

    sharer = std::make_unique<TMerovixMain>(sharerData);
    peer = std::make_unique<TMerovixMain>(QDir(data.path()).filePath(QStringLiteral("peer")).toStdString());
    for (TMerovixMain* window : {sharer.get(), peer.get()}) {
      window->resize(800, 600);
      window->show();
    }
    StartFromDialog(*sharer, true, QStringLiteral("alice"), port, QDir(folder.path()).filePath(QStringLiteral("project")));
    StartFromDialog(*peer, false, QStringLiteral("bob"), port, QString());
    files = peer->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    RunEventLoopUntil([&] { return files->topLevelItemCount() == kDocuments; }, kWaitMs);
  }
  ~Share() {
    peer->DisconnectAll();
    sharer->DisconnectAll();
    peer.reset();
    sharer.reset();
    RunEventLoopFor(20);
  }
};

// The joining window, joined to merovix-share in a process of its own.
struct SeparateShare {
  bench::ShareProcess process;
  QTemporaryDir data;
  std::unique_ptr<TMerovixMain> peer;
  QTreeWidget* files = nullptr;

  explicit SeparateShare(int Lines) : process(Lines, kDocuments) {
    EnsureApp();
    if (!process.Error().empty()) return;
    peer = std::make_unique<TMerovixMain>(QDir(data.path()).filePath(QStringLiteral("peer")).toStdString());
    peer->resize(800, 600);
    peer->show();
    StartFromDialog(*peer, false, QStringLiteral("bob"), process.Port(), QString());
    files = peer->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    RunEventLoopUntil([&] { return files->topLevelItemCount() == kDocuments; }, kWaitMs);
  }
  ~SeparateShare() {
    if (!peer) return;
    peer->DisconnectAll();
    peer.reset();
    RunEventLoopFor(20);
  }
};

void BM_OpenFileToEditableEditor(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::unique_ptr<Share> inProcess;
  std::unique_ptr<SeparateShare> separate;
  if (state.range(1) != 0)
    separate = std::make_unique<SeparateShare>(lines);
  else
    inProcess = std::make_unique<Share>(lines);
  TMerovixMain* peer = separate ? separate->peer.get() : inProcess->peer.get();
  QTreeWidget* files = separate ? separate->files : inProcess->files;
  if (!files || files->topLevelItemCount() != kDocuments) {
    state.SkipWithError(separate && !separate->process.Error().empty() ? separate->process.Error().c_str()
                                                                        : "the peer did not list the documents");
    return;
  }
  TMerovixServer* server = inProcess ? &inProcess->sharer->Share()->Server : nullptr;
  TMerovixClient& peerClient = peer->Client();
  Clock::time_point requested, readOnShare, arrived, loaded;
  double tabCpu = 0;
  // Time stamps around the work without changing it.
  if (server) {
    TDocumentSendEvent before = server->OnBeforeDocumentSend;
    server->OnBeforeDocumentSend = [&, before](const TGUID& d, const TGUID& u, const std::string& dn,
                                               const std::string& un) {
      readOnShare = Clock::now();
      before(d, u, dn, un);
    };
  }
  TMerovixClient::TDocumentDataEvent data = peerClient.OnDocumentData;
  peerClient.OnDocumentData = [&](const TGUID& document, std::string_view body) {
    arrived = Clock::now();
    const double cpu = ThreadCpuMs();
    data(document, body);
    tabCpu += ThreadCpuMs() - cpu;
    loaded = Clock::now();
  };

  bench::CallTimer timer;
  double serverMs = 0, transfer = 0, tab = 0, paint = 0, snapshot = 0, base64 = 0;
  int index = 0, runs = 0;
  for (auto _ : state) {
    QTreeWidgetItem* item = files->topLevelItem(index++);
    files->setCurrentItem(item);
    const std::string name = item->text(0).toStdString();
    TGUID document;
    for (size_t i = 0; i < peerClient.Documents.Count(); ++i)
      if (peerClient.Documents[i]->Name == name) document = peerClient.Documents[i]->ID;

    requested = Clock::now();
    peer->ListView1DblClick();
    const bool open = RunEventLoopUntil(
        [&] {
          const TCodeEditor* editor = peer->EditorOf(document);
          const TMerovixProxy* binding = peer->Proxies().FindByDocument(document);
          return editor && editor->LineCount() == lines && binding && binding->Tracking();
        },
        kWaitMs);
    if (!open) {
      state.SkipWithError("the document did not open");
      return;
    }
    peer->repaint();  // what the user sees next
    const Clock::time_point painted = Clock::now();
    timer.Record(state, std::chrono::duration<double>(painted - requested).count());
    if (server) {
      serverMs += Ms(readOnShare - requested);
      transfer += Ms(arrived - readOnShare);
    } else {
      transfer += Ms(arrived - requested);
    }
    tab += Ms(loaded - arrived);
    paint += Ms(painted - loaded);
    ++runs;

    state.PauseTiming();
    if (TMessengingManager* live = server ? server->FindDocument(document) : nullptr) {
      const Clock::time_point start = Clock::now();
      const std::string body = RenderSnapshot(*live);
      const Clock::time_point rendered = Clock::now();
      const std::string line = Base64Encode(body);
      snapshot += Ms(rendered - start);
      base64 += Ms(Clock::now() - rendered);
      benchmark::DoNotOptimize(line.data());
    }
    peer->CloseDocumentTab(document);
    RunEventLoopFor(250);  // the share's pause after a body, and the closed tab released
    state.ResumeTiming();
  }
  timer.Report(state);
  state.counters["transfer_ms"] = transfer / runs;
  state.counters["tab_ms"] = tab / runs;
  state.counters["paint_ms"] = paint / runs;
  state.counters["tab_cpu_ms"] = tabCpu / runs;
  if (server) {
    state.counters["server_ms"] = serverMs / runs;
    state.counters["snapshot_ms"] = snapshot / runs;
    state.counters["base64_ms"] = base64 / runs;
  }
}
BENCHMARK(BM_OpenFileToEditableEditor)
    ->ArgNames({"lines", "separate"})
    ->Args({100000, 0})
    ->Args({10000, 0})
    ->Args({100000, 1})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kDocuments);

}  // namespace
