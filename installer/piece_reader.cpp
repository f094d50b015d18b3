// piece_reader.cpp - two slots: the thread fills one while the caller works on the other.
#include "installer/piece_reader.h"

#include <algorithm>
#include <system_error>

namespace installer {

PieceReader::PieceReader(platform::DeviceFile& file, uint64_t start, uint64_t length,
                         size_t pieceSize)
    : file_(file), start_(start), length_(length) {
  for (Slot& slot : slots_) slot.bytes.resize(std::max<size_t>(pieceSize, 1));
  if (length_ <= slots_[0].bytes.size()) return;  // one piece: nothing to overlap
  try {
    thread_ = std::thread([this] { ReadAll(); });
  } catch (const std::system_error&) {
    // No thread to be had: Next reads each piece itself.
  }
}

PieceReader::~PieceReader() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool PieceReader::ReadPiece(uint64_t offset, Slot& slot) {
  slot.size = static_cast<size_t>(std::min<uint64_t>(slot.bytes.size(), length_ - offset));
  auto got = file_.ReadAt(start_ + offset, slot.bytes.data(), slot.size);
  return got.ok() && got.value == slot.size;
}

void PieceReader::ReadAll() {
  size_t index = 0;
  for (uint64_t offset = 0; offset < length_; index ^= 1) {
    Slot& slot = slots_[index];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !slot.full; });
      if (stop_) return;
    }
    // The slot is the thread's alone until it is marked full.
    const bool read = ReadPiece(offset, slot);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!read) {
        readFailed_ = true;
      } else {
        slot.full = true;
      }
    }
    changed_.notify_all();
    if (!read) return;
    offset += slot.size;
  }
}

const unsigned char* PieceReader::Next(size_t* size) {
  if (failed_ || taken_ >= length_) return nullptr;
  Slot& slot = slots_[current_];
  if (!thread_.joinable()) {
    if (!ReadPiece(taken_, slot)) {
      failed_ = true;
      return nullptr;
    }
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    // The piece handed out last is done with: its slot may be filled again.
    if (holding_) {
      slots_[current_ ^ 1].full = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slot.full || readFailed_; });
    if (!slot.full) {
      failed_ = true;
      return nullptr;
    }
    holding_ = true;
  }
  current_ ^= 1;
  taken_ += slot.size;
  *size = slot.size;
  return slot.bytes.data();
}

}  // namespace installer
