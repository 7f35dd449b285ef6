// One server and three peers edit one document at random over the
// in-memory transport, which delivers in random order: at every quiet point
// the live copy, the three managers and the three editors agree, and every
// line's text is what its last holder released. A quick run in the test
// command; MEROVIX_LONG=1 runs a million steps. MEROVIX_SEED=n repeats a
// run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Md5.h"
#include "protocol/ConvergenceRig.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"
#include "store/StoreTestSupport.h"

namespace merovix {
namespace {

bool LongRun() {
  const char* value = std::getenv("MEROVIX_LONG");
  return value && std::string(value) == "1";
}

uint64_t Seed() {
  if (const char* value = std::getenv("MEROVIX_SEED")) return std::strtoull(value, nullptr, 10);
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

class ConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts = std::make_unique<TMAuthPhysical>(data.Path() + "/data");
    const TGUID group = accounts->DefaultGroup();
    for (const char* name : {"ann", "bob", "cid"}) {
      const TGUID id = accounts->AddUser(name, PasswordDigest(std::string(name) + "-pw"), group);
      accounts->AddMembership(id, group);
      users.push_back({name, std::string(name) + "-pw"});
    }
    testing_support::WriteBytes(share / "main.cpp",
                                "#include <cstdio>\n\nint main() {\n  int x = 1;\n  std::printf(\"%d\", x);\n"
                                "  return 0;\n}\n");
    testing_support::WriteBytes(share / "empty.txt", "");
    files = std::make_unique<TMFSPhysical>(group, share.Path());
  }

  // Runs the steps, settling and comparing every so often; returns the rig.
  std::unique_ptr<TConvergenceRig> Run(const std::string& document, size_t steps, uint64_t seed) {
    auto rig = std::make_unique<TConvergenceRig>(*files, *accounts, users, document);
    EXPECT_TRUE(rig->Start()) << rig->Problem();
    TRandomChoices choices(seed);
    for (size_t step = 1; step <= steps; ++step) {
      rig->Step(choices);
      // Quiet points at irregular distances, a few hundred steps apart.
      if (step % 100 == 0 && choices.Pick(4) == 0) {
        rig->Settle();
        const std::string divergence = rig->Divergence();
        if (!divergence.empty()) {
          ADD_FAILURE() << "after step " << step << " (MEROVIX_SEED=" << seed << "): " << divergence;
          return rig;
        }
      }
    }
    rig->Settle();
    EXPECT_EQ(rig->Divergence(), "") << "at the end (MEROVIX_SEED=" << seed << ")";
    return rig;
  }

  testing_support::TTempDir data, share;
  std::unique_ptr<TMAuthPhysical> accounts;
  std::unique_ptr<TMFSPhysical> files;
  std::vector<TRigAccount> users;
};

TEST_F(ConvergenceTest, ThreePeersAndTheServerNeverDiverge) {
  const size_t steps = LongRun() ? 1'000'000 : 100'000;
  const uint64_t seed = Seed();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<TConvergenceRig> rig = Run("main.cpp", steps, seed);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const TConvergenceRig::TCounts& n = rig->Counts();
  std::printf(
      "[ figures  ] %zu steps in %.1f s (seed %llu): %zu user actions, %zu deliveries, %zu changes refused, "
      "%zu reloads, %zu reconnects, %zu quiet points compared, at most %d lines, %zu of %zu undos and redos "
      "done\n",
      n.Steps, seconds, static_cast<unsigned long long>(seed), n.Actions, n.Deliveries, n.Refusals, n.Reloads,
      n.Reconnects, n.Settles, n.MostLines, n.UndosDone, n.Undos);
  EXPECT_GT(n.Refusals, 0u) << "the run made no conflicting changes";
  EXPECT_GT(n.UndosDone, 0u) << "the run undid nothing";
}

// Three peers open an empty file at once: they share its one line.
TEST_F(ConvergenceTest, AnEmptyDocumentOpenedByEveryoneAtOnce) {
  const size_t steps = LongRun() ? 100'000 : 10'000;
  Run("empty.txt", steps, Seed());
}

}  // namespace
}  // namespace merovix
