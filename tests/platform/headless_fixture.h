// headless_fixture.h - a temporary folder with the headless back end, a UI log and a private
// window station, for tests that run dialogs in the test process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_temp.h"
#include "tests/support/ui_log_reader.h"

namespace kit_test {

class HeadlessUi : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    dir_ = temp_.Path().string();
    env_.Set("KIT_UI", "headless")
        .Set("KIT_UI_LOG", dir_ + "/ui.jsonl")
        .Set("KIT_STATE_DIR", dir_ + "/state")
        .Set("KIT_SCREEN", "800x480");
  }

  std::vector<JsonLine> Log() const { return ReadJsonLines(dir_ + "/ui.jsonl"); }
  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const auto& l : Log()) names.push_back(l.Event());
    return names;
  }

  ScopedTempDir temp_{"kit-ui"};
  ScopedEnv env_;
  std::string dir_;
};

}  // namespace kit_test
