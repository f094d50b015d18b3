// tty_e2e_test.cpp - Velmora in a terminal: its trace lines stay off the drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/pty_terminal.h"
#include "tests/support/scoped_temp.h"

namespace kit_test {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search restarts one character after each match, so overlapping matches count: Count("aaa",
  // "aa") is 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(VelmoraTty, TraceLinesGoToTheStateFolderNotTheTerminal) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.Ok());
  std::string state = dir / "state";
  std::string traceFile = state + "/trace.log";
  std::string screen;
  {
    // KIT_COM7 names a path in the temporary folder that nothing creates, so every attempt to open
    // the port fails.
    PtyTerminal t(KIT_BIN_DIR "/Velmora", {},
                  {"KIT_UI=tty", "KIT_STATE_DIR=" + state, "KIT_COM7=" + (dir / "no-port"),
                   "KIT_TRACE=", "KIT_UI_LOG=", "KIT_DEVICE_ROOT="});
    ASSERT_TRUE(t.WaitFor("(y)es / (n)o")) << t.Screen();
    t.Type("y");
    // Four attempts to open the missing port, a second apart.
    ASSERT_TRUE(t.WaitFor("Cannot update mcu firmware!", std::chrono::seconds(30))) << t.Screen();
    t.Type("\r");
    ASSERT_TRUE(t.WaitFor("(trace lines: " + traceFile + ")")) << t.Screen();
    t.Type("\r");
    EXPECT_EQ(t.ExitCode(), 2) << t.Screen();
    // The screen is copied while the terminal still exists, because the terminal is gone once this
    // block ends.
    screen = t.Screen();
  }
  // The failure must reach only the trace file, where the last check expects one such line for
  // each of the four open attempts.
  EXPECT_EQ(screen.find("open COM7: failed"), std::string::npos) << screen;
  EXPECT_LE(Count(screen, "(Velmora runs hidden)"), 1u) << screen;
  std::ifstream in(traceFile);
  std::stringstream trace;
  trace << in.rdbuf();
  EXPECT_EQ(Count(trace.str(), "open COM7: failed (missing"), 4u) << trace.str();
}

}  // namespace
}  // namespace kit_test
