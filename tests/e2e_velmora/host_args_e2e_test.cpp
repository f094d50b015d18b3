// host_args_e2e_test.cpp - every program and tool answers --help and --version on stdout with
// exit code 0; Velmora does so without starting its dialog. Each help lists its exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"

namespace kit_test {
namespace {

// Reads the whole file into a string; if the file cannot be opened, the result is empty, so the
// text checks below fail rather than crash.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(HostArgs, EveryProgramAnswersHelpAndVersion) {
  struct Case {
    const char* program;
    // Text that this program's --help output must contain, alongside the exit codes and an
    // example.
    const char* helpMentions;
  } cases[] = {
      {"Velmora", "KIT_COM7"},
      {"Sabrel", "KIT_UI_SCRIPT"},
      {"Corvand", "kitwin send Corvand 0x0010"},
      {"mcusim", "--link"},
      {"zkpack", "zkpack pack"},
      {"kitwin", "kitwin peer"},
      {"kitxml", "--tree"},
      {"kitreg", "kitreg get"},
      {"kitlogo", "--screen"},
  };
  ScopedTempDir dir;
  ASSERT_TRUE(dir.Ok());
  for (const Case& c : cases) {
    for (const char* arg : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(c.program) + " " + arg);
      std::string out = dir / "out.txt", log = dir / "ui.jsonl";
      // The environment is set up so that a started dialog would run its script and write
      // ui.jsonl, with the port pointing at a path that does not exist; so a log left behind shows
      // the argument was not answered before the dialog began.
      ChildProcess child(std::string(KIT_BIN_DIR "/") + c.program,
                         {.args = {arg},
                          .env = {{"KIT_UI", "headless"},
                                  {"KIT_UI_SCRIPT", "yes,ok,ok,close"},
                                  {"KIT_UI_LOG", log},
                                  {"KIT_COM7", dir / "no-such-port"},
                                  {"KIT_STATE_DIR", dir / "state"}},
                          .stdoutPath = out});
      EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0);
      std::string text = ReadAll(out);
      if (std::string(arg) == "--help") {
        EXPECT_NE(text.find(c.helpMentions), std::string::npos) << text;
        EXPECT_NE(text.find("exit codes"), std::string::npos) << text;
        EXPECT_NE(text.find("example"), std::string::npos) << text;
      } else {
        // The version text is only checked for "0.", so any version beginning with zero, such as
        // 0.3, passes.
        EXPECT_NE(text.find("0."), std::string::npos) << text;
      }
      // No dialog was made, no question asked.
      EXPECT_FALSE(std::filesystem::exists(log));
    }
  }
}

}  // namespace
}  // namespace kit_test
