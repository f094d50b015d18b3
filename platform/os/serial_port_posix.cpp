// serial_port_posix.cpp - serial ports on termios, poll() and an eventfd for wake-ups.
//
// The exclusive hold is an flock on the device plus TIOCEXCL: flock holds for every process,
// TIOCEXCL also keeps out programs that do not take the lock.
#include "platform/os/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/core/deadline.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Turns the errno of a failed open() or flock() into the reported cause. EWOULDBLOCK is what flock
// with LOCK_NB gives when another open file holds the lock, so it counts as busy. Any code not
// listed becomes kOther.
SerialOpenError ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return SerialOpenError::kMissing;
    case EBUSY:
    case EWOULDBLOCK:
      return SerialOpenError::kBusy;
    case EACCES:
    case EPERM:
    case EROFS:
      return SerialOpenError::kPermissionDenied;
    default:
      return SerialOpenError::kOther;
  }
}

// Only exact entries of the table pass. 38400 yields B38400, while 14400 is absent, so Configure
// fails before it touches the device.
bool SpeedFor(int32_t baud, speed_t* speed) {
  struct Entry {
    int32_t baud;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {
      {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const Entry& e : kSpeeds) {
    if (e.baud == baud) {
      *speed = e.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* DescribeSerialOpenError(SerialOpenError error) {
  switch (error) {
    case SerialOpenError::kNone:
      return "";
    case SerialOpenError::kMissing:
      return "missing";
    case SerialOpenError::kBusy:
      return "busy";
    case SerialOpenError::kPermissionDenied:
      return "permission denied";
    case SerialOpenError::kNotSerial:
      return "not a serial device";
    case SerialOpenError::kSettingsRefused:
      return "settings refused";
    case SerialOpenError::kOther:
      break;
  }
  return "failed";
}

// Example: for port 3 with KIT_COM3 unset or empty, the device is /dev/ttyS2. When KIT_COM3 names
// a path, that path is used unchanged.
std::string SerialPort::DevicePath(int portNumber) {
  std::string variable = "KIT_COM" + std::to_string(portNumber);
  const char* mapped = std::getenv(variable.c_str());
  if (mapped != nullptr && *mapped != '\0') return mapped;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::unique_ptr<SerialPort> SerialPort::Open(int portNumber, SerialOpenFailure* failure) {
  return OpenDevice(DevicePath(portNumber), failure);
}

std::unique_ptr<SerialPort> SerialPort::OpenDevice(const std::string& device,
                                                   SerialOpenFailure* failure) {
  // Fills the record only when the caller passed one, keeping the errno and the device that was
  // tried.
  auto fail = [&](SerialOpenError error, int err) -> std::unique_ptr<SerialPort> {
    if (failure != nullptr) *failure = SerialOpenFailure{error, err, device};
    return nullptr;
  };
  // O_NONBLOCK: a device whose carrier is down must not hang the open; all waits go via poll().
  UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(ErrorFromErrno(errno), errno);
  // LOCK_NB makes a lock held through another open file fail at once with EWOULDBLOCK, reported as
  // kBusy, instead of blocking the open.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail(ErrorFromErrno(errno), errno);
  // A file that is not a terminal is refused with ENOTTY recorded as its errno.
  if (!::isatty(fd.get())) return fail(SerialOpenError::kNotSerial, ENOTTY);
  ::ioctl(fd.get(), TIOCEXCL);
  UniqueFd wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wakeFd.valid()) return fail(SerialOpenError::kOther, errno);
  // On success a passed record is reset to kNone with an empty device, so a record reused from an
  // earlier failed attempt keeps no stale cause.
  if (failure != nullptr) *failure = SerialOpenFailure{};
  return std::unique_ptr<SerialPort>(new SerialPort(std::move(fd), std::move(wakeFd), device));
}

SerialPort::SerialPort(UniqueFd fd, UniqueFd wakeFd, std::string device)
    : fd_(std::move(fd)), wakeFd_(std::move(wakeFd)), device_(std::move(device)) {}

SerialPort::~SerialPort() {
  ::ioctl(fd_.get(), TIOCNXCL);  // closing fd_ then also drops the flock
}

// Starts from the current attributes, so flags this method leaves alone keep their driver values.
// Every check runs before tcsetattr, so a refused setting leaves the line as it was.
bool SerialPort::Configure(const SerialLineSettings& settings) {
  termios tio{};
  if (::tcgetattr(fd_.get(), &tio) != 0) return false;
  speed_t speed;
  if (!SpeedFor(settings.baudRate, &speed)) return false;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;

  tcflag_t size;
  switch (settings.byteSize) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return false;
  }
  // Size, parity and stop-bit fields are cleared first, so nothing from an earlier configuration
  // mixes in. CREAD enables the receiver; CLOCAL ignores the modem control lines.
  tio.c_cflag =
      (tio.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) | size | CREAD | CLOCAL;
  // PARODD selects odd, and its absence even. CMSPAR turns either into a fixed bit: mark from the
  // odd form, space from the even form. Codes above 4 refuse the whole configuration.
  switch (settings.parity) {
    case 0:
      break;
    case 1:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      tio.c_cflag |= PARENB;
      break;
    case 3:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 4:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  switch (settings.stopBits) {
    case 0:
      break;
    case 2:
      tio.c_cflag |= CSTOPB;
      break;
    default:
      return false;  // one and a half stop bits have no termios form
  }
  // Binary line: every byte passes as it is. Software flow control goes too, since XON and XOFF
  // are ordinary bytes of a firmware image; hardware flow control stays as the driver has it.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IUCLC | IMAXBEL);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // With both at zero, read() returns at once with whatever is queued, possibly nothing. All
  // timing is done in Read with poll() and the stored time-outs.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return ::tcsetattr(fd_.get(), TCSANOW, &tio) == 0;
}

void SerialPort::SetReadTimeouts(const SerialReadTimeouts& timeouts) {
  timeouts_ = timeouts;
}

void SerialPort::Purge() {
  ::tcflush(fd_.get(), TCIOFLUSH);
}

// The comparison and the store happen under maskMutex_, and only a real change signals the
// eventfd, so setting the same mask again wakes nobody.
void SerialPort::SetEventMask(uint32_t mask) {
  bool changed;
  {
    std::lock_guard<std::mutex> hold(maskMutex_);
    changed = mask != eventMask_;
    eventMask_ = mask;
  }
  if (changed) {
    uint64_t one = 1;
    (void)!::write(wakeFd_.get(), &one, sizeof one);
  }
}

// Reading an eventfd takes its whole counter and resets it to zero, so several mask changes are
// consumed together. An unsignalled one fails at once because of EFD_NONBLOCK.
bool SerialPort::TakeWake() {
  uint64_t count;
  return ::read(wakeFd_.get(), &count, sizeof count) == sizeof count;
}

uint32_t SerialPort::WaitEvent() {
  for (;;) {
    // The wake descriptor is checked first, so a mask change wins over ready input. Once hungUp_
    // is set, only the wake descriptor is polled.
    pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    int n = ::poll(fds, hungUp_ ? 1 : 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (fds[0].revents & POLLIN) {
      TakeWake();
      return 0;
    }
    short line = fds[1].revents;
    // A hung-up line also polls readable, with nothing to read: from then on only a mask
    // change ends a wait, or the reader would spin.
    if ((line & (POLLHUP | POLLERR | POLLNVAL)) && QueuedInput() == 0) {
      hungUp_ = true;
      continue;
    }
    if (line & POLLIN) {
      std::lock_guard<std::mutex> hold(maskMutex_);
      // A character whose bit is missing from the mask also reports 0, the same as a mask change
      // or a failed poll.
      return eventMask_ & kSerialEventCharReceived;
    }
  }
}

// The eventfd is only polled, never read, so a wake that cuts the sleep short stays counted. A
// signal restarts the wait with the time left; any other ppoll failure counts as the time having
// run out.
bool SerialPort::Pause(std::chrono::nanoseconds duration) {
  // ppoll, not poll: a reply's rest takes a millisecond or two, finer than poll's milliseconds.
  const auto end = Clock::now() + duration;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
    if (left.count() <= 0) return true;
    const timespec timeout = {static_cast<time_t>(left.count() / 1'000'000'000),
                              static_cast<long>(left.count() % 1'000'000'000)};
    pollfd wake = {wakeFd_.get(), POLLIN, 0};
    int n = ::ppoll(&wake, 1, &timeout, nullptr);
    if (n > 0) return false;
    if (n == 0) return true;
    if (errno != EINTR) return true;
  }
}

size_t SerialPort::QueuedInput() {
  int queued = 0;
  if (::ioctl(fd_.get(), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

size_t SerialPort::Read(uint8_t* buffer, size_t count) {
  if (count == 0) return 0;
  const auto start = Clock::now();
  const bool hasTotal = timeouts_.totalPerByteMs != 0 || timeouts_.totalConstantMs != 0;
  // The product is formed in 64 bits so a large count cannot wrap. Example: 10 ms per byte, 100 ms
  // constant and 20 bytes requested give a limit 300 ms after start.
  const auto total = start + std::chrono::milliseconds(uint64_t{timeouts_.totalPerByteMs} * count +
                                                       timeouts_.totalConstantMs);
  const auto interval = std::chrono::milliseconds(timeouts_.intervalMs);
  size_t got = 0;
  Clock::time_point lastByte;
  while (got < count) {
    ssize_t r = ::read(fd_.get(), buffer + got, count - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
      lastByte = Clock::now();
      continue;
    }
    // With VMIN and VTIME at 0 an empty queue reads as 0 bytes; a hung-up line fails with EIO.
    if (r < 0 && errno != EAGAIN && errno != EINTR) break;

    // The interval only counts once a byte has arrived. With no total limit and no byte yet,
    // waitMs stays -1 and poll waits without limit for a byte, a wake or a hang-up.
    int waitMs = -1;
    if (hasTotal) waitMs = PollTimeoutUntil(total);
    if (got > 0 && timeouts_.intervalMs != 0) {
      int intervalLeft = PollTimeoutUntil(lastByte + interval);
      waitMs = waitMs < 0 ? intervalLeft : std::min(waitMs, intervalLeft);
    }
    // A 0 from PollTimeoutUntil is taken as a passed deadline, and the bytes gathered so far are
    // returned.
    if (waitMs == 0) break;
    pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, waitMs);
    if (n < 0 && errno != EINTR) break;
    // The wake is not taken here and stays pending, so later reads also stop at their first wait
    // until WaitEvent consumes it.
    if (fds[0].revents & POLLIN) break;  // mask changed: the owner is closing the port
    // A hang-up or error with nothing readable ends the read. While data is still readable, the
    // loop goes on to drain it.
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[1].revents & POLLIN)) break;
  }
  return got;
}

// The stall deadline restarts after every accepted chunk, so stallMs bounds the time without
// progress, not the whole write. Example: with stallMs 500, a port that takes 100 bytes and then
// nothing returns 100 about 500 ms later.
size_t SerialPort::Write(const uint8_t* bytes, size_t count, uint32_t stallMs) {
  size_t written = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(stallMs);
  while (written < count) {
    ssize_t w = ::write(fd_.get(), bytes + written, count - written);
    if (w > 0) {
      written += static_cast<size_t>(w);
      deadline = Clock::now() + std::chrono::milliseconds(stallMs);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) break;
    int waitMs = PollTimeoutUntil(deadline);
    if (waitMs == 0) break;
    pollfd out = {fd_.get(), POLLOUT, 0};
    if (::poll(&out, 1, waitMs) < 0 && errno != EINTR) break;
    if (out.revents & (POLLERR | POLLNVAL)) break;
  }
  return written;
}

}  // namespace platform
