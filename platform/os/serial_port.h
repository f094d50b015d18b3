// serial_port.h - a serial port opened by its number, as the programs know it ("COMn:").
//
// "COMn:" is the host device named by KIT_COM<n>, else /dev/ttyS<n-1>. A port is held
// exclusively: a second open of the same device, from this or another process, fails as busy.
// Reads honour an interval time-out and a total time-out; a port-event wait blocks until a
// character arrives or the event mask is changed from another thread, without polling in a loop.
// One thread may wait or read while another writes or changes the event mask.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/unique_fd.h"

namespace platform {

// Why a port could not be opened.
enum class SerialOpenError {
  kNone,
  kMissing,           // no such device
  kBusy,              // held by another user
  kPermissionDenied,  // not allowed to open it
  kNotSerial,         // opened, but not a terminal device
  kSettingsRefused,   // opened, but the line settings were refused
  kOther,
};

// "missing", "busy", "permission denied", "not a serial device", "settings refused", "failed";
// "" for kNone.
const char* DescribeSerialOpenError(SerialOpenError error);

struct SerialOpenFailure {
  SerialOpenError error = SerialOpenError::kNone;
  int errnoValue = 0;
  std::string device;  // the host device that was tried
};

// Line settings in the device's codes: parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// stopBits 0 one, 1 one and a half, 2 two.
struct SerialLineSettings {
  int32_t baudRate = 38400;
  uint8_t byteSize = 8;
  uint8_t parity = 0;
  uint8_t stopBits = 0;
};

// Read time-outs in milliseconds. A read ends when all requested bytes arrived, when the
// interval passes after a byte without a further one, or at the latest after
// totalPerByte × requested + totalConstant. Zero disables the respective limit.
struct SerialReadTimeouts {
  uint32_t intervalMs = 0;
  uint32_t totalPerByteMs = 0;
  uint32_t totalConstantMs = 0;
};

// Port events as bits of a mask.
inline constexpr uint32_t kSerialEventCharReceived = 1;

class SerialPort {
 public:
  // The host device for "COM<portNumber>:".
  static std::string DevicePath(int portNumber);

  // Opens an existing device for reading and writing, exclusively. On failure returns null and
  // fills `failure` (when given) with the cause.
  static std::unique_ptr<SerialPort> Open(int portNumber, SerialOpenFailure* failure);
  static std::unique_ptr<SerialPort> OpenDevice(const std::string& device,
                                                SerialOpenFailure* failure);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Raw binary line: the given speed and framing, no parity check, no software flow control,
  // no character translation. False when the device refuses them.
  bool Configure(const SerialLineSettings& settings);
  void SetReadTimeouts(const SerialReadTimeouts& timeouts);

  // Discards bytes queued in both directions.
  void Purge();

  // Sets the events a wait reports. A change of the mask wakes a pending WaitEvent at once,
  // which then reports 0; a mask of 0 thus wakes the waiter for good.
  void SetEventMask(uint32_t mask);

  // Blocks until a character is waiting (reports kSerialEventCharReceived when in the mask) or
  // the mask is changed (reports 0). A line that hung up reports nothing until the mask changes.
  uint32_t WaitEvent();

  // Sleeps for `duration` unless the event mask changes meanwhile; that change stays pending
  // for the next WaitEvent. False when it cut the sleep short.
  bool Pause(std::chrono::nanoseconds duration);

  // Number of bytes waiting in the input queue.
  size_t QueuedInput();

  // Reads up to `count` bytes within the read time-outs; returns the count read (0 on time-out
  // or error). A change of the event mask ends the read early.
  size_t Read(uint8_t* buffer, size_t count);

  // Writes as much of `count` bytes as the port accepts while it keeps taking bytes; gives up
  // when it accepts none for `stallMs`. Returns the count written.
  size_t Write(const uint8_t* bytes, size_t count, uint32_t stallMs);

  const std::string& device() const { return device_; }

 private:
  SerialPort(UniqueFd fd, UniqueFd wakeFd, std::string device);
  bool TakeWake();

  UniqueFd fd_;
  UniqueFd wakeFd_;  // eventfd, signalled when the event mask changes
  std::string device_;
  SerialReadTimeouts timeouts_;
  std::mutex maskMutex_;
  uint32_t eventMask_ = 0;  // guarded by maskMutex_
  bool hungUp_ = false;     // touched by the waiting/reading thread only
};

}  // namespace platform
