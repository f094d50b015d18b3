// bad_input_e2e_test.cpp - what a newcomer meets first: every program and tool answers a bad
// argument or an unusable host setting at once, with its exit code and a message that names
// the problem (before the usage); a headless script that nothing can take ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"

namespace kit_test {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Case {
  const char* program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int code;
  std::string says;  // on stderr
};

class BadInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    std::filesystem::create_directories(dir_ / "dev");
    dir_.Write("file", "not a folder");
    dir_.Write("x.bmp", "not a bmp, but a file");
  }

  // Runs each case headless on a state folder of its own; checks the code, the message, that
  // a usage error names the problem before the usage, and that no dialog was made.
  void RunAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string shown = c.program;
      for (const auto& a : c.args) shown += " " + a;
      for (const auto& [k, v] : c.env) shown += " " + k + "=" + v;
      SCOPED_TRACE(shown);
      std::map<std::string, std::string> env = {{"KIT_UI", "headless"},
                                                {"KIT_UI_LOG", dir_ / "ui.jsonl"},
                                                {"KIT_STATE_DIR", dir_ / "state"},
                                                {"KIT_COM7", dir_ / "no-port"}};
      for (const auto& [k, v] : c.env) env[k] = v;
      const std::string err = dir_ / "err.txt";
      ChildProcess child(
          std::string(KIT_BIN_DIR "/") + c.program,
          {.args = c.args, .env = env, .stdoutPath = dir_ / "out.txt", .stderrPath = err});
      EXPECT_EQ(child.Wait(30s), c.code);
      const std::string text = ReadAll(err);
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      if (text.find("usage") != std::string::npos) {
        EXPECT_LT(text.find(c.says), text.find("usage")) << text;
      }
      EXPECT_FALSE(std::filesystem::exists(dir_ / "ui.jsonl"));
    }
  }

  ScopedTempDir dir_;
};

TEST_F(BadInputTest, ProgramsRefuseArgumentsAndUnusableHostSettings) {
  const std::string dev = dir_ / "dev", missing = dir_ / "missing", file = dir_ / "file";
  RunAll({
      {"Velmora", {"--bogus"}, {}, 2, "Velmora: unknown option '--bogus'"},
      {"Velmora", {"-v"}, {}, 2, "unknown option '-v'"},
      {"Corvand", {"now"}, {{"KIT_DEVICE_ROOT", dev}}, 2, "unexpected argument 'now'"},
      {"Sabrel", {"--install"}, {{"KIT_DEVICE_ROOT", dev}}, 2, "unknown option '--install'"},
      {"Corvand",
       {},
       {{"KIT_DEVICE_ROOT", missing}},
       2,
       "KIT_DEVICE_ROOT=" + missing + ": no such folder"},
      {"Sabrel", {}, {{"KIT_DEVICE_ROOT", file}}, 2, "KIT_DEVICE_ROOT=" + file + ": not a folder"},
      {"Velmora", {}, {{"KIT_DEVICE_ROOT", missing}}, 2, "KIT_DEVICE_ROOT=" + missing},
      {"Velmora", {}, {{"KIT_SCREEN", "10x"}}, 2, "KIT_SCREEN='10x'"},
      {"Corvand",
       {},
       {{"KIT_DEVICE_ROOT", dev}, {"KIT_SCREEN", "800x480px"}},
       2,
       "KIT_SCREEN='800x480px'"},
  });
}

TEST_F(BadInputTest, Kitwin) {
  const std::string log = dir_ / "missing/peer.log";
  RunAll({
      {"kitwin", {}, {}, 2, "kitwin: no command given"},
      {"kitwin", {"frob"}, {}, 2, "unknown command 'frob'"},
      {"kitwin", {"send", "Corvand"}, {}, 2, "send: the message number MSG is missing"},
      {"kitwin", {"send", "Corvand", "0x1x"}, {}, 2, "MSG '0x1x' is not a number"},
      {"kitwin", {"broadcast", "1", "2", "3", "4"}, {}, 2, "unexpected argument '4'"},
      {"kitwin", {"peer", "X", "--log"}, {}, 2, "--log needs a value"},
      {"kitwin", {"peer", "X", "--bogus"}, {}, 2, "unknown option '--bogus'"},
      {"kitwin",
       {"peer", "X", "--log", log},
       {},
       1,
       "cannot write the log " + log + ": no such file or directory"},
      // Only the state folder beside it is used: noted, not refused.
      {"kitwin",
       {"list"},
       {{"KIT_STATE_DIR", ""}, {"KIT_DEVICE_ROOT", dir_ / "missing"}},
       0,
       "note: KIT_DEVICE_ROOT=" + (dir_ / "missing") + ": no such folder"},
  });
}

TEST_F(BadInputTest, Kitreg) {
  RunAll({
      {"kitreg", {}, {}, 2, "kitreg: no command given"},
      {"kitreg", {"get", "\\K"}, {}, 2, "get: KEY or NAME is missing"},
      {"kitreg", {"delete", "\\K", "N", "M"}, {}, 2, "unexpected argument 'M'"},
      {"kitreg", {"set", "\\K", "N", "V", "--type", "word"}, {}, 2, "unknown type 'word'"},
      {"kitreg", {"set", "\\K", "N", "--hex"}, {}, 2, "--hex needs a value"},
      {"kitreg", {"set", "\\K", "N", "--hex", "00"}, {}, 2, "--hex needs --type"},
      {"kitreg",
       {"list"},
       {{"KIT_STATE_DIR", ""}, {"KIT_DEVICE_ROOT", dir_ / "file"}},
       0,
       "note: KIT_DEVICE_ROOT=" + (dir_ / "file") + ": not a folder"},
  });
}

TEST_F(BadInputTest, KitxmlAndMcusim) {
  const std::string missing = dir_ / "missing.xml", log = dir_ / "missing/sim.log";
  RunAll({
      {"kitxml", {}, {}, 2, "kitxml: the FILE to read is missing"},
      {"kitxml", {"--bogus"}, {}, 2, "unknown option '--bogus'"},
      {"kitxml", {"--offset", "x", "f"}, {}, 2, "--offset 'x' is not a number"},
      {"kitxml", {"--offset", "3", "f"}, {}, 2, "--offset and --length go together"},
      {"kitxml", {missing}, {}, 2, missing + ": no such file or directory"},
      {"mcusim",
       {"--link", dir_ / "link", "--log", log},
       {},
       1,
       log + ": no such file or directory"},
  });
}

// A malformed size is a usage error wherever a size is read; a missing input or an output
// that cannot be written is the file error the help promises, with its cause.
TEST_F(BadInputTest, Kitlogo) {
  const std::string bmp = dir_ / "x.bmp", missing = dir_ / "missing.bmp";
  const std::string raw = dir_ / "missing/out.raw";
  RunAll({
      {"kitlogo", {}, {}, 2, "kitlogo: the BMP to convert is missing"},
      {"kitlogo", {"--bogus", bmp}, {}, 2, "unknown option '--bogus'"},
      {"kitlogo", {bmp, "--screen", "10x"}, {}, 2, "--screen '10x': not a size"},
      {"kitlogo", {bmp, "--screen"}, {}, 2, "--screen needs a value"},
      {"kitlogo", {bmp}, {{"KIT_SCREEN", "0x480"}}, 2, "KIT_SCREEN='0x480'"},
      {"kitlogo", {missing}, {}, 2, "cannot read " + missing + ": no such file or directory"},
      {"kitlogo", {bmp, "--raw", raw}, {}, 2, "cannot write " + raw + ": no such file"},
  });
}

// The README's own script against a port that is not there: after the failure's OK the dialog
// waits for a click or close, and the next item is an answer no box asks for.
TEST_F(BadInputTest, AScriptThatNothingTakesEndsTheProgram) {
  const std::string err = dir_ / "err.txt";
  ChildProcess child(KIT_BIN_DIR "/Velmora", {.env = {{"KIT_UI", "headless"},
                                                      {"KIT_UI_SCRIPT", "yes,ok,ok,close"},
                                                      {"KIT_STATE_DIR", dir_ / "state"},
                                                      {"KIT_TRACE", "/dev/null"},
                                                      {"KIT_COM7", dir_ / "no-port"}},
                                              .stdoutPath = dir_ / "out.txt",
                                              .stderrPath = err});
  EXPECT_EQ(child.Wait(60s), 65);
  const std::string text = ReadAll(err);
  EXPECT_NE(text.find("KIT_UI_SCRIPT: the next item 'ok' fits nothing"), std::string::npos) << text;
  EXPECT_NE(text.find("the Velmora dialog waits for click:ID or close"), std::string::npos) << text;
}

}  // namespace
}  // namespace kit_test
