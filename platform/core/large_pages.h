// large_pages.h - a hint that a large buffer, about to be written, be backed by 2 MB pages.
#pragma once

#include <cstddef>

namespace platform {

// Asks the kernel to back the 2 MB-aligned part of [data, data + bytes) with large pages, so
// that filling it takes one page fault every 2 MB instead of every 4 KB. Only a hint: without
// support it changes nothing, and the memory behaves as before. Call it before the first write.
void AdviseLargePages(void* data, size_t bytes);

}  // namespace platform
