// element_table.cpp - growth of the segmented element table.
#include "installer/xml/element_table.h"

#include <cstring>

namespace installer {

// Every segment before the last holds 65,536 records and the last holds the rest, so a capacity of
// 70,000 gives segments of 65,536 and 4,464.
int32_t ElementTable::SegmentSize(int32_t segment) const {
  const int32_t last = (capacity_ - 1) >> SegmentShift;
  return segment < last ? SegmentRecords : capacity_ - last * SegmentRecords;
}

void ElementTable::Grow(int32_t minimum) {
  if (capacity_ >= minimum) return;
  const int32_t last = capacity_ > 0 ? (capacity_ - 1) >> SegmentShift : 0;
  int32_t target = (minimum - 1) >> SegmentShift;
  // For example, a capacity of 100 asked to reach 200,000 targets segment 3. It gets segment 1
  // instead, and the capacity grows to 131,072.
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
  // Indexing assumes every segment but the last is full, so a partial last segment is first
  // widened to a full copy before a segment after it is added.
  if (target > last && (capacity_ == 0 || SegmentSize(last) < SegmentRecords)) {
    Segment full(new ElementRecord[SegmentRecords]);
    if (capacity_ > 0) {
      std::memcpy(full.get(), segments_[last].get(),
                  static_cast<size_t>(SegmentSize(last)) * sizeof(ElementRecord));
    }
    segments_[last] = std::move(full);
  }
  // The target segment is sized to exactly the minimum, and the records it adds are left
  // uninitialized.
  const int32_t size = minimum - target * SegmentRecords;
  Segment segment(new ElementRecord[static_cast<size_t>(size)]);
  if (target == last && capacity_ > 0) {
    std::memcpy(segment.get(), segments_[target].get(),
                static_cast<size_t>(SegmentSize(target)) * sizeof(ElementRecord));
  }
  segments_[target] = std::move(segment);
  capacity_ = minimum;
}

}  // namespace installer
