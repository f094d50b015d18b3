// zkpack's progress bar: drawn on a terminal for pack, verify and install, absent otherwise.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "install_fixture.h"
#include "tests/support/child_process.h"
#include "tools/zkpack/progress_meter.h"

namespace installer_test {
namespace {

using namespace std::chrono_literals;

// Runs zkpack with its stderr on a pseudo-terminal; returns the exit code and what the
// terminal received.
std::optional<int> ZkpackOnTerminal(std::vector<std::string> args,
                                    std::map<std::string, std::string> env, std::string* screen) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::nullopt;
  kit_test::ChildProcess child(std::string(KIT_BIN_DIR) + "/zkpack",
                               {.args = std::move(args),
                                .env = std::move(env),
                                .stdoutPath = "/dev/null",
                                .stderrPath = ::ptsname(master)});
  // Read while it runs, so a full terminal buffer never stalls it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) == 1) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        screen->append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (!child.Running()) break;  // EIO: the terminal's other side is closed
    } else if (!child.Running() || std::chrono::steady_clock::now() > deadline) {
      break;
    }
  }
  ::close(master);
  return child.Wait(1s);
}

class ZkpackProgressTest : public InstallTest {};

TEST_F(ZkpackProgressTest, BarOnATerminalOnly) {
  const fs::path payload = base_ / "payload";
  std::string entries;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    WriteHost(payload / "FlashDisk" / name, std::string(100000, static_cast<char>('a' + i)));
    entries += Entry("d:\\ROOT\\FlashDisk\\" + name, 1, 0);
  }
  WriteHost(base_ / "m.xml", "<ZK><TOTAL TOTAL='0'/><G NAME='RQ'>" + entries + "</G></ZK>");
  const std::string zk = (base_ / "ZK").string();
  const std::map<std::string, std::string> quietTrace = {{"KIT_TRACE", "/dev/null"}};

  struct Case {
    std::vector<std::string> args;
    std::string bar;  // the final state of the bar
  } cases[] = {
      {{"pack", "--manifest", (base_ / "m.xml").string(), "--payload", payload.string(), "-o", zk},
       "write [########################] 3/3 entries  0.3/0.3 MiB"},
      {{"verify", zk}, "verify [########################] 3/3 entries  0.3/0.3 MiB"},
      {{"install", zk, "--device-root", root_.string()},
       "install [########################] 3/3 entries  0.3/0.3 MiB"},
  };
  for (const auto& c : cases) {
    std::string screen;
    EXPECT_EQ(ZkpackOnTerminal(c.args, quietTrace, &screen), 0) << c.args[0] << screen;
    EXPECT_NE(screen.find("\r" + c.bar), std::string::npos) << screen;

    // not a terminal: the output is what it was without a bar
    const std::string out = (base_ / "out.txt").string();
    kit_test::ChildProcess piped(
        std::string(KIT_BIN_DIR) + "/zkpack",
        {.args = c.args, .env = quietTrace, .stdoutPath = out, .stderrPath = out + ".err"});
    EXPECT_EQ(piped.Wait(30s), 0) << c.args[0];
    EXPECT_EQ(ReadHost(out + ".err"), "") << c.args[0];
    EXPECT_EQ(ReadHost(out).find("entries  "), std::string::npos) << c.args[0];
  }
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "f2.bin"), std::string(100000, 'c'));

  // install on a terminal: the bar by default, the device's trace lines only with --verbose,
  // which then leaves the terminal to them
  std::string screen;
  EXPECT_EQ(ZkpackOnTerminal({"install", zk, "--device-root", root_.string()}, {}, &screen), 0);
  EXPECT_EQ(screen.find("FILE="), std::string::npos) << screen;
  EXPECT_NE(screen.find("install ["), std::string::npos) << screen;
  screen.clear();
  EXPECT_EQ(
      ZkpackOnTerminal({"install", zk, "--device-root", root_.string(), "--verbose"}, {}, &screen),
      0);
  EXPECT_NE(screen.find("FILE=d:\\ROOT\\FlashDisk\\f2.bin"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("install ["), std::string::npos) << screen;
}

TEST(ZkpackProgressText, FiguresRateAndTimeLeft) {
  struct Case {
    zkpack::ProgressFigures figures;
    std::string text;
  } cases[] = {
      // a quarter of the bytes in 2 s: 6 s left, though half the entries are done
      {{.entriesDone = 2,
        .entriesTotal = 4,
        .bytesDone = 1 << 20,
        .bytesTotal = 4 << 20,
        .seconds = 2},
       "x [######------------------] 2/4 entries  1.0/4.0 MiB  0.5 MiB/s  0:06 left"},
      // bytes not known in advance: the share and time left come from entries
      {{.entriesDone = 1, .entriesTotal = 4, .bytesDone = 3 << 20, .bytesTotal = 0, .seconds = 1},
       "x [######------------------] 1/4 entries  3.0 MiB  3.0 MiB/s  0:03 left"},
      {{.entriesDone = 0, .entriesTotal = 0, .bytesDone = 0, .bytesTotal = 0, .seconds = 0},
       "x [------------------------] 0/0 entries  0.0 MiB"},
      {{.entriesDone = 9, .entriesTotal = 9, .bytesDone = 9, .bytesTotal = 9, .seconds = 1},
       "x [########################] 9/9 entries  0.0/0.0 MiB  0.0 MiB/s"},
      {{.entriesDone = 1, .entriesTotal = 1000, .bytesDone = 0, .bytesTotal = 0, .seconds = 10},
       "x [------------------------] 1/1000 entries  0.0 MiB  0.0 MiB/s  2:46:30 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(zkpack::FormatProgress("x", c.figures), c.text);
}

}  // namespace
}  // namespace installer_test
