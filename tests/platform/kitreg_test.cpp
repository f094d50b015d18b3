// kitreg from the command line: each form of set, get, delete and list, with its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp.h"

namespace {

// Each step runs kitreg as a separate process against a device root under the temp folder; the
// steps share one store, so their order matters.
TEST(KitregTest, CommandsAndExitCodes) {
  kit_test::ScopedTempDir dir("kit-kitreg");
  const std::string out = dir / "out.txt";
  // A child that does not finish within 20 s counts as exit code -1; the empty expected outputs
  // rely on each run replacing out.txt.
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
  // Exit codes below: 0 done, 1 when the value is missing (get before set, a second delete), 2 for
  // the rejected set forms and an unknown command.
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
  // The lower-case get still finds FOLDER, so keys and names match ignoring case; dword text 0x10
  // reads back as 16, and an sz set from raw bytes 41 00 42 prints as hex:410042.
  for (const auto& step : steps) {
    auto [code, output] = kitreg(step.args);
    EXPECT_EQ(code, step.code) << step.args[0] << " " << step.args.back();
    EXPECT_EQ(output, step.output) << step.args[0] << " " << step.args.back();
  }
  // The store is in the state folder beside the device root, out of the device's reach.
  EXPECT_TRUE(std::filesystem::exists(dir / "dev.state/registry"));
  // --help exits 0 and prints its usage to standard output.
  auto [code, usage] = kitreg({"--help"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(usage.find("kitreg set KEY NAME VALUE"), std::string::npos);
}

// Lines of the store that cannot be read (damaged by hand or by a disk) survive every change
// as they were, in their place, said once; a store that cannot be used is named with its cause.
TEST(KitregTest, UnreadableLinesAreKeptAndErrorsNameTheStore) {
  kit_test::ScopedTempDir dir("kit-kitreg");
  const std::string state = dir / "state";
  const std::string store = state + "/registry";
  auto kitreg = [&](std::vector<std::string> args) {
    kit_test::ChildProcess child(KIT_BIN_DIR "/kitreg", {.args = std::move(args),
                                                         .env = {{"KIT_STATE_DIR", state}},
                                                         .stdoutPath = dir / "out.txt",
                                                         .stderrPath = dir / "err.txt"});
    return child.Wait(std::chrono::seconds(20)).value_or(-1);
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string damaged[] = {
      "garbage without tabs",
      "V\tSystem\\A\tName\t1\t4g00",    // not hex
      "V\tSystem\\A\tName\t1",          // a field short
      "V\tSystem\\A\tBad%zz\t1\t4100",  // a broken escape
      "V\tSystem\\A\tName\tone\t4100",  // the type is no number
      "X\tSystem\\A",                   // no such record
  };
  std::string text = "K\tSystem\\A\n" + damaged[0] + "\n" + damaged[1] + "\n" +
                     "V\tSystem\\A\tKept\t4\t01000000\n";
  for (size_t i = 2; i < std::size(damaged); ++i) text += damaged[i] + "\n";
  std::filesystem::create_directories(state);
  std::ofstream(store) << text;

  // Adding a value rewrites the store, which is what must keep the damaged lines.
  EXPECT_EQ(kitreg({"set", "\\System\\A", "New", "x"}), 0);
  const std::string err = read(dir / "err.txt");
  EXPECT_NE(err.find("6 lines of " + store + " cannot be read (line 2, 3, 5, 6, 7, 8); kept"),
            std::string::npos)
      << err;
  // Six bad lines bring a single stderr line in all.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  const std::string after = read(store);
  size_t at = 0;
  // Each damaged line must be found after the previous one, so their order survives the rewrite.
  for (const auto& line : damaged) {
    const size_t found = after.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << after;
    at = found + line.size();
  }
  // Type 4 with bytes 01000000 reads back as dword 1.
  EXPECT_EQ(kitreg({"get", "\\System\\A", "Kept"}), 0);
  EXPECT_EQ(read(dir / "out.txt"), "dword\t1\n");
  EXPECT_EQ(kitreg({"get", "\\System\\A", "New"}), 0);
  EXPECT_EQ(read(dir / "out.txt"), "sz\tx\n");

  // A store that cannot be read: every command names it and the cause.
  std::filesystem::remove(store);
  // A folder in the store's place makes reading fail; get, set and list must each exit 3 with one
  // error line naming the path and the system's message.
  std::filesystem::create_directories(store);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get", "\\System\\A", "Kept"}, {"set", "\\System\\A", "N", "y"}, {"list"}}) {
    EXPECT_EQ(kitreg(args), 3) << args[0];
    EXPECT_EQ(read(dir / "err.txt"), "kitreg: cannot read " + store + ": Is a directory\n")
        << args[0];
  }
}

}  // namespace
