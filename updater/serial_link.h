// serial_link.h - the serial line to the microcontroller and its reader thread.
//
// Open configures the port (binary, the given speed and framing, a 100 ms interval read
// time-out) and starts one reader thread that waits for incoming characters and hands every
// chunk it reads to the frame scanner. Write and Close belong to the thread that opened the link.
// A link is opened successfully at most once in its life: Close stops its reader for good.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/serial_port.h"

namespace updater {

class SerialLink {
 public:
  // Receives each chunk the reader reads (1 to 1024 bytes), on the reader thread.
  using ChunkSink = std::function<void(const uint8_t* bytes, size_t count)>;

  struct Options {
    ChunkSink sink;  // default: FeedReceivedBytes of the process-wide reply slot
    // Hand over whatever has arrived instead of waiting for 10 bytes; the rest of a begun reply
    // is still taken in one read, after the time it needs on the line.
    bool fastReads = false;
    uint32_t writeStallMs = 2000;  // Write gives up when the port takes no byte for this long
    // Tests: returning false makes the reader's start fail as a refused thread creation does.
    std::function<bool()> readerMayStart = {};
  };

  static constexpr uint32_t kReadIntervalMs = 100;
  static constexpr uint32_t kReadTotalPerByteMs = 1000;
  static constexpr uint32_t kReadTotalConstantMs = 1000;
  static constexpr size_t kQueueSize = 1024;
  static constexpr size_t kMinRead = 10;
  static constexpr char kReaderThreadName[] = "serial-reader";

  // KIT_SERIAL_FAST=1 turns the fast reads on.
  static bool FastReadsFromEnvironment();
  static Options DefaultOptions();

  SerialLink();
  explicit SerialLink(Options options);
  virtual ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens "COM<portNumber>:" with the line settings in the device's codes (parity 0 = none,
  // stopBits 0 = one) and starts the reader unless one was started before. True when the port
  // is ready and a reader runs; on false, LastOpenFailure() tells why.
  bool Open(int32_t portNumber, int32_t baudRate, uint8_t parity, uint8_t byteSize,
            uint8_t stopBits);
  // The same for a host device named directly (kitflash's ports).
  bool OpenDevice(const std::string& device, const platform::SerialLineSettings& settings);

  // Writes all `count` bytes. False when the link is not open or the port took no byte for
  // Options::writeStallMs; the bytes not taken are dropped.
  bool Write(const uint8_t* bytes, size_t count);

  // Stops the reader (waking it and waiting for its end) and closes the port. Does nothing
  // when no port is open.
  void Close();

  bool IsOpen() const { return port_ != nullptr; }
  // The last Write failed: the port took no byte (a line that hung up fails at once).
  bool lastWriteFailed() const { return lastWriteFailed_; }
  const platform::SerialOpenFailure& LastOpenFailure() const { return lastFailure_; }

 private:
  bool Start(std::unique_ptr<platform::SerialPort> port,
             const platform::SerialLineSettings& settings);
  void ReadLoop(platform::SerialPort* port, std::chrono::nanoseconds byteTime);

  std::unique_ptr<platform::SerialPort> port_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  bool readerStarted_ = false;
  bool lastWriteFailed_ = false;
  Options options_;
  platform::SerialOpenFailure lastFailure_;
};

}  // namespace updater
