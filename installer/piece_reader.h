// piece_reader.h - reads a stretch of a file in pieces, one piece ahead on a thread of its own,
// so that copying a piece out of the page cache overlaps the work on the piece before (the seal's
// digest: the copy costs nearly as much as the digest itself).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs/device_file.h"

namespace installer {

class PieceReader {
 public:
  // Reads [start, start + length) of `file` (which must outlive the reader) in pieces of at
  // most `pieceSize` bytes. Without a thread (none can be started) it reads in Next instead.
  PieceReader(platform::DeviceFile& file, uint64_t start, uint64_t length, size_t pieceSize);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next piece, valid until the next call; nullptr once the stretch is read, or when a read
  // failed or came up short (then failed() is true).
  const unsigned char* Next(size_t* size);
  bool failed() const { return failed_; }

 private:
  struct Slot {
    std::vector<unsigned char> bytes;
    size_t size = 0;
    bool full = false;
  };
  // Reads the piece at `offset` into `slot`; false when the read fails or comes up short.
  bool ReadPiece(uint64_t offset, Slot& slot);
  void ReadAll();

  platform::DeviceFile& file_;
  const uint64_t start_, length_;
  Slot slots_[2];
  uint64_t taken_ = 0;    // bytes handed out by Next
  size_t current_ = 0;    // the slot Next hands out next
  bool holding_ = false;  // Next's caller still holds slots_[current_ ^ 1]
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;        // the owner is going
  bool readFailed_ = false;  // the thread's read failed
  std::thread thread_;
};

}  // namespace installer
