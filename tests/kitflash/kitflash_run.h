// kitflash_run.h - runs the built kitflash as a child process against mcusim instances.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/scoped_temp.h"
#include "tests/support/ui_log_reader.h"

namespace kit_test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

class KitflashTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // `size` bytes that differ from image to image, written to the image file.
  std::vector<uint8_t> WriteImage(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(static_cast<unsigned>(size) * 31u + 5u);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    dir_.Write("image.bin", std::string(bytes.begin(), bytes.end()));
    return bytes;
  }
  std::string ImagePath() const { return dir_ / "image.bin"; }

  // mcusim writing its log and the image it received into its folder.
  static bool StartSim(McusimProcess& sim, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--log", sim.Path("sim.jsonl"), "--image-out",
                                     sim.Path("image.bin")};
    args.insert(args.end(), extra.begin(), extra.end());
    return sim.Start(args);
  }

  // Starts kitflash with `args`; stdout (the JSON lines) and stderr go to files.
  bool Spawn(ChildProcess& child, std::vector<std::string> args,
             std::map<std::string, std::string> env = {}) {
    return child.Start(KIT_BIN_DIR "/kitflash", {.args = std::move(args),
                                                 .env = std::move(env),
                                                 .stdoutPath = OutPath(),
                                                 .stderrPath = ErrPath()});
  }

  std::optional<int> Run(std::vector<std::string> args,
                         std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    ChildProcess child;
    if (!Spawn(child, std::move(args))) return std::nullopt;
    return child.Wait(bound);
  }

  std::string OutPath() const { return dir_ / "out.jsonl"; }
  std::string ErrPath() const { return dir_ / "err.txt"; }
  std::vector<JsonLine> Lines() const { return ReadJsonLines(OutPath()); }

  // The last event line of `port` before the summary.
  std::optional<JsonLine> LastOf(const std::string& port) const {
    std::optional<JsonLine> last;
    for (const JsonLine& line : Lines())
      if (line.Event() != "summary" && line.Text("port") == port) last = line;
    return last;
  }

  ScopedTempDir dir_{"kit-kitflash"};
};

}  // namespace kit_test
