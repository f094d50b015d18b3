// element_table.h - the element records in fixed segments of 65,536, addressed by position.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "installer/xml/element_record.h"

namespace installer {

class ElementTable {
 public:
  static constexpr int32_t SegmentShift = 16;
  static constexpr int32_t SegmentRecords = 1 << SegmentShift;

  ElementTable() = default;
  // A moved-from table is empty.
  ElementTable(ElementTable&& other) noexcept
      : segments_(std::move(other.segments_)),
        slots_(std::exchange(other.slots_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ElementTable& operator=(ElementTable&& other) noexcept {
    segments_ = std::move(other.segments_);
    slots_ = std::exchange(other.slots_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  // Makes at least `minimum` records addressable; never adds more than one segment at once.
  void Grow(int32_t minimum);

  int32_t Capacity() const { return capacity_; }
  int32_t SegmentSlots() const { return slots_; }

  // The caller keeps pos below Capacity().
  ElementRecord& operator[](ElementPos pos) {
    return segments_[pos >> SegmentShift][pos & (SegmentRecords - 1)];
  }
  const ElementRecord& operator[](ElementPos pos) const {
    return segments_[pos >> SegmentShift][pos & (SegmentRecords - 1)];
  }

 private:
  using Segment = std::unique_ptr<ElementRecord[]>;
  int32_t SegmentSize(int32_t segment) const;

  std::unique_ptr<Segment[]> segments_;
  int32_t slots_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace installer
