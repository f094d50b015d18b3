// mcusim - the microcontroller's firmware loader at the far end of a pseudo-terminal.
//
// Creates a pseudo-terminal, links its slave end at --link once it is ready to answer, prints
// "mcusim: ready <link> -> <slave>" on stdout, and answers request frames until SIGTERM or
// SIGINT (or the closing request with --exit-after-close). With --baud the line is paced both
// ways: a request counts as received only once its last byte would have crossed the wire, and
// a reply's bytes go out one byte time apart.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/host_args.h"
#include "platform/core/host_file.h"
#include "tools/mcusim/loader.h"
#include "tools/mcusim/sim_options.h"

namespace {

using Clock = std::chrono::steady_clock;

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
}

bool Terminated() {
  pollfd fd = {gSignalPipe[0], POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0;
}

// Waits until `deadline`; false when a signal asked us to end meanwhile.
bool WaitUntil(Clock::time_point deadline) {
  // poll() counts whole milliseconds, far more than a byte time at 38400 baud (260 us): the
  // last stretch is slept precisely.
  constexpr auto kFine = std::chrono::milliseconds(2);
  for (;;) {
    auto left = deadline - Clock::now();
    if (left <= kFine) {
      if (left > Clock::duration::zero()) std::this_thread::sleep_until(deadline);
      return !Terminated();
    }
    pollfd fd = {gSignalPipe[0], POLLIN, 0};
    auto coarse = std::chrono::duration_cast<std::chrono::milliseconds>(left - kFine).count();
    if (::poll(&fd, 1, static_cast<int>(coarse)) > 0) return false;
  }
}

class Line {
 public:
  explicit Line(uint32_t baud)
      : byteTime_(baud == 0 ? Clock::duration::zero()
                            : std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::nanoseconds(10'000'000'000LL / baud))) {}

  bool Create(std::string* error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      *error = "cannot create a pseudo-terminal";
      return false;
    }
    slaveName_ = ::ptsname(master_);
    // Held open so the line stays up while the updater closes and reopens its end.
    slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      *error = "cannot open " + slaveName_;
      return false;
    }
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);  // no echo of our own replies before the updater configures the line
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Stops the line's output towards us: a writer at the other end gets no byte through.
  void BlockInput() { ::tcflow(slave_, TCOOFF); }

  int master() const { return master_; }

  // Gives the other end up to `limitMs` to read what we sent: closing the line throws away
  // whatever it has not read yet.
  void Drain(int limitMs) {
    // The bytes reach the other end's queue a moment after our write, so an empty queue only
    // counts once they have had time to get there.
    constexpr int kSettleMs = 100;
    for (int waited = 0; waited < limitMs && !Terminated(); waited += 5) {
      int queued = 0;
      if (::ioctl(slave_, FIONREAD, &queued) != 0) return;
      if (queued == 0 && waited >= kSettleMs) return;
      ::usleep(5000);
    }
  }

  const std::string& slaveName() const { return slaveName_; }

  // The time the last of `count` bytes read now has crossed the wire.
  Clock::time_point Arrived(size_t count) {
    Clock::time_point now = Clock::now();
    if (wireClock_ < now) wireClock_ = now;  // the line was idle until these bytes were sent
    wireClock_ += byteTime_ * static_cast<long>(count);
    return wireClock_;
  }

  // Sends `bytes` paced at the line's speed; false when told to end meanwhile.
  bool Send(const uint8_t* bytes, size_t count) {
    if (byteTime_ == Clock::duration::zero()) return WriteAll(bytes, count);
    Clock::time_point next = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      next += byteTime_;
      if (!WaitUntil(next) || !WriteAll(bytes + i, 1)) return false;
    }
    return true;
  }

 private:
  bool WriteAll(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      ssize_t n = ::write(master_, bytes, count);
      if (n > 0) {
        bytes += n;
        count -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd out = {master_, POLLOUT, 0};
      ::poll(&out, 1, 100);
      if (Terminated()) return false;
    }
    return true;
  }

  Clock::duration byteTime_;
  Clock::time_point wireClock_{};
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

void LogRequest(FILE* log, Clock::time_point start, const mcusim::Request& request) {
  if (log == nullptr) return;
  long long tMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::string block = "null";
  if (request.command == 0x1B && request.data.size() >= 2) {
    block = std::to_string(request.data[0] << 8 | request.data[1]);
  }
  std::string data0 = request.data.empty() ? "null" : std::to_string(request.data[0]);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string data;
  for (uint8_t byte : request.data) data += {kDigits[byte >> 4], kDigits[byte & 15]};
  std::fprintf(log,
               "{\"t_ms\":%lld,\"command\":%d,\"length\":%zu,\"data0\":%s,\"block\":%s,"
               "\"valid\":%s,\"data\":\"%s\"}\n",
               tMs, request.command, request.data.size(), data0.c_str(), block.c_str(),
               request.valid ? "true" : "false", data.c_str());
  std::fflush(log);
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& image) {
  std::string temp = path + ".part";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  ok = std::fclose(file) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// What is at the link's path before the simulator publishes its own.
enum class LinkPath { kFree, kOurs, kTaken };

// A simulator's link leads to a pseudo-terminal; one left by a simulator that was killed may be
// replaced. Anything else at the path (a file, a folder, another link) belongs to someone else.
LinkPath InspectLinkPath(const std::string& link) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0) return errno == ENOENT ? LinkPath::kFree : LinkPath::kTaken;
  if (!S_ISLNK(st.st_mode)) return LinkPath::kTaken;
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return LinkPath::kTaken;
  return std::string_view(buffer, static_cast<size_t>(n)).starts_with("/dev/pts/")
             ? LinkPath::kOurs
             : LinkPath::kTaken;
}

// Links `link` to `target` in one step, so a waiter never sees a half-made link. A free path
// is taken only while it stays free; an old link of a simulator is renamed over.
bool PublishLink(const std::string& link, const std::string& target, LinkPath at) {
  if (at == LinkPath::kFree) return ::symlink(target.c_str(), link.c_str()) == 0;
  std::string temp = link + ".tmp" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) return false;
  if (::rename(temp.c_str(), link.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == target) ::unlink(link.c_str());
}

// Sends one answer: delay, noise, the reply (split when asked). False when told to end.
bool SendAnswer(Line& line, const mcusim::Answer& answer) {
  if (answer.delayMs != 0 && !WaitUntil(Clock::now() + std::chrono::milliseconds(answer.delayMs))) {
    return false;
  }
  if (!answer.noise.empty() && !line.Send(answer.noise.data(), answer.noise.size())) return false;
  const std::vector<uint8_t>& reply = answer.reply;
  if (reply.empty()) return true;
  size_t first = reply.size();
  if (answer.splitPauseMs != 0 && answer.splitAt < reply.size()) first = answer.splitAt;
  if (!line.Send(reply.data(), first)) return false;
  if (first == reply.size()) return true;
  if (!WaitUntil(Clock::now() + std::chrono::milliseconds(answer.splitPauseMs))) return false;
  return line.Send(reply.data() + first, reply.size() - first);
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, mcusim::kSimUsage)) return 0;
  mcusim::SimOptions options;
  std::string error;
  if (!mcusim::ParseSimOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "mcusim: %s\n%s", error.c_str(), mcusim::kSimUsage);
    return 2;
  }
  const LinkPath at = InspectLinkPath(options.link);
  if (at == LinkPath::kTaken) {
    std::fprintf(stderr,
                 "mcusim: %s exists and is not a link made by mcusim; not replacing it (choose "
                 "another --link PATH)\n",
                 options.link.c_str());
    return 2;
  }
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  FILE* log = nullptr;
  if (!options.log.empty()) {
    log = std::fopen(options.log.c_str(), "a");
    if (log == nullptr) {
      std::fprintf(stderr, "mcusim: cannot open log %s\n",
                   platform::HostPathProblem(options.log, errno).c_str());
      return 1;
    }
  }

  Line line(options.baud);
  if (!line.Create(&error)) {
    std::fprintf(stderr, "mcusim: %s\n", error.c_str());
    return 1;
  }
  if (options.blockInput) line.BlockInput();
  if (!PublishLink(options.link, line.slaveName(), at)) {
    std::fprintf(stderr, "mcusim: cannot make the link %s: %s\n", options.link.c_str(),
                 std::strerror(errno));
    if (log != nullptr) std::fclose(log);
    return 1;
  }
  // The log's clock starts before "ready" is told, so that whoever waits for that line knows the
  // clock was already running.
  const Clock::time_point start = Clock::now();
  std::printf("mcusim: ready %s -> %s\n", options.link.c_str(), line.slaveName().c_str());
  std::fflush(stdout);

  mcusim::RequestReader reader;
  mcusim::Loader loader(options);
  int status = 0;
  bool running = true;
  while (running) {
    pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0}, {line.master(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) break;
    if (!(fds[1].revents & POLLIN)) continue;
    uint8_t buffer[4096];
    ssize_t n = ::read(line.master(), buffer, sizeof buffer);
    if (n <= 0) continue;
    // The bytes count as received one byte time apart, from now or from the last ones.
    for (ssize_t i = 0; i < n && running; ++i) {
      Clock::time_point arrived = line.Arrived(1);
      mcusim::Request request;
      if (!reader.Push(buffer[i], &request)) continue;
      if (!WaitUntil(arrived)) {
        running = false;
        break;
      }
      LogRequest(log, start, request);
      mcusim::Answer answer = loader.Respond(request);
      if (answer.hangUp) {
        running = false;  // both ends of the pseudo-terminal close as the process ends
        break;
      }
      if (!SendAnswer(line, answer)) {
        running = false;
        break;
      }
      if (answer.closing) {
        if (!options.imageOut.empty() && !WriteImage(options.imageOut, loader.Image())) {
          std::fprintf(stderr, "mcusim: cannot write %s\n", options.imageOut.c_str());
          status = 1;
        }
        if (options.exitAfterClose) {
          line.Drain(2000);
          running = false;
        }
      }
    }
  }
  RemoveLink(options.link, line.slaveName());
  if (log != nullptr) std::fclose(log);
  return status;
}
