// kitreg from the command line: each form of set, get, delete and list, with its exit code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"

namespace {

TEST(KitregTest, CommandsAndExitCodes) {
  kit_test::ScopedTempDir dir("kit-kitreg");
  const std::string out = dir / "out.txt";
  auto kitreg = [&](std::vector<std::string> args) {
    kit_test::ChildProcess child(KIT_BIN_DIR "/kitreg", {.args = std::move(args),
                                                         .env = {{"KIT_DEVICE_ROOT", dir / "dev"}},
                                                         .stdoutPath = out,
                                                         .stderrPath = dir / "err.txt"});
    auto code = child.Wait(std::chrono::seconds(20));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return std::pair(code.value_or(-1), text.str());
  };
  const std::string key = "\\System\\StorageManager\\Profiles\\SDMemory";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string output;
  } steps[] = {
      {{"get", key, "FOLDER"}, 1, ""},
      {{"set", key, "FOLDER", "My Card"}, 0, ""},
      {{"get", "\\system\\storagemanager\\profiles\\sdmemory", "folder"}, 0, "sz\tMy Card\n"},
      {{"set", key, "M", "a|b", "--type", "multi_sz"}, 0, ""},
      {{"get", key, "M"}, 0, "multi_sz\ta|b\n"},
      {{"set", key, "N", "0x10", "--type", "dword"}, 0, ""},
      {{"get", key, "N"}, 0, "dword\t16\n"},
      {{"set", key, "Odd", "--hex", "41 00 42", "--type", "sz"}, 0, ""},
      {{"get", key, "Odd"}, 0, "sz\thex:410042\n"},
      {{"set", key, "B", "00ff", "--type", "binary"}, 0, ""},
      {{"list", "\\System\\StorageManager"},
       0,
       "\\System\\StorageManager\\Profiles\\SDMemory\tB\tbinary\t00ff\n"
       "\\System\\StorageManager\\Profiles\\SDMemory\tFOLDER\tsz\tMy Card\n"
       "\\System\\StorageManager\\Profiles\\SDMemory\tM\tmulti_sz\ta|b\n"
       "\\System\\StorageManager\\Profiles\\SDMemory\tN\tdword\t16\n"
       "\\System\\StorageManager\\Profiles\\SDMemory\tOdd\tsz\thex:410042\n"},
      {{"delete", key, "FOLDER"}, 0, ""},
      {{"delete", key, "FOLDER"}, 1, ""},
      {{"set", key, "N", "twelve", "--type", "dword"}, 2, ""},
      {{"set", key, "N", "--hex", "0"}, 2, ""},
      {{"set", key, "N", "1", "--type", "word"}, 2, ""},
      {{"frobnicate"}, 2, ""},
  };
  for (const auto& step : steps) {
    auto [code, output] = kitreg(step.args);
    EXPECT_EQ(code, step.code) << step.args[0] << " " << step.args.back();
    EXPECT_EQ(output, step.output) << step.args[0] << " " << step.args.back();
  }
  // The store is in the state folder beside the device root, out of the device's reach.
  EXPECT_TRUE(std::filesystem::exists(dir / "dev.state/registry"));
  auto [code, usage] = kitreg({"--help"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(usage.find("kitreg set KEY NAME VALUE"), std::string::npos);
}

}  // namespace
