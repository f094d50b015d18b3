// Starting a program by its device path: detached, same environment, no arguments; a clear
// failure for what cannot be started.
#include "platform/os/program_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/scoped_temp.h"

namespace {

namespace fs = std::filesystem;

class ProgramStartTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    fs::create_directories(temp_ / "device/Storage Card/KIT");
    env_.Set("KIT_DEVICE_ROOT", temp_ / "device")
        .Set("KIT_STATE_DIR", temp_ / "state")
        .Set("KIT_PROBE_OUT", temp_ / "probe.txt")
        .Set("KIT_PROBE_TAG", "same environment");
  }
  std::string Kit(const std::string& name) const {
    return temp_ / ("device/Storage Card/KIT/" + name);
  }

  // The probe's report, waited for with a bound (the start does not wait for the program).
  std::string ProbeReport() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(temp_ / "probe.txt") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(temp_ / "probe.txt");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  kit_test::ScopedTempDir temp_{"kit-start"};
  kit_test::ScopedEnv env_;
};

TEST_F(ProgramStartTest, StartsTheHostExecutableDetachedWithoutArguments) {
  fs::copy_file(KIT_BIN_DIR "/start_probe", Kit("Probe.exe"));
  platform::StartResult started = platform::StartProgram("\\STORAGE CARD\\kit\\probe.exe");
  ASSERT_TRUE(started.Ok()) << platform::DescribeStartFailure(started.failure);
  EXPECT_GT(started.pid, 0);
  std::string report = ProbeReport();
  EXPECT_NE(report.find("argc=1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("tag=same environment\n"), std::string::npos) << report;
  // Not our child (nobody here has to reap it), and not in our session.
  EXPECT_EQ(report.find("ppid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
  EXPECT_EQ(report.find("sid=" + std::to_string(::getsid(0)) + "\n"), std::string::npos);
  EXPECT_NE(report.find("sid="), std::string::npos);
}

// A wrapper script in the program's place: it runs with its own path in $0 (so it finds what
// lies beside it) and its variables reach the program it hands over to.
TEST_F(ProgramStartTest, StartsAScriptWrapper) {
  fs::copy_file(KIT_BIN_DIR "/start_probe", Kit("Probe.exe"));
  temp_.Write(
      "device/Storage Card/KIT/Wrapper.exe",
      "#!/bin/sh\nKIT_PROBE_TAG='set by the wrapper' exec \"$(dirname \"$0\")/Probe.exe\"\n");
  fs::permissions(Kit("Wrapper.exe"), fs::perms::owner_all);
  platform::StartResult started = platform::StartProgram("\\Storage Card\\KIT\\wrapper.exe");
  ASSERT_TRUE(started.Ok()) << platform::DescribeStartFailure(started.failure);
  std::string report = ProbeReport();
  EXPECT_NE(report.find("tag=set by the wrapper\n"), std::string::npos) << report;
}

TEST_F(ProgramStartTest, WhatCannotBeStartedSaysWhy) {
  temp_.Write("device/Storage Card/KIT/plain.txt", "not a program");
  fs::create_directories(temp_ / "device/Storage Card/KIT/folder.exe");
  fs::create_directories(temp_ / "outside");
  fs::copy_file(KIT_BIN_DIR "/start_probe", temp_ / "outside/probe");
  fs::create_symlink(temp_ / "outside/probe", Kit("escape.exe"));
  fs::copy_file(KIT_BIN_DIR "/start_probe", Kit("broken.exe"));
  fs::resize_file(Kit("broken.exe"), 16);  // executable bits, but no program the host can run

  struct Case {
    const char* path;
    platform::StartFailure failure;
  } cases[] = {
      {"\\Storage Card\\KIT\\missing.exe", platform::StartFailure::kNotFound},
      {"\\Storage Card\\NoFolder\\x.exe", platform::StartFailure::kNotFound},
      {"\\Storage Card\\KIT\\plain.txt", platform::StartFailure::kNotExecutable},
      {"\\Storage Card\\KIT\\folder.exe", platform::StartFailure::kNotAFile},
      {"\\Storage Card\\..\\..\\outside\\probe", platform::StartFailure::kInvalidName},
      {"\\Storage Card\\KIT\\escape.exe", platform::StartFailure::kNotFound},
      {"\\Storage Card\\KIT\\broken.exe", platform::StartFailure::kNotExecutable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::StartResult r = platform::StartProgram(c.path);
    EXPECT_EQ(r.failure, c.failure) << platform::DescribeStartFailure(r.failure);
    EXPECT_EQ(r.pid, -1);
  }
  EXPECT_FALSE(fs::exists(temp_ / "probe.txt"));
}

}  // namespace
