// serial_link.cpp - opening the line, the reader loop, bounded writes, closing.
#include "updater/serial_link.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/core/thread_name.h"
#include "updater/mcu_protocol.h"
#include "updater/reply_tail.h"

namespace updater {
namespace {

// The time one byte takes on the line: a start bit, the data bits, the parity bit and the stop
// bits (one and a half counted as two: a wait a little long costs less than a wake too early).
std::chrono::nanoseconds ByteTime(const platform::SerialLineSettings& settings) {
  if (settings.baudRate <= 0) return std::chrono::nanoseconds::zero();
  int64_t bits =
      1 + settings.byteSize + (settings.parity != 0 ? 1 : 0) + (settings.stopBits == 0 ? 1 : 2);
  return std::chrono::nanoseconds(bits * 1'000'000'000 / settings.baudRate);
}

}  // namespace

bool SerialLink::FastReadsFromEnvironment() {
  const char* fast = std::getenv("KIT_SERIAL_FAST");
  return fast != nullptr && std::strcmp(fast, "1") == 0;
}

SerialLink::Options SerialLink::DefaultOptions() {
  Options options;
  options.sink = [](const uint8_t* bytes, size_t count) { FeedReceivedBytes(bytes, count); };
  options.fastReads = FastReadsFromEnvironment();
  return options;
}

SerialLink::SerialLink() : SerialLink(DefaultOptions()) {}

SerialLink::SerialLink(Options options) : options_(std::move(options)) {
  if (!options_.sink) options_.sink = DefaultOptions().sink;
}

SerialLink::~SerialLink() {
  Close();
}

bool SerialLink::Open(int32_t portNumber, int32_t baudRate, uint8_t parity, uint8_t byteSize,
                      uint8_t stopBits) {
  return Start(platform::SerialPort::Open(portNumber, &lastFailure_),
               {baudRate, byteSize, parity, stopBits});
}

bool SerialLink::OpenDevice(const std::string& device,
                            const platform::SerialLineSettings& settings) {
  return Start(platform::SerialPort::OpenDevice(device, &lastFailure_), settings);
}

bool SerialLink::Start(std::unique_ptr<platform::SerialPort> port,
                       const platform::SerialLineSettings& settings) {
  if (port == nullptr) return false;
  // A port whose settings are refused is closed again, so that a later attempt finds it free.
  if (!port->Configure(settings)) {
    lastFailure_ = {platform::SerialOpenError::kSettingsRefused, 0, port->device()};
    return false;
  }
  port->SetReadTimeouts({kReadIntervalMs, kReadTotalPerByteMs, kReadTotalConstantMs});
  port->SetEventMask(platform::kSerialEventCharReceived);
  port->Purge();
  port_ = std::move(port);

  if (readerStarted_) return true;
  try {
    if (options_.readerMayStart && !options_.readerMayStart())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    reader_ = std::thread(&SerialLink::ReadLoop, this, port_.get(), ByteTime(settings));
  } catch (const std::system_error& error) {
    // Closed again, as for refused settings: kept open, it would make every later attempt busy.
    lastFailure_ = {platform::SerialOpenError::kOther, error.code().value(), port_->device()};
    port_.reset();
    return false;
  }
  // Named before Open returns, so that the reader can be told apart at once.
  platform::SetThreadName(reader_, kReaderThreadName);
  readerStarted_ = true;
  return true;
}

void SerialLink::ReadLoop(platform::SerialPort* port, std::chrono::nanoseconds byteTime) {
  uint8_t buffer[kQueueSize];
  ReplyTail tail;
  bool paused = false;   // for the reply still pending
  bool resumed = false;  // a pause has ended: what came meanwhile is read without a wait first
  while (!stop_.load()) {
    uint32_t events = platform::kSerialEventCharReceived;
    if (!resumed) {
      events = port->WaitEvent();
      port->SetEventMask(platform::kSerialEventCharReceived);
    }
    resumed = false;
    if (events & platform::kSerialEventCharReceived) {
      size_t wanted = port->QueuedInput();
      if (wanted != 0) {
        if (wanted > kQueueSize) wanted = kQueueSize;
        // Asking for at least 10 bytes lets a 6- or 7-byte reply arrive as one chunk; the
        // interval time-out ends the read 100 ms after its last byte.
        if (!options_.fastReads && wanted < kMinRead) wanted = kMinRead;
        std::memset(buffer, 0, sizeof buffer);
        size_t got = port->Read(buffer, wanted);
        if (got == 0) continue;
        options_.sink(buffer, got);
        // Fast reads: rather than wake for each byte of a begun reply, sleep while its rest
        // crosses the wire. Once a reply: a rest that comes later than its time is taken at the
        // next byte's wake, as any byte is; a further timer would wait for a loaded machine's
        // scheduler once more, where the byte's wake follows the sender at once.
        if (!options_.fastReads) continue;
        size_t missing = tail.Follow(buffer, got);
        if (missing != 0 && !paused)
          resumed = port->Pause(byteTime * static_cast<int64_t>(missing));
        paused = missing != 0;
      }
    }
  }
}

bool SerialLink::Write(const uint8_t* bytes, size_t count) {
  lastWriteFailed_ = port_ == nullptr || port_->Write(bytes, count, options_.writeStallMs) != count;
  return !lastWriteFailed_;
}

void SerialLink::Close() {
  if (port_ == nullptr) return;
  stop_.store(true);
  port_->SetEventMask(0);  // wakes the reader's pending wait or read
  if (reader_.joinable()) reader_.join();
  port_.reset();
}

}  // namespace updater
