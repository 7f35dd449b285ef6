// Shared-folder store on a large document: a 4 MB file of 100,000 lines
// loaded as lines and as bytes, committed back, and a folder of 2,000 files
// listed; plus account lookups in a users file of 1,000 users.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Md5.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using merovix::bench::TScratch;

// Fixture built fresh by each benchmark that uses it, so writing the file and opening the store
// stay outside the timed loop; it leaves `store` open over the share folder with the IDs of its
// first folder and first document.
struct TLargeDocument {
  TScratch scratch;
  merovix::TGUID root = merovix::NewGUID();
  std::unique_ptr<merovix::TMFSPhysical> store;
  merovix::TGUID folder, document;

  TLargeDocument() {
    fs::create_directories(scratch.path + "/share");
    std::ofstream out(scratch.path + "/share/big.c", std::ios::binary);
    // Each line is built from its index; for i = 7 it is "    int value_7 = compute(7, other,
    // more);".
    for (int i = 0; i < 100000; ++i) out << "    int value_" << i << " = compute(" << i << ", other, more);\n";
    // The file is closed, and so flushed, before the store is opened over the folder.
    out.close();
    store = std::make_unique<merovix::TMFSPhysical>(root, scratch.path + "/share");
    folder = store->FolderAt(root, 0)->ID;
    // The count is taken and discarded before `DocumentAt(folder, 0)`; BM_ListFolderOf2000Files
    // calls the two in the same order.
    store->DocumentCount(folder);
    document = store->DocumentAt(folder, 0)->ID;
  }
};

void BM_LoadDocumentLines(benchmark::State& state) {
  TLargeDocument doc;
  std::vector<std::string> lines;
  for (auto _ : state) {
    // The same vector is passed to every iteration; the counter below reads its size after the
    // last one.
    doc.store->LoadDocumentLines(doc.document, lines, SIZE_MAX);
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  // Bytes processed are iterations times the file's size on disk, so the report is a rate over the
  // file as stored.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(doc.scratch.path + "/share/big.c")));
}
BENCHMARK(BM_LoadDocumentLines)->Unit(benchmark::kMillisecond);

void BM_LoadDocument(benchmark::State& state) {
  TLargeDocument doc;
  for (auto _ : state) {
    // A new stream each iteration, so every load writes into empty output instead of appending to
    // the last.
    std::ostringstream out;
    doc.store->LoadDocument(doc.document, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);

// Includes the fsync of 4 MB, so it measures the disk as much as the code.
void BM_SaveDocument(benchmark::State& state) {
  TLargeDocument doc;
  std::vector<std::string> lines;
  // The lines are read once, untimed; every iteration saves the same lines, so the document's
  // content is the same each time.
  doc.store->LoadDocumentLines(doc.document, lines, SIZE_MAX);
  for (auto _ : state) doc.store->SaveDocument(doc.document, lines);
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);

void BM_ListFolderOf2000Files(benchmark::State& state) {
  TScratch scratch;
  fs::create_directories(scratch.path + "/share");
  // The unnamed stream creates an empty file and closes it at the end of the statement: file0.txt
  // to file1999.txt.
  for (int i = 0; i < 2000; ++i) std::ofstream(scratch.path + "/share/file" + std::to_string(i) + ".txt");
  merovix::TGUID root = merovix::NewGUID();
  merovix::TMFSPhysical store(root, scratch.path + "/share");
  merovix::TGUID folder = store.FolderAt(root, 0)->ID;
  for (auto _ : state) {
    size_t count = store.DocumentCount(folder);
    // Each iteration counts the folder again and then fetches every entry by index.
    for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(store.DocumentAt(folder, i));
  }
}
BENCHMARK(BM_ListFolderOf2000Files)->Unit(benchmark::kMillisecond);

void BM_AuthenticateAmong1000Users(benchmark::State& state) {
  TScratch scratch;
  merovix::TMAuthPhysical auth(scratch.path + "/data");
  // All 1,000 users share one digest; `Authenticate` is given its Base64 form.
  std::string digest = merovix::PasswordDigest("pw");
  for (int i = 0; i < 1000; ++i) auth.AddUser("user" + std::to_string(i), digest, merovix::NullGUID);
  std::string hash = merovix::Base64Encode(digest);
  // "user999" is the last of the users added.
  for (auto _ : state) benchmark::DoNotOptimize(auth.Authenticate("user999", hash));
}
BENCHMARK(BM_AuthenticateAmong1000Users)->Unit(benchmark::kMicrosecond);

}  // namespace
