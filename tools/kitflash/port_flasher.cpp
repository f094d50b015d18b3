// port_flasher.cpp - one port: the link opened as Velmora opens COM7, the image sent with the
// updater's own sender, every step posted to the board.
#include "tools/kitflash/port_flasher.h"

#include <algorithm>
#include <system_error>

#include "platform/core/string_printf.h"
#include "platform/os/serial_port.h"

namespace kitflash {
namespace {

// Every port is opened with these same line settings in Run.
constexpr platform::SerialLineSettings kLine = {38400, 8, 0, 0};

// The link's reader hands each received chunk straight to this port's own reply slot; the lambda
// keeps only the slot's address, so the slot must outlive the link, which the member order in the
// header provides.
updater::SerialLink::Options LinkOptions(updater::McuReplySlot* slot, bool fast) {
  updater::SerialLink::Options options;
  options.sink = [slot](const uint8_t* bytes, size_t count) {
    slot->FeedReceivedBytes(bytes, count);
  };
  options.fastReads = fast;
  return options;
}

const char* PhaseName(int32_t phase) {
  switch (phase) {
    case 0:
      return "0x88";
    case 1:
      return "0x99";
    case 2:
      return "blocks";
    case 3:
      return "closing";
  }
  return "?";
}

}  // namespace

// Members are built in declaration order (slot_, then link_, then sender_), so the slot exists
// before the link takes its address and both exist before the sender takes them; the sender
// reports progress back through this object's OnPhase and OnBlockConfirmed.
PortFlasher::PortFlasher(size_t index, std::string device, const std::vector<uint8_t>& image,
                         const PortSettings& settings, FlashBoard& board)
    : index_(index),
      device_(std::move(device)),
      image_(image),
      board_(board),
      link_(LinkOptions(&slot_, settings.fast)),
      sender_(link_, slot_, this, settings.retries) {}

// A flasher destroyed while its thread still runs interrupts the transfer first, so the join does
// not wait for a whole send.
PortFlasher::~PortFlasher() {
  if (thread_.joinable()) {
    Interrupt();
    thread_.join();
  }
}

// When the thread cannot be created, the port is posted as failed at once, so it still reaches an
// end state on the board instead of staying silent.
bool PortFlasher::Start() {
  try {
    thread_ = std::thread(&PortFlasher::Run, this);
  } catch (const std::system_error& error) {
    Fail(platform::StringPrintf("cannot start a thread (error %d)", error.code().value()));
    return false;
  }
  return true;
}

// The flag is set first, and Run reads it before opening the port; the sender's own Interrupt
// stops a transfer already under way.
void PortFlasher::Interrupt() {
  interrupted_.store(true);
  sender_.Interrupt();
}

void PortFlasher::Join() {
  if (thread_.joinable()) thread_.join();
}

void PortFlasher::Fail(const std::string& message) {
  board_.Post(index_, "failed", [&](PortStatus& status) {
    status.state = PortState::kFailed;
    status.message = message;
  });
}

// The order is: create the reply slot, open the port, send, close the link, release the slot, and
// only then post the outcome.
void PortFlasher::Run() {
  if (!slot_.Create("")) {
    Fail("cannot create the reply event");
    return;
  }
  // The flag is read again after a failed open, so an open that fails while an interrupt is
  // pending is reported as interrupted rather than as a failure.
  if (interrupted_.load() || !link_.OpenDevice(device_, kLine)) {
    if (interrupted_.load()) {
      board_.Post(index_, "interrupted",
                  [](PortStatus& status) { status.state = PortState::kInterrupted; });
      return;
    }
    const platform::SerialOpenFailure& failure = link_.LastOpenFailure();
    Fail(std::string("cannot open the port: ") + platform::DescribeSerialOpenError(failure.error));
    return;
  }
  // This is where the rate measured in OnBlockConfirmed starts, so time spent opening the port
  // does not lower it.
  opened_ = std::chrono::steady_clock::now();
  board_.Post(index_, "opened", [](PortStatus&) {});

  int32_t phase = 0;
  updater::SendOutcome outcome = sender_.Send(image_.data(), image_.size(), &phase);
  link_.Close();  // before the port's end is reported: the port is free for the next user
  slot_.Release();
  switch (outcome) {
    case updater::SendOutcome::kSucceeded:
      board_.Post(index_, "flashed", [](PortStatus& status) {
        status.phase = "done";
        status.state = PortState::kFlashed;
      });
      break;
    case updater::SendOutcome::kControl88Failed:
      Fail("send command 0x88 to mcu failed: " + Reason());
      break;
    case updater::SendOutcome::kControl99Failed:
      Fail("send command 0x99 to mcu failed: " + Reason());
      break;
    case updater::SendOutcome::kBlockFailed:
      Fail(platform::StringPrintf("send block %d to mcu failed: ", sender_.failedBlock()) +
           Reason());
      break;
    case updater::SendOutcome::kInterrupted:
      board_.Post(index_, "interrupted",
                  [](PortStatus& status) { status.state = PortState::kInterrupted; });
      break;
  }
}

// Why the last request was not answered as it should be.
std::string PortFlasher::Reason() const {
  // A lost line outranks a missing answer, and a negative lastReply means that nothing came back;
  // otherwise the reply's value is shown, for example "wrong answer 3".
  if (sender_.lineGone()) return "the line is gone";
  if (sender_.lastReply() < 0) return "no answer";
  return platform::StringPrintf("wrong answer %d", sender_.lastReply());
}

void PortFlasher::OnPhase(int32_t phase) {
  board_.Post(index_, "phase", [&](PortStatus& status) { status.phase = PhaseName(phase); });
}

// Only the bytes the block really holds are counted: with 1024-byte blocks and a 2500-byte image,
// block 2 starts at 2048 and adds min(1024, 452) = 452.
void PortFlasher::OnBlockConfirmed(uint16_t block) {
  size_t offset = size_t{block} * updater::kBlockSize;
  bytesDone_ += std::min(updater::kBlockSize, image_.size() - offset);
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - opened_)
                     .count();
  // For example, 4096 bytes after 500000 µs gives 4096 * 1000000 / 500000 = 8192 bytes per second;
  // when no time has passed the rate is 0 rather than a division by zero.
  uint64_t rate = elapsed > 0 ? bytesDone_ * 1'000'000 / static_cast<uint64_t>(elapsed) : 0;
  board_.Post(index_, "block", [&](PortStatus& status) {
    // Blocks are numbered from zero, so confirming block 4 shows 5 blocks done.
    status.blocksDone = uint32_t{block} + 1;
    status.bytesPerSecond = rate;
  });
}

}  // namespace kitflash
