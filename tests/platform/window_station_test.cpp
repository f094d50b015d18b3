/*
 * Exercises the window station across processes: kitwin peers, run as children, register named
 * top-level windows under the test's state folder, and the tests find, list, send to and broadcast
 * to them. Each window is a socket file under State()/windows. A send waits for the reply within a
 * bound, a broadcast removes sockets with no owner, and a listener that never answers costs the
 * sender only the bound. Two tests drive the kitwin command through popen, one of them sending
 * into a dialog of this process.
 */
#include "platform/os/window_station.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/core/unique_fd.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_script.h"
#include "tests/platform/headless_fixture.h"
#include "tests/support/kitwin_peer.h"

namespace {

using kit_test::JsonLine;
using kit_test::KitwinPeer;

// Builds on HeadlessUi, which supplies dir_ and env_; the window station lives in a subfolder of
// dir_.
class WindowStation : public kit_test::HeadlessUi {
 protected:
  std::string State() const { return dir_ + "/state"; }

  // A socket file whose owner is gone, as a killed program leaves it.
  std::string MakeStaleSocket(const std::string& name) {
    std::filesystem::create_directories(State() + "/windows");
    std::string path = State() + "/windows/" + name;
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path was zeroed by the value initialisation and one byte is kept free, so a too long
    // path is cut but stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Bound but never listened on, and closed when fd goes at return, so the file remains with no
    // process behind it.
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return path;
  }
};

TEST_F(WindowStation, FindsAndSendsSynchronouslyToAnotherProcess) {
  KitwinPeer launcher("Launcher application", State(), dir_, {.exitOn = "0x8077"});
  ASSERT_TRUE(launcher.Ready());
  auto window = platform::FindTopLevelWindow("Launcher application");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->pid, launcher.Pid());
  // A prefix of a title does not match.
  EXPECT_FALSE(platform::FindTopLevelWindow("Launcher"));  // whole titles only

  // The message is msg, wparam and lparam, as the peer's log fields show; the peer's reply, 0
  // here, is the result.
  auto result = platform::SendWindowMessage(window->endpoint, {0x8077, 0, 0});
  EXPECT_EQ(result, 0);
  // Synchronous: the peer has logged the message by the time the send returns.
  auto lines = launcher.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  JsonLine line(lines[0]);
  EXPECT_EQ(line.Number("msg"), 0x8077);
  EXPECT_EQ(line.Number("wparam"), 0);
  EXPECT_EQ(line.Number("lparam"), 0);
  // t_ms is only checked to be non-zero.
  EXPECT_TRUE(line.Number("t_ms"));

  // exitOn makes the peer quit after 0x8077; once it has gone, its title no longer resolves.
  ASSERT_TRUE(launcher.Wait(std::chrono::seconds(10)));  // it ends on 0x8077
  EXPECT_FALSE(platform::FindTopLevelWindow("Launcher application"));
}

TEST_F(WindowStation, BroadcastReachesHiddenWindowsAndSkipsDeadOnes) {
  KitwinPeer shown("Shown", State(), dir_, {});
  KitwinPeer hidden("Corvand", State(), dir_, {.hidden = true, .exitOn = ""});
  // With the killed peer's socket, two dead entries sit beside the two live ones.
  std::string stale = MakeStaleSocket("1-1.sock");
  {
    KitwinPeer killed("Killed", State(), dir_, {});
    ASSERT_TRUE(killed.Ready());
    ::kill(killed.Pid(), SIGKILL);
    ASSERT_TRUE(killed.Wait(std::chrono::seconds(10)));
  }
  ASSERT_TRUE(shown.Ready() && hidden.Ready());
  auto listed = platform::ListTopLevelWindows();
  // Only the two live windows are listed.
  ASSERT_EQ(listed.size(), 2u);

  auto start = std::chrono::steady_clock::now();
  // The result counts the windows reached: the shown and the hidden peer.
  EXPECT_EQ(platform::BroadcastWindowMessage({0x8203, 2, 0}), 2);
  // Dead windows are refused at once; nobody waits out the send bound for them.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(platform::kSendTimeoutMs));
  for (auto* peer : {&shown, &hidden}) {
    auto lines = peer->LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(JsonLine(lines[0]).Number("msg"), 0x8203);
    EXPECT_EQ(JsonLine(lines[0]).Number("wparam"), 2);
  }
  // The broadcast deleted the stale file; with the killed one gone too, exactly the two live
  // sockets remain.
  EXPECT_FALSE(std::filesystem::exists(stale));
  size_t sockets = 0;
  for (const auto& e : std::filesystem::directory_iterator(State() + "/windows"))
    sockets += e.path().extension() == ".sock";
  EXPECT_EQ(sockets, 2u);
}

TEST_F(WindowStation, HungWindowCostsTheSenderOnlyTheBound) {
  // Listens but never answers: the connection is accepted by the kernel, no reply ever comes.
  std::filesystem::create_directories(State() + "/windows");
  std::string path = State() + "/windows/2-1.sock";
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // listen lets connect succeed, but nothing ever accepts or answers.
  ASSERT_EQ(::listen(fd.get(), 4), 0);
  KitwinPeer peer("Alive", State(), dir_, {});
  ASSERT_TRUE(peer.Ready());

  // With a 200 ms bound the send gives up and yields no value.
  EXPECT_FALSE(platform::SendWindowMessage(path, {0x8203, 1, 0}, 200));
  // The broadcast still reaches the live peer; the hung socket is not counted.
  EXPECT_EQ(platform::BroadcastWindowMessage({0x8203, 1, 0}, 200), 1);
  EXPECT_EQ(peer.LogLines().size(), 1u);
  // A socket that accepts connections counts as alive even when it never answers.
  EXPECT_TRUE(std::filesystem::exists(path));  // alive, so not removed
}

TEST_F(WindowStation, LongSocketFolderStillWorks) {
  // Two 60-byte folders make any socket path under them longer than the 108-byte sun_path of
  // sockaddr_un.
  std::string deep = dir_ + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  // Set for this process as well, so FindTopLevelWindow looks in the same deep folder the peer
  // uses.
  env_.Set("KIT_STATE_DIR", deep);
  KitwinPeer peer("Deep", deep, dir_, {});
  ASSERT_TRUE(peer.Ready());
  auto window = platform::FindTopLevelWindow("Deep");
  ASSERT_TRUE(window);
  EXPECT_EQ(platform::SendWindowMessage(window->endpoint, {1, 2, 3}), 0);
  EXPECT_EQ(peer.LogLines().size(), 1u);
}

// kitwin as another process sends to a dialog of this process; the dialog handles it on its own
// thread and the sender prints the result.
TEST_F(WindowStation, KitwinSendReachesADialogOnItsThread) {
  platform::UiScript::Instance().Load({});
  platform::Dialog dialog(
      *platform::ParseResourceFile("dialog 1\n caption \"Target window\"\n size 50 20\nend\n")
           ->dialogs.begin());
  std::thread::id handledOn;
  std::string output;
  std::thread sender;
  // Runs on the thread that called RunModal, as handledOn shows; it ends the dialog with 4 and
  // returns w*100+l.
  dialog.BindMessage(0x8077, [&](uint64_t w, int64_t l) -> int64_t {
    handledOn = std::this_thread::get_id();
    dialog.EndDialog(4);
    return static_cast<int64_t>(w) * 100 + l;
  });
  // The timer fires only once the modal loop runs, so the sender starts after the dialog exists;
  // KillTimer keeps it from firing again.
  dialog.BindTimer([&](int id) {
    dialog.KillTimer(id);
    sender = std::thread([&] {
      std::string command =
          "KIT_STATE_DIR='" + State() + "' " KIT_BIN_DIR "/kitwin send 'Target window' 0x8077 5 -3";
      FILE* pipe = ::popen(command.c_str(), "r");
      char buf[64] = {};
      if (pipe && std::fgets(buf, sizeof buf, pipe)) output = buf;
      if (pipe) ::pclose(pipe);
    });
  });
  dialog.SetTimer(1, 1);
  EXPECT_EQ(dialog.RunModal(), 4);
  // Joined before the checks, so output holds the whole line kitwin printed.
  sender.join();
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  // kitwin prints the reply: 5 * 100 + (-3) = 497.
  EXPECT_EQ(output, "497\n");
}

TEST_F(WindowStation, KitwinListShowsTitlesAndVisibility) {
  KitwinPeer a("Launcher application", State(), dir_, {});
  KitwinPeer b("Corvand", State(), dir_, {.hidden = true, .exitOn = ""});
  ASSERT_TRUE(a.Ready() && b.Ready());
  // sort fixes the order of the lines, so the comparison does not depend on listing order.
  std::string command = "KIT_STATE_DIR='" + State() + "' " KIT_BIN_DIR "/kitwin list | sort";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  // Each line holds the title, visibility and pid, separated by tabs.
  EXPECT_EQ(out, "Corvand\thidden\tpid " + std::to_string(b.Pid()) +
                     "\nLauncher application\tvisible\tpid " + std::to_string(a.Pid()) + "\n");
}

}  // namespace
