// velmora_run.h - runs the built Velmora as a child process for end-to-end tests.
//
// Each test gets a temporary folder with its own window station (KIT_STATE_DIR), UI log and
// trace. The program can be copied under any name into any folder (its own path decides where
// it looks for the firmware), is run headless with a script, and is waited for with a bound.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mcusim_process.h"
#include "tests/support/ui_log_reader.h"

namespace kit_test {

// One line of mcusim's --log.
struct SimRequest {
  int64_t tMs = 0;  // since mcusim started
  int command = 0;
  std::optional<int64_t> data0;
  std::optional<int64_t> block;
  std::string data;  // every data byte, in hex
  bool valid = true;
};

class VelmoraTest : public testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    char pattern[] = "/tmp/kit-velmora-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/state");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A copy of the built program at `folder`/`name` (folders made as needed).
  std::string InstallProgram(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    std::filesystem::copy_file(KIT_BIN_DIR "/Velmora", path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // `size` bytes that differ from run to run, written to `path`.
  std::vector<uint8_t> WriteImage(const std::string& path, size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(static_cast<unsigned>(size) * 7919u + 17u);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
  }

  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs `program` with `script` and the extra variables `env` (KIT_COM7, KIT_SCREEN,
  // KIT_DEVICE_ROOT, ...); returns its exit code, or nothing when it did not end within `bound`
  // (it is killed then) or died by a signal.
  std::optional<int> Run(const std::string& program, const std::string& script,
                         std::map<std::string, std::string> env = {},
                         std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    pid_t pid = Spawn(program, script, std::move(env));
    if (pid < 0) return std::nullopt;
    return WaitExit(pid, bound);
  }

  // Starts the program as Run does, without waiting; -1 when it cannot be started.
  pid_t Spawn(const std::string& program, const std::string& script,
              std::map<std::string, std::string> env = {}) {
    env.emplace("KIT_UI", "headless");
    env["KIT_UI_SCRIPT"] = script;
    env["KIT_UI_LOG"] = UiLogPath();
    env["KIT_TRACE"] = TracePath();
    env["KIT_STATE_DIR"] = dir_ + "/state";
    env.emplace("KIT_SCREEN", "800x480");
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view var(*e);
      if (var.substr(0, 4) != "KIT_") vars.emplace_back(var);
    }
    for (const auto& [key, value] : env)
      if (!value.empty()) vars.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    started_ = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
  }

  // Waits for a spawned program; its exit code, or nothing when it did not end within `bound`
  // (it is killed then) or died by a signal.
  static std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds bound) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd p = {pidfd, POLLIN, 0};
    bool ended = pidfd >= 0 && ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
    if (pidfd >= 0) ::close(pidfd);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  std::string UiLogPath() const { return dir_ + "/ui.jsonl"; }
  std::string TracePath() const { return dir_ + "/trace.txt"; }
  std::vector<JsonLine> Ui() const { return ReadJsonLines(UiLogPath()); }
  std::string Trace() const {
    std::ifstream in(TracePath());
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // The texts of the message boxes, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& line : Events(Ui(), "messagebox")) texts.push_back(line.Text("text").value());
    return texts;
  }

  static std::vector<SimRequest> SimRequests(const McusimProcess& sim) {
    std::vector<SimRequest> requests;
    for (const std::string& raw : sim.ReadLines(sim.Path("sim.jsonl"))) {
      JsonLine line(raw);
      requests.push_back(
          {line.Number("t_ms").value_or(0), static_cast<int>(line.Number("command").value_or(-1)),
           line.Number("data0"), line.Number("block"), line.Text("data").value_or(""),
           raw.find("\"valid\":true") != std::string::npos});
    }
    return requests;
  }

  // mcusim with its log and image file in its folder, plus `faults`.
  static bool StartSim(McusimProcess& sim, std::vector<std::string> faults = {}) {
    std::vector<std::string> args = {"--log", sim.Path("sim.jsonl"), "--image-out",
                                     sim.Path("image.bin")};
    args.insert(args.end(), faults.begin(), faults.end());
    return sim.Start(args);
  }

  std::string dir_;
  Clock::time_point started_;
};

// "0x1A 0x88", "0x1B 3", "0x1C", ... for readable comparisons of what the loader received. A
// control request with other than its one data byte, a closing request with other than its two
// zero bytes and a request with a wrong sum show their data bytes or "(bad sum)".
inline std::vector<std::string> Describe(const std::vector<SimRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    char text[48];
    if (r.command == 0x1B)
      std::snprintf(text, sizeof text, "0x1B %lld", static_cast<long long>(r.block.value_or(-1)));
    else if (r.command == 0x1A && r.data.size() == 2)
      std::snprintf(text, sizeof text, "0x1A 0x%s", r.data.c_str());
    else if (r.command == 0x1C && r.data == "0000")
      std::snprintf(text, sizeof text, "0x1C");
    else
      std::snprintf(text, sizeof text, "0x%X data %s", r.command, r.data.c_str());
    std::string described = text;
    if (!r.valid) described += " (bad sum)";
    out.push_back(described);
  }
  return out;
}

}  // namespace kit_test
