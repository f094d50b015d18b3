// Two dialogs in two processes that send to each other at the same time: each handles the
// other's message while it waits for its own send, so neither waits out the send bound. This
// test binary runs itself as the other process (MutualSendChild).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/os/window_station.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_script.h"
#include "tests/platform/headless_fixture.h"
#include "tests/support/child_process.h"

namespace {

platform::DialogTemplate Named(const char* caption) {
  std::string text = std::string("dialog 1\n caption \"") + caption + "\"\n size 40 20\nend\n";
  return platform::ParseResourceFile(text)->dialogs[0];
}

TEST(MutualSendChild, Run) {
  if (std::getenv("KIT_MUTUAL_CHILD") == nullptr) GTEST_SKIP() << "runs inside MutualSend";
  platform::UiScript::Instance().Load({});
  platform::Dialog child(Named("Child window"));
  // Asked by the parent, it asks the parent back before answering.
  child.BindMessage(0x8001, [](uint64_t, int64_t) -> int64_t {
    auto parent = platform::FindTopLevelWindow("Parent window");
    if (!parent) return -1;
    return platform::SendWindowMessage(parent->endpoint, {0x8002, 0, 0}).value_or(-100) + 1;
  });
  EXPECT_EQ(child.RunModal(), platform::kIdCancel);  // closed by the parent's 0x0010
}

using MutualSend = kit_test::HeadlessUi;

TEST_F(MutualSend, EachSideHandlesTheOthersMessageWhileItWaits) {
  platform::UiScript::Instance().Load({});
  kit_test::ChildProcess child;
  ASSERT_TRUE(child.Start(std::filesystem::read_symlink("/proc/self/exe").string(),
                          {.args = {"--gtest_filter=MutualSendChild.Run"},
                           .env = {{"KIT_MUTUAL_CHILD", "1"}},
                           .keepKitEnv = true,  // KIT_STATE_DIR etc. of the fixture
                           .argv0 = "test_platform"}));

  platform::Dialog parent(Named("Parent window"));
  parent.BindMessage(0x8002, [](uint64_t, int64_t) -> int64_t { return 41; });
  std::optional<int64_t> answer;
  std::chrono::steady_clock::duration took{};
  std::string seenAtTheEnd;  // the windows listed when the wait gave up
  // The child is a sanitizer build started beside other tests; the bound is for a child that
  // never comes, not for a slow one.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  parent.BindTimer([&](int id) {
    auto child = platform::FindTopLevelWindow("Child window");
    if (!child) {
      // Not registered yet: the timer comes again, within bounds.
      if (std::chrono::steady_clock::now() > giveUp) {
        for (const auto& w : platform::ListTopLevelWindows())
          seenAtTheEnd += " '" + w.title + "' (pid " + std::to_string(w.pid) + ")";
        parent.EndDialog(platform::kIdCancel);
      }
      return;
    }
    parent.KillTimer(id);
    auto start = std::chrono::steady_clock::now();
    answer = platform::SendWindowMessage(child->endpoint, {0x8001, 0, 0});
    took = std::chrono::steady_clock::now() - start;
    platform::SendWindowMessage(child->endpoint, {platform::kCloseMessage, 0, 0});
    parent.EndDialog(platform::kIdOk);
  });
  parent.SetTimer(1, 10);
  EXPECT_EQ(parent.RunModal(), platform::kIdOk)
      << "the child's window never showed; windows listed then:" << seenAtTheEnd;
  EXPECT_EQ(answer, 42);
  EXPECT_LT(took, std::chrono::milliseconds(platform::kSendTimeoutMs));
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0) << child.Status();
}

}  // namespace
