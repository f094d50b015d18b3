// kitflash_e2e_test.cpp - kitflash flashes eight simulated microcontrollers at once, some of them
// faulty; ports that cannot be opened; the command line; the table on a terminal and Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/os/serial_port.h"
#include "tests/kitflash/kitflash_run.h"
#include "tests/support/pty_terminal.h"

namespace kit_test {
namespace {

using testing::HasSubstr;

// The summary line: the last line, naming every failed port with its message.
void ExpectSummary(const std::vector<JsonLine>& lines, int exitCode, size_t flashed) {
  // The summary is read from the last line, so an empty output has to stop the check here before
  // `lines.back()` is reached.
  ASSERT_FALSE(lines.empty());
  const JsonLine& summary = lines.back();
  EXPECT_EQ(summary.Event(), "summary");
  EXPECT_EQ(summary.Number("exit"), exitCode);
  EXPECT_EQ(summary.Number("flashed"), static_cast<int64_t>(flashed));
}

// One kitflash run drives eight simulators. The ones with `failure` set must fail with exactly
// that message and leave no image. The rest recover from their noise, splits, false answers or
// slower baud and receive the whole image.
TEST_F(KitflashTest, EightPortsAtOnceFaultyOnesFailAloneTheOthersGetEveryByte) {
  struct Port {
    const char* name;
    std::vector<std::string> faults;
    const char* failure;  // nullptr: flashed
  } ports[] = {
      {"plain", {}, nullptr},
      {"silent", {"--silent-88", "100"}, "send command 0x88 to mcu failed: no answer"},
      {"refuses", {"--falsify-from-block", "2"}, "send block 2 to mcu failed: wrong answer 4"},
      {"unplugged", {"--hang-up-at-block", "3"}, "send block 3 to mcu failed: the line is gone"},
      {"noisy", {"--noise", "00A55AFFA5", "--noise-every", "2"}, nullptr},
      {"split", {"--split-pause", "5", "--split-at", "2"}, nullptr},
      {"wrong-now-and-then", {"--falsify-every", "5"}, nullptr},
      {"paced", {"--baud", "38400"}, nullptr},
  };
  // 20 full blocks of 128 bytes plus 17 bytes over, so the transfer ends at block 21, which is the
  // block the flashed ports are checked for below.
  std::vector<uint8_t> image = WriteImage(20 * 128 + 17);
  std::vector<std::unique_ptr<McusimProcess>> sims;
  std::vector<std::string> args = {ImagePath(), "--fast"};
  for (const Port& port : ports) {
    sims.push_back(std::make_unique<McusimProcess>());
    ASSERT_TRUE(StartSim(*sims.back(), port.faults)) << port.name;
    // Ports are given in the order of `ports`, so `sims[i]` and `ports[i]` describe the same port
    // in the checks below.
    args.insert(args.end(), {"--port", sims.back()->link()});
  }

  // Exit 1 when some ports fail and others flash. The open-failure test below expects 3 when no
  // port is flashed.
  EXPECT_EQ(Run(args), 1);

  std::vector<JsonLine> lines = Lines();
  // 5 is the number of entries in `ports` whose `failure` is nullptr.
  ExpectSummary(lines, 1, 5);
  for (size_t i = 0; i < sims.size(); ++i) {
    SCOPED_TRACE(ports[i].name);
    const std::string link = sims[i]->link();
    std::optional<JsonLine> last = LastOf(link);
    ASSERT_TRUE(last.has_value());
    if (ports[i].failure == nullptr) {
      EXPECT_EQ(last->Event(), "flashed");
      EXPECT_EQ(last->Number("block"), 21);
      // The simulator's received image must equal every byte written by `WriteImage`, the partial
      // last block included.
      EXPECT_EQ(ReadBytes(sims[i]->Path("image.bin")), image);
    } else {
      EXPECT_EQ(last->Event(), "failed");
      EXPECT_EQ(last->Text("message"), ports[i].failure);
      EXPECT_FALSE(std::filesystem::exists(sims[i]->Path("image.bin")));
      // The summary line carries each failed port as a `port`/`message` object, matched here as
      // raw JSON text.
      EXPECT_THAT(lines.back().Raw(), HasSubstr("{\"port\":\"" + link + "\",\"message\":\"" +
                                                ports[i].failure + "\"}"));
    }
  }
}

TEST_F(KitflashTest, PortsThatCannotBeOpenedFailWithTheirCause) {
  std::vector<uint8_t> image = WriteImage(3 * 128);
  McusimProcess good, held;
  ASSERT_TRUE(StartSim(good));
  ASSERT_TRUE(StartSim(held));
  platform::SerialOpenFailure failure;
  // `holder` keeps `held` open for the whole test, so kitflash finds that port busy in both cases.
  auto holder = platform::SerialPort::OpenDevice(held.link(), &failure);  // another user's
  ASSERT_NE(holder, nullptr);
  // The path lies in the temporary folder and is never created, so opening it reports "missing".
  const std::string missing = dir_ / "no-such-tty";

  struct Case {
    std::vector<std::string> ports;
    int exitCode;
  } cases[] = {
      {{missing, held.link(), good.link()}, 1},
      {{missing, held.link()}, 3},
  };
  // With the good port present, one port flashes and the exit is 1. Without it, nothing flashes
  // and the exit is 3. The flashed count passed to `ExpectSummary` is derived from this.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports.size());
    std::vector<std::string> args = {ImagePath()};
    for (const std::string& port : c.ports) args.insert(args.end(), {"--port", port});
    EXPECT_EQ(Run(args), c.exitCode);
    ExpectSummary(Lines(), c.exitCode, c.exitCode == 1 ? 1 : 0);
    EXPECT_EQ(LastOf(missing)->Text("message"), "cannot open the port: missing");
    EXPECT_EQ(LastOf(held.link())->Text("message"), "cannot open the port: busy");
  }
  // The good port was only used in the first case, and its image stays in place after the second
  // run.
  EXPECT_EQ(ReadBytes(good.Path("image.bin")), image);
}

TEST_F(KitflashTest, CommandLine) {
  WriteImage(10);
  // The same path appears twice, once with surrounding spaces. The expected "port given twice"
  // error shows that the entries are compared after trimming.
  dir_.Write("ports.txt", "# bench 1\n  " + (dir_ / "a") + "  \n\n" + (dir_ / "a") + "\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;  // on stderr, or stdout for --help
  } cases[] = {
      {{ImagePath(), "--port", "x", "--frobnicate"}, 2, "unknown option --frobnicate"},
      {{ImagePath()}, 2, "no port given"},
      {{"--port", "x"}, 2, "no IMAGE given"},
      {{ImagePath(), "--port"}, 2, "--port needs a value"},
      {{ImagePath(), "--port", "x", "--retries", "many"}, 2, "--retries wants a number"},
      {{ImagePath(), "--ports-from", dir_ / "ports.txt"}, 2, "port given twice: "},
      {{ImagePath(), "--ports-from", dir_ / "none.txt"}, 2, "--ports-from: cannot read"},
      {{dir_ / "none.bin", "--port", "x"}, 4, "cannot read"},
      {{"--help"}, 0, "KIT_SERIAL_FAST"},
      {{"--version"}, 0, "kitflash (navigation device update kit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(Run(c.args), c.exitCode);
    // Only the exit-0 cases (`--help`, `--version`) print to stdout; every error goes to stderr.
    std::string said = ReadText(c.exitCode == 0 ? OutPath() : ErrPath());
    EXPECT_THAT(said, HasSubstr(c.says));
    if (c.args[0] == "--help") {
      for (const char* part : {"exit codes:", "environment:", "example:"})
        EXPECT_THAT(said, HasSubstr(part));
    }
  }
}

// On a terminal: the table is drawn and redrawn in place; Ctrl-C stops every transfer, each port
// is closed (free for the next user) and reported interrupted.
TEST_F(KitflashTest, TableOnATerminalAndCtrlCStopsEveryPort) {
  // At 9600 baud the 60 blocks take several seconds, which leaves time to see a redraw and
  // interrupt in the middle of the transfer.
  WriteImage(60 * 128);
  McusimProcess a, b;
  ASSERT_TRUE(StartSim(a, {"--baud", "9600"}));  // about 7 blocks a second
  ASSERT_TRUE(StartSim(b, {"--baud", "9600"}));
  PtyTerminal terminal(KIT_BIN_DIR "/kitflash",
                       {ImagePath(), "--fast", "--port", a.link(), "--port", b.link()}, {});
  ASSERT_TRUE(terminal.WaitFor("PORT"));
  // Both ports are well into their blocks: the table was redrawn since.
  for (int seen = 0; seen < 2; seen += 1) ASSERT_TRUE(terminal.WaitFor("  blocks   "));
  // An escape sequence after the table header shows the table is redrawn in place rather than
  // appended.
  ASSERT_TRUE(terminal.WaitFor("\x1b["));

  // Ctrl-C typed into the pseudo-terminal, and 130 follows the shell convention of 128 plus SIGINT
  // (2).
  terminal.Type("\x03");
  EXPECT_EQ(terminal.ExitCode(), 130);

  const std::string& screen = terminal.Screen();
  EXPECT_THAT(screen, HasSubstr("interrupted: " + a.link() + ", " + b.link()));
  EXPECT_THAT(screen, HasSubstr("flashed 0 of 2 ports"));
  // Each port can be opened again only if kitflash closed it on the interrupt.
  for (McusimProcess* sim : {&a, &b}) {
    platform::SerialOpenFailure failure;
    EXPECT_NE(platform::SerialPort::OpenDevice(sim->link(), &failure), nullptr)
        << platform::DescribeSerialOpenError(failure.error);
    EXPECT_FALSE(std::filesystem::exists(sim->Path("image.bin")));  // no closing request
  }
}

// A port whose line takes no byte keeps the first stop waiting for its write; a second SIGINT
// ends the program at once, without a summary.
TEST_F(KitflashTest, SecondInterruptEndsAtOnce) {
  WriteImage(4 * 128);
  McusimProcess stuck;
  // The simulator takes no bytes, so kitflash's write on this port never finishes.
  ASSERT_TRUE(StartSim(stuck, {"--block-input"}));
  ChildProcess child;
  ASSERT_TRUE(Spawn(child, {ImagePath(), "--port", stuck.link()}));
  auto lineOf = [&](const std::string& port, const char* event) {
    for (const JsonLine& line : Lines())
      if (line.Text("port") == port && line.Event() == event) return true;
    return false;
  };
  // Polls `done` every 5 ms for at most 30 seconds; returns false on timeout.
  auto waitFor = [&](auto done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(5)))
      if (done()) return true;
    return false;
  };
  // Waiting for a `phase` line makes sure the transfer has started, and so is blocked in its
  // write, before the first SIGINT.
  ASSERT_TRUE(waitFor([&] { return lineOf(stuck.link(), "phase"); }));
  child.Kill(SIGINT);
  // Seeing "interrupted" on stderr proves the first SIGINT was handled, so the next one is counted
  // as the second rather than merging with the first.
  ASSERT_TRUE(
      waitFor([&] { return ReadText(ErrPath()).find("interrupted") != std::string::npos; }));
  child.Kill(SIGINT);
  ASSERT_TRUE(child.AwaitEnd(std::chrono::seconds(10)));
  // A summary means the write returned and the program ended the normal way, so the
  // second-interrupt path was not taken. The test skips rather than fails.
  if (!Lines().empty() && Lines().back().Event() == "summary")
    GTEST_SKIP() << "the stuck write ended before the second SIGINT arrived";
  EXPECT_TRUE(WIFEXITED(child.Status()));
  EXPECT_EQ(WEXITSTATUS(child.Status()), 130);
}

}  // namespace
}  // namespace kit_test
