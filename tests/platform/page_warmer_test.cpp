#include "platform/core/page_warmer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace {

// Bytes filled from the front while a warmer faults the pages in ahead: every byte stays the
// filler's, whether the filler runs to the end or stops early (the warmer is then stopped).
TEST(PageWarmer, FillerKeepsWhatItWrites) {
  const size_t bytes = platform::PageWarmer::kMinimumBytes * 2;
  for (const size_t filled : {bytes, size_t{1} << 20}) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    {
      platform::PageWarmer warmer(buffer.get(), bytes);
      for (size_t i = 0; i < filled; ++i) buffer[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    size_t wrong = 0;
    for (size_t i = 0; i < filled; ++i) wrong += buffer[i] != static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(wrong, 0u) << filled;
  }
}

}  // namespace
