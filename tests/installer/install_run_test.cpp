// How an install run is settled when its dialog ends just as the worker finishes: one look
// decides, so the worker is either joined (and its code returned) or left running for the
// process to end at once, never a finished thread left joinable for the exit to abort on.
#include <gtest/gtest.h>

#include <atomic>

#include "installer/install_worker.h"

namespace installer_test {
namespace {

using installer::InstallOutcome;

TEST(InstallRunTest, EndJoinsAFinishedWorkerOrLeavesARunningOne) {
  int joined = 0, leftRunning = 0;
  for (int i = 0; i < 2000 && !testing::Test::HasFailure(); ++i) {
    installer::InstallRun run;
    std::atomic<bool> go{false};
    run.Start([&go] {
      while (!go.load()) {
      }
      return InstallOutcome::kEntryFailed;
    });
    go.store(true);  // the worker ends about now, as End looks
    const installer::RunEnd end = run.End();
    if (end.workerStillRunning) {
      ++leftRunning;
      EXPECT_EQ(end.exitCode, installer::kExitClosedEarly);
      ASSERT_TRUE(run.thread.joinable());
      run.thread.join();  // what the process's end would cut short
    } else {
      ++joined;
      EXPECT_EQ(end.exitCode, installer::kExitEntryFailed);
      EXPECT_FALSE(run.thread.joinable());
    }
  }
  EXPECT_GT(joined + leftRunning, 0);
  // A run whose worker never started has nothing to settle.
  installer::InstallRun idle;
  EXPECT_EQ(idle.End().exitCode, installer::kExitClosedEarly);
  EXPECT_FALSE(idle.End().workerStillRunning);
}

}  // namespace
}  // namespace installer_test
