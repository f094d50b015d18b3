// Trace lines reach the debug output whole.
#include "platform/core/trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/captured_stderr.h"

namespace {

TEST(Trace, LongLinesAreWrittenWhole) {
  // With KIT_TRACE naming a file the trace goes there instead of stderr, so the capture would see
  // nothing.
  if (const char* file = std::getenv("KIT_TRACE"); file != nullptr && *file != '\0')
    GTEST_SKIP() << "KIT_TRACE sends the trace elsewhere";
  // 5000 bytes make the formatted line long, so any truncation or split would show in the
  // comparison.
  const std::string path = std::string(5000, 'p');
  kit_test::CapturedStderr captured;
  platform::Trace(" file name is %s \r\n", path.c_str());
  // A second line right after checks that the first ended whole, with nothing lost or repeated
  // between them.
  platform::Trace("FILE=%s\r\n", "next");
  EXPECT_EQ(captured.Text(), " file name is " + path + " \r\nFILE=next\r\n");
}

}  // namespace
