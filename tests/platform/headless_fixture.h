// headless_fixture.h - a temporary folder with the headless back end, a UI log and a private
// window station, for tests that run dialogs in the test process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/ui_log_reader.h"

namespace kit_test {

class HeadlessUi : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kit-ui-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("KIT_UI", "headless", 1);
    ::setenv("KIT_UI_LOG", (dir_ + "/ui.jsonl").c_str(), 1);
    ::setenv("KIT_STATE_DIR", (dir_ + "/state").c_str(), 1);
    ::setenv("KIT_SCREEN", "800x480", 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<JsonLine> Log() const { return ReadJsonLines(dir_ + "/ui.jsonl"); }
  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const auto& l : Log()) names.push_back(l.Event());
    return names;
  }

  std::string dir_;
};

}  // namespace kit_test
