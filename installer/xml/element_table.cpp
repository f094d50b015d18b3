// element_table.cpp - growth of the segmented element table.
#include "installer/xml/element_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/large_pages.h"

namespace installer {

void ElementTable::SegmentFree::operator()(ElementRecord* records) const {
  std::free(records);
}

// Records are plain data, filled before they are read. A full segment is exactly one large
// page, so it is aligned to one and backed by one where the system allows: a big document
// then fills its table with a page fault every 2 MB instead of every 4 KB.
ElementTable::Segment ElementTable::NewSegment(int32_t records) {
  constexpr size_t kLargePage = size_t{2} << 20;
  const size_t bytes = static_cast<size_t>(records) * sizeof(ElementRecord);
  void* memory = bytes == kLargePage ? std::aligned_alloc(kLargePage, bytes) : std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  if (bytes == kLargePage) platform::AdviseLargePages(memory, bytes);
  return Segment(static_cast<ElementRecord*>(memory));
}

int32_t ElementTable::SegmentSize(int32_t segment) const {
  const int32_t last = (capacity_ - 1) >> SegmentShift;
  return segment < last ? SegmentRecords : capacity_ - last * SegmentRecords;
}

void ElementTable::Grow(int32_t minimum) {
  if (capacity_ >= minimum) return;
  const int32_t last = capacity_ > 0 ? (capacity_ - 1) >> SegmentShift : 0;
  int32_t target = (minimum - 1) >> SegmentShift;
  if (target > last + 1) {  // one segment at a time
    target = last + 1;
    minimum = (last + 2) * SegmentRecords;
  }
  if (target >= slots_) {
    const int32_t slots = (target + 2) * 2;
    auto list = std::make_unique<Segment[]>(static_cast<size_t>(slots));
    for (int32_t s = 0; s < slots_; ++s) list[s] = std::move(segments_[s]);
    segments_ = std::move(list);
    slots_ = slots;
  }
  if (target > last && (capacity_ == 0 || SegmentSize(last) < SegmentRecords)) {
    Segment full = NewSegment(SegmentRecords);
    if (capacity_ > 0) {
      std::memcpy(full.get(), segments_[last].get(),
                  static_cast<size_t>(SegmentSize(last)) * sizeof(ElementRecord));
    }
    segments_[last] = std::move(full);
  }
  const int32_t size = minimum - target * SegmentRecords;
  Segment segment = NewSegment(size);
  if (target == last && capacity_ > 0) {
    std::memcpy(segment.get(), segments_[target].get(),
                static_cast<size_t>(SegmentSize(target)) * sizeof(ElementRecord));
  }
  segments_[target] = std::move(segment);
  capacity_ = minimum;
}

}  // namespace installer
