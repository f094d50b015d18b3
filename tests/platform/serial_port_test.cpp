// The serial port over a pseudo-terminal whose other end the test holds.
#include "platform/os/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/core/manual_reset_event.h"
#include "tests/support/pty_line.h"
#include "tests/support/scoped_temp.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using Pty = kit_test::PtyLine;

// Opens the pty's slave end and sets it to 38400 with the test's other fields; a failed open
// returns nullptr for the caller to assert on.
std::unique_ptr<SerialPort> OpenRaw(const Pty& pty) {
  SerialOpenFailure failure;
  auto port = SerialPort::OpenDevice(pty.slave(), &failure);
  if (port != nullptr) {
    EXPECT_TRUE(port->Configure({38400, 8, 0, 0}));
  }
  return port;
}

// COM n maps to /dev/ttyS(n-1) unless KIT_COM<n> holds a non-empty path, which applies to that
// number only; an empty override falls back to the default.
TEST(SerialPort, DevicePathMapping) {
  kit_test::ScopedEnv env("KIT_COM7", std::nullopt);
  EXPECT_EQ(SerialPort::DevicePath(7), "/dev/ttyS6");
  EXPECT_EQ(SerialPort::DevicePath(1), "/dev/ttyS0");
  env.Set("KIT_COM7", "/dev/ttyUSB0");
  EXPECT_EQ(SerialPort::DevicePath(7), "/dev/ttyUSB0");
  EXPECT_EQ(SerialPort::DevicePath(8), "/dev/ttyS7");
  env.Set("KIT_COM7", "");
  EXPECT_EQ(SerialPort::DevicePath(7), "/dev/ttyS6");
}

// The slave is opened and kept in held first, so a second open of it reports busy; each failure
// carries both the error and the device it was about.
TEST(SerialPort, OpenFailuresNameTheirCause) {
  kit_test::ScopedTempDir dir("kit-port");
  ASSERT_TRUE(dir.Ok());
  std::string plain = dir.Write("plain", "x");
  Pty pty;
  auto held = OpenRaw(pty);
  ASSERT_NE(held, nullptr);

  struct Case {
    std::string device;
    SerialOpenError error;
    const char* text;
  } cases[] = {
      {dir / "missing", SerialOpenError::kMissing, "missing"},
      {pty.slave(), SerialOpenError::kBusy, "busy"},
      {plain, SerialOpenError::kNotSerial, "not a serial device"},
  };
  for (const Case& c : cases) {
    SerialOpenFailure failure;
    EXPECT_EQ(SerialPort::OpenDevice(c.device, &failure), nullptr) << c.device;
    EXPECT_EQ(failure.error, c.error) << c.device;
    EXPECT_STREQ(DescribeSerialOpenError(failure.error), c.text);
    EXPECT_EQ(failure.device, c.device);
  }
  // Root ignores permission bits, so the denied case is checked only for other users.
  if (::geteuid() != 0) {
    ::chmod(plain.c_str(), 0);
    SerialOpenFailure failure;
    EXPECT_EQ(SerialPort::OpenDevice(plain, &failure), nullptr);
    EXPECT_EQ(failure.error, SerialOpenError::kPermissionDenied);
  }
}

// Configure returns false for a speed, a data-bit count or a third field it cannot apply, and true
// for a set it can.
TEST(SerialPort, RefusesSettingsItCannotApply) {
  Pty pty;
  auto port = SerialPort::OpenDevice(pty.slave(), nullptr);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->Configure({12345, 8, 0, 0}));
  EXPECT_FALSE(port->Configure({38400, 9, 0, 0}));
  EXPECT_FALSE(port->Configure({38400, 8, 7, 0}));
  EXPECT_TRUE(port->Configure({38400, 8, 2, 2}));
}

TEST(SerialPort, BinaryBytesPassUnchanged) {
  Pty pty;
  auto port = OpenRaw(pty);
  ASSERT_NE(port, nullptr);
  port->SetReadTimeouts({100, 0, 1000});
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_TRUE(pty.Send(all));
  uint8_t buffer[256];
  ASSERT_EQ(port->Read(buffer, sizeof buffer), 256u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 256), all);
}

TEST(SerialPort, ReadEndsByTheIntervalAfterTheLastByte) {
  Pty pty;
  auto port = OpenRaw(pty);
  ASSERT_NE(port, nullptr);
  // With 4 of 10 bytes sent, the read ends 100 ms after the last byte; the bound 11000 ms is 1000
  // per requested byte times 10 plus 1000, the total this read must not reach.
  port->SetReadTimeouts({100, 1000, 1000});
  ASSERT_TRUE(pty.Send("abcd"));
  uint8_t buffer[10];
  auto start = Clock::now();
  EXPECT_EQ(port->Read(buffer, 10), 4u);
  auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(100));
  EXPECT_LT(took, milliseconds(11000));  // not the total time-out
}

TEST(SerialPort, ReadWithNothingArrivingEndsByTheTotal) {
  Pty pty;
  auto port = OpenRaw(pty);
  ASSERT_NE(port, nullptr);
  port->SetReadTimeouts({100, 20, 100});
  uint8_t buffer[10];
  auto start = Clock::now();
  EXPECT_EQ(port->Read(buffer, 10), 0u);
  // With nothing arriving the total applies: 20 per byte times 10 requested plus 100 gives 300 ms.
  EXPECT_GE(Clock::now() - start, milliseconds(300));
}

TEST(SerialPort, WaitReportsAnArrivingCharacter) {
  Pty pty;
  auto port = OpenRaw(pty);
  ASSERT_NE(port, nullptr);
  port->SetEventMask(kSerialEventCharReceived);
  EXPECT_EQ(port->WaitEvent(), 0u);  // the mask change itself
  // The mask change's own report was drained above, so the next report this wait sees is the
  // byte's.
  auto waiting = std::async(std::launch::async, [&] { return port->WaitEvent(); });
  ASSERT_TRUE(pty.Send("x"));
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), kSerialEventCharReceived);
  // The wait reports the byte without consuming it: it stays queued for a read.
  EXPECT_EQ(port->QueuedInput(), 1u);
}

TEST(SerialPort, MaskChangeWakesAPendingWait) {
  for (bool hungUp : {false, true}) {
    SCOPED_TRACE(hungUp ? "line hung up" : "line idle");
    Pty pty;
    auto port = OpenRaw(pty);
    ASSERT_NE(port, nullptr);
    port->SetEventMask(kSerialEventCharReceived);
    EXPECT_EQ(port->WaitEvent(), 0u);
    // Closing the master leaves the slave hung up, a state poll keeps reporting; the wait must
    // still stay pending until the mask changes.
    if (hungUp) pty.CloseMaster();
    auto waiting = std::async(std::launch::async, [&] { return port->WaitEvent(); });
    // Whether the waiter is already inside poll() or not, the change is not lost.
    EXPECT_EQ(waiting.wait_for(milliseconds(200)), std::future_status::timeout);
    // Clearing the mask ends the pending wait with 0.
    port->SetEventMask(0);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0u);
  }
}

TEST(SerialPort, PauseIsEndedByAMaskChangeOnly) {
  Pty pty;
  auto port = OpenRaw(pty);
  ASSERT_NE(port, nullptr);
  port->SetEventMask(kSerialEventCharReceived);
  EXPECT_EQ(port->WaitEvent(), 0u);
  // An arriving byte does not end it: the pause is the time the rest of a reply needs.
  auto start = Clock::now();
  auto pausing = std::async(std::launch::async, [&] { return port->Pause(milliseconds(300)); });
  ASSERT_TRUE(pty.Send("x"));
  ASSERT_EQ(pausing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // True means the pause ran its full 300 ms although a byte arrived meanwhile.
  EXPECT_TRUE(pausing.get());
  EXPECT_GE(Clock::now() - start, milliseconds(300));
  // A mask change ends a long one early and is still there for the next wait, which Close needs.
  pausing = std::async(std::launch::async, [&] { return port->Pause(std::chrono::seconds(60)); });
  port->SetEventMask(0);
  ASSERT_EQ(pausing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // False means a mask change cut the pause short; that change is still reported as 0 by the next
  // wait.
  EXPECT_FALSE(pausing.get());
  auto waiting = std::async(std::launch::async, [&] { return port->WaitEvent(); });
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0u);
}

TEST(SerialPort, WriteToALineThatTakesNothingGivesUp) {
  Pty pty;
  auto port = OpenRaw(pty);
  ASSERT_NE(port, nullptr);
  // Output stopped, as a line whose far end holds off the sender.
  int control = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(control, 0);
  ::tcflow(control, TCOOFF);
  const uint8_t bytes[8] = {};
  auto start = Clock::now();
  // TCOOFF on a second descriptor suspends output on the terminal, so Write sends nothing and
  // returns 0 once its 300 ms pass.
  EXPECT_EQ(port->Write(bytes, sizeof bytes, 300), 0u);
  EXPECT_GE(Clock::now() - start, milliseconds(300));
  ::close(control);
}

// Create with the same name returns equal handles, while an empty name gives a separate event; Set
// and Reset through one handle show through the other.
TEST(ManualResetEvent, NamedEventsAreShared) {
  auto a = ManualResetEvent::Create("kit-test-event");
  auto b = ManualResetEvent::Create("kit-test-event");
  auto other = ManualResetEvent::Create("");
  ASSERT_TRUE(a && b && other);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Wait(milliseconds(10)), WaitResult::kTimedOut);
  b->Set();
  EXPECT_EQ(a->Wait(milliseconds(0)), WaitResult::kSignalled);
  EXPECT_EQ(a->Wait(milliseconds(0)), WaitResult::kSignalled);  // stays set: manual reset
  EXPECT_FALSE(other->IsSet());
  a->Reset();
  EXPECT_FALSE(b->IsSet());
}

TEST(ManualResetEvent, SetFromAnotherThreadEndsTheWait) {
  auto event = ManualResetEvent::Create("");
  std::thread setter([&] { event->Set(); });
  // The setter may run before or during the wait; either way the event ends up set and the wait
  // returns kSignalled.
  EXPECT_EQ(event->Wait(std::chrono::seconds(5)), WaitResult::kSignalled);
  setter.join();
}

}  // namespace
}  // namespace platform
