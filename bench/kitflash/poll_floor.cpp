// poll_floor.cpp - the cost floor of one poll loop for every port: the requests kitflash sends on
// a clean line (no retry, no resend, no output), every port driven by one thread. A yardstick
// for kitflash's one thread a port, not a flasher: a wrong or missing reply ends it with 1.
// It wakes as kitflash's readers do in fast mode: at a reply's first byte, then once the rest
// has had its time on the line (a port is left out of the poll meanwhile; once a reply).
//
//   kitflash_poll_floor IMAGE PORT...
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/firmware_sender.h"
#include "updater/mcu_protocol.h"
#include "updater/reply_tail.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReplyTimeoutMs = 5000;
constexpr auto kByteTime = std::chrono::nanoseconds(10'000'000'000LL / 38400);

struct Port {
  int fd = -1;
  int phase = 0;  // 0: 0x88 sent, 1: 0x99 sent, 2: blocks, 3: closing sent, 4: done
  size_t block = 0;
  std::vector<uint8_t> received;
  updater::ReplyTail tail;
  Clock::time_point restDue{};  // not polled before: the rest of a begun reply is on its way
  bool paused = false;          // once a reply
};

bool Send(Port& port, uint8_t command, const uint8_t* data, size_t count) {
  uint8_t frame[updater::kRequestBufferSize];
  size_t length = updater::BuildRequestFrame(command, data, count, frame);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(port.fd, frame + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    pollfd out = {port.fd, POLLOUT, 0};
    if (::poll(&out, 1, kReplyTimeoutMs) <= 0) return false;
  }
  return true;
}

bool SendNext(Port& port, const std::vector<uint8_t>& image) {
  uint8_t data[2 + updater::kBlockSize];
  switch (port.phase) {
    case 0:
      data[0] = 0x88;
      return Send(port, 0x1A, data, 1);
    case 1:
      data[0] = 0x99;
      return Send(port, 0x1A, data, 1);
    case 2: {
      size_t offset = port.block * updater::kBlockSize;
      if (offset >= image.size()) {
        port.phase = 3;
        data[0] = data[1] = 0;
        return Send(port, 0x1C, data, 2);
      }
      size_t count = std::min(updater::kBlockSize, image.size() - offset);
      data[0] = static_cast<uint8_t>(port.block >> 8);
      data[1] = static_cast<uint8_t>(port.block);
      std::copy(image.begin() + static_cast<long>(offset),
                image.begin() + static_cast<long>(offset + count), data + 2);
      return Send(port, 0x1B, data, count + 2);
    }
  }
  return true;
}

// Takes the complete replies out of what was received; false on a reply that is not expected.
bool TakeReplies(Port& port, const std::vector<uint8_t>& image) {
  std::vector<uint8_t>& in = port.received;
  size_t i = 0;
  while (i + 3 <= in.size()) {
    if (in[i] != updater::kFrameStart0 || in[i + 1] != updater::kFrameStart1) {
      ++i;
      continue;
    }
    size_t length = in[i + 2] + 3u;
    if (i + length > in.size()) break;
    if (!updater::IsAcceptedReply(in.data() + i, length)) return false;
    int value = length == 6 ? in[i + 4] : in[i + 4] * 256 + in[i + 5];
    i += length;
    int expected = port.phase == 0 ? 0x88 : port.phase == 1 ? 0 : static_cast<int>(port.block + 1);
    if (port.phase == 3) {
      port.phase = 4;
      continue;
    }
    if (value != expected) return false;
    if (port.phase < 2)
      ++port.phase;
    else
      ++port.block;
    if (!SendNext(port, image)) return false;
  }
  in.erase(in.begin(), in.begin() + static_cast<long>(i));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kitflash_poll_floor IMAGE PORT...\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<uint8_t> image{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
  std::vector<Port> ports(static_cast<size_t>(argc - 2));
  for (size_t i = 0; i < ports.size(); ++i) {
    ports[i].fd = ::open(argv[i + 2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (ports[i].fd < 0 || ::tcgetattr(ports[i].fd, &tio) != 0) return 1;
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B38400);
    ::tcsetattr(ports[i].fd, TCSANOW, &tio);
    if (!SendNext(ports[i], image)) return 1;
  }
  Clock::time_point lastByte = Clock::now();
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Port*> waiting;
    bool running = false;
    Clock::time_point now = Clock::now();
    Clock::time_point wakeAt = lastByte + std::chrono::milliseconds(kReplyTimeoutMs);
    for (Port& port : ports) {
      if (port.phase == 4) continue;
      running = true;
      if (port.restDue > now) {
        wakeAt = std::min(wakeAt, port.restDue);
        continue;
      }
      fds.push_back({port.fd, POLLIN, 0});
      waiting.push_back(&port);
    }
    if (!running) break;
    if (now >= lastByte + std::chrono::milliseconds(kReplyTimeoutMs)) return 1;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - now).count();
    timespec timeout = {static_cast<time_t>(left / 1'000'000'000),
                        static_cast<long>(left % 1'000'000'000)};
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0) return 1;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      uint8_t buffer[1024];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) return 1;
      lastByte = Clock::now();
      Port& port = *waiting[i];
      size_t missing = port.tail.Follow(buffer, static_cast<size_t>(n));
      if (missing != 0 && !port.paused)
        port.restDue = lastByte + kByteTime * static_cast<long>(missing);
      port.paused = missing != 0;
      port.received.insert(port.received.end(), buffer, buffer + n);
      if (!TakeReplies(port, image)) return 1;
    }
  }
  for (Port& port : ports) ::close(port.fd);
  return 0;
}
