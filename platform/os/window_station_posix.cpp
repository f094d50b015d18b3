// window_station_posix.cpp - the window station over Unix-domain sockets.
//
// One connection carries one request: a message (answered with its result once handled) or a
// question for the window's title and visibility. Messages are handled on a thread of their own,
// so that a window busy with a long message still tells its title to whoever lists windows.
#include "platform/os/window_station.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/deadline.h"
#include "platform/core/host_env.h"
#include "platform/core/trace.h"
#include "platform/core/unique_fd.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMagic = 0x4E49574B;  // "KWIN"
// The kind chooses the reply: a MessageReply, or an InfoReply followed by titleBytes of title.
constexpr uint32_t kKindMessage = 1;
constexpr uint32_t kKindInfo = 2;
// Caps the title length that AskInfo accepts, so a bad reply cannot make it allocate an arbitrary
// size.
constexpr size_t kMaxTitleBytes = 4096;

// Sent and read as the raw bytes of the struct, so both sides must share its layout. Every reader
// checks magic; reserved is sent as zero.
struct Request {
  uint32_t magic;
  uint32_t kind;
  uint32_t msg;
  uint32_t reserved;
  uint64_t wparam;
  int64_t lparam;
};

struct MessageReply {
  uint32_t magic;
  uint32_t handled;
  int64_t result;
};

struct InfoReply {
  uint32_t magic;
  uint32_t visible;
  int32_t pid;
  uint32_t titleBytes;  // the title follows
};

// EINTR restarts the poll with the time left; a timeout or any other failure gives false.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, PollTimeoutUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Per thread, so only sends from the thread that installed a hook serve its windows while they
// wait.
thread_local IncomingWhileSending* tIncoming = nullptr;

// Waits for `fd` to become readable; meanwhile handles what arrives for this thread's windows
// when `incoming` is given.
bool WaitReadable(int fd, Clock::time_point deadline, IncomingWhileSending* incoming) {
  if (incoming == nullptr || incoming->fd < 0) return WaitFd(fd, POLLIN, deadline);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {incoming->fd, POLLIN, 0}};
    int n = ::poll(fds, 2, PollTimeoutUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Any event on the reply socket, a hang-up included, returns true, so that the next recv
    // reports the end or the error. Otherwise the hook ran, and the wait resumes with the same
    // deadline.
    if (fds[0].revents != 0) return true;
    incoming->handle();
  }
}

// All waits share one deadline, so the whole transfer is bounded, not each chunk. A peer that
// closes early makes recv return 0, which fails the read.
bool ReadFull(int fd, void* data, size_t size, Clock::time_point deadline,
              IncomingWhileSending* incoming = nullptr) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitReadable(fd, deadline, incoming)) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const void* data, size_t size, Clock::time_point deadline) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!WaitFd(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

enum class SocketUse { kBind, kConnect };

// Binds or connects `fd` to the socket at `path`. Paths too long for sun_path go through the
// folder's /proc/self/fd entry, so a deep state folder still works.
int WithAddress(int fd, const std::string& path, SocketUse use) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  UniqueFd dir;
  std::string name = path;
  // Example: a path that does not fit becomes /proc/self/fd/<fd of its folder>/<pid>-<n>.sock. The
  // folder stays open in dir until bind or connect has run.
  if (name.size() >= sizeof addr.sun_path) {
    auto slash = path.find_last_of('/');
    dir = UniqueFd(::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return -1;
    name = "/proc/self/fd/" + std::to_string(dir.get()) + path.substr(slash);
    // The short form is still too long when the file name itself is.
    if (name.size() >= sizeof addr.sun_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if (use == SocketUse::kBind) return ::bind(fd, sa, sizeof addr);
  int rc;
  do {
    rc = ::connect(fd, sa, sizeof addr);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Connects to a window. A refused connection means its owner died: the socket is removed.
UniqueFd Connect(const std::string& path, Clock::time_point deadline) {
  for (;;) {
    // Non-blocking, so a full backlog fails with EAGAIN instead of blocking past the deadline.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return {};
    if (WithAddress(fd.get(), path, SocketUse::kConnect) == 0) return fd;
    if (errno == ECONNREFUSED) {
      ::unlink(path.c_str());
      return {};
    }
    // A full backlog: the window is alive but slow to accept; try again until the deadline.
    if (errno != EAGAIN || PollTimeoutUntil(deadline) == 0) return {};
    // Each retry uses a new socket, 5 ms apart, until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Creates the windows folder on demand. An empty result means no state folder or a failed create,
// which callers treat as no station.
std::string WindowsDir() {
  std::string state = EnsureStateDir();
  if (state.empty()) return {};
  std::string dir = state + "/windows";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return ec ? std::string() : dir;
}

std::vector<std::string> SocketPaths() {
  std::vector<std::string> paths;
  std::string dir = WindowsDir();
  if (dir.empty()) return paths;
  std::error_code ec;
  // An unreadable folder yields no paths through ec. Every .sock file counts, whether or not its
  // owner still lives.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string path = entry.path().string();
    if (path.ends_with(".sock")) paths.push_back(path);
  }
  return paths;
}

std::optional<WindowInfo> AskInfo(const std::string& path) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kInfoTimeoutMs);
  UniqueFd fd = Connect(path, deadline);
  if (!fd.valid()) return std::nullopt;
  Request request{kMagic, kKindInfo, 0, 0, 0, 0};
  InfoReply reply{};
  if (!WriteFull(fd.get(), &request, sizeof request, deadline) ||
      !ReadFull(fd.get(), &reply, sizeof reply, deadline) || reply.magic != kMagic ||
      reply.titleBytes > kMaxTitleBytes)
    return std::nullopt;
  WindowInfo info;
  info.title.resize(reply.titleBytes);
  if (!ReadFull(fd.get(), info.title.data(), info.title.size(), deadline)) return std::nullopt;
  info.visible = reply.visible != 0;
  info.pid = reply.pid;
  info.endpoint = path;
  return info;
}

}  // namespace

// Owned by the TopLevelWindow and watched weakly by gLocal. The listener holds a raw pointer,
// which stays valid because the destructor joins the listener before core_ is released. The pipe's
// write end stops the listener, and workers keeps one thread per message.
struct TopLevelWindow::Core {
  std::string title;
  std::string path;
  Handler handler;
  std::atomic<bool> visible{false};
  UniqueFd listenFd;
  UniqueFd stopRead;
  UniqueFd stopWrite;
  std::thread listener;
  std::mutex workersMutex;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;

  void Listen();
  void Serve(UniqueFd fd);
  enum class Workers { kFinished, kAll };
  void JoinWorkers(Workers which);
};

namespace {

// Windows of this process by socket path, so that a send to one of them needs no socket (and a
// send from a window's own thread to itself cannot wait on itself).
std::mutex gLocalMutex;
std::map<std::string, std::weak_ptr<TopLevelWindow::Core>> gLocal;
std::atomic<unsigned> gNextWindow{1};

// Null for paths this process did not register. A hit returns a shared owner, so the core lives
// while the caller uses it.
std::shared_ptr<TopLevelWindow::Core> LocalWindow(const std::string& path) {
  std::lock_guard lock(gLocalMutex);
  auto it = gLocal.find(path);
  return it == gLocal.end() ? nullptr : it->second.lock();
}

// A process that ends with exit() while its windows are registered would leave their sockets
// behind; senders cope with that, but removing them keeps `kitwin list` tidy.
void RemoveSocketsAtExit() {
  // exit() may run while another thread holds the map lock; waiting would hang the exit, so the
  // sockets are then left for senders to remove.
  if (!gLocalMutex.try_lock()) return;
  for (const auto& [path, core] : gLocal) ::unlink(path.c_str());
  gLocalMutex.unlock();
}

}  // namespace

// Serves one connection at a time on the listener thread. A stop-pipe byte or a poll failure ends
// the loop.
void TopLevelWindow::Core::Listen() {
  for (;;) {
    pollfd fds[2] = {{listenFd.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    UniqueFd conn(::accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn.valid()) continue;
    Serve(std::move(conn));
  }
}

void TopLevelWindow::Core::Serve(UniqueFd fd) {
  // A client that connects and stays silent holds the listener for at most kInfoTimeoutMs.
  auto deadline = Clock::now() + std::chrono::milliseconds(kInfoTimeoutMs);
  Request request{};
  if (!ReadFull(fd.get(), &request, sizeof request, deadline) || request.magic != kMagic) return;
  if (request.kind == kKindInfo) {
    InfoReply reply{kMagic, visible.load() ? 1u : 0u, static_cast<int32_t>(::getpid()),
                    static_cast<uint32_t>(title.size())};
    std::string out(reinterpret_cast<const char*>(&reply), sizeof reply);
    out += title;
    WriteFull(fd.get(), out.data(), out.size(), deadline);
    return;
  }
  if (request.kind != kKindMessage) return;
  // Finished workers are reaped before one is added, so the list grows only by handlers still
  // running.
  JoinWorkers(Workers::kFinished);
  auto done = std::make_shared<std::atomic<bool>>(false);
  WindowMessage message{request.msg, request.wparam, request.lparam};
  // The worker owns the connection and replies only after the handler returns, which is what keeps
  // the sender waiting. done is set last, so a reaped thread has finished its work.
  std::thread worker([this, done, message, conn = std::make_shared<UniqueFd>(std::move(fd))] {
    int64_t result = handler(message);
    MessageReply reply{kMagic, 1, result};
    WriteFull(conn->get(), &reply, sizeof reply,
              Clock::now() + std::chrono::milliseconds(kInfoTimeoutMs));
    done->store(true);
  });
  std::lock_guard lock(workersMutex);
  workers.push_back({std::move(worker), done});
}

// Threads are moved out under the lock and joined outside it, so no join happens while
// workersMutex is held.
void TopLevelWindow::Core::JoinWorkers(Workers which) {
  std::vector<Worker> finished;
  {
    std::lock_guard lock(workersMutex);
    for (auto it = workers.begin(); it != workers.end();) {
      if (which == Workers::kAll || it->done->load()) {
        finished.push_back(std::move(*it));
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : finished) w.thread.join();
}

std::unique_ptr<TopLevelWindow> TopLevelWindow::Register(std::string title, bool visible,
                                                         Handler handler) {
  std::string dir = WindowsDir();
  if (dir.empty()) {
    Trace("window station: no state folder for window '%s'\r\n", title.c_str());
    return nullptr;
  }
  auto core = std::make_shared<Core>();
  core->title = std::move(title);
  core->handler = std::move(handler);
  core->visible = visible;
  // The pid separates processes and gNextWindow separates windows within one, e.g.
  // windows/4321-2.sock for this process's second window.
  core->path = dir + "/" + std::to_string(::getpid()) + "-" +
               std::to_string(gNextWindow.fetch_add(1)) + ".sock";
  core->listenFd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int pipeFds[2];
  if (!core->listenFd.valid() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
  core->stopRead = UniqueFd(pipeFds[0]);
  core->stopWrite = UniqueFd(pipeFds[1]);
  ::unlink(core->path.c_str());  // left by an earlier process with our pid
  if (WithAddress(core->listenFd.get(), core->path, SocketUse::kBind) != 0 ||
      ::listen(core->listenFd.get(), 64) != 0) {
    Trace("window station: cannot listen on %s: %s\r\n", core->path.c_str(), std::strerror(errno));
    return nullptr;
  }
  {
    std::lock_guard lock(gLocalMutex);
    // The static initialiser registers the exit handler once, at the first successful
    // registration.
    static bool atExit = (std::atexit(RemoveSocketsAtExit), true);
    (void)atExit;
    // Entered before the listener starts, so sends from this process reach the handler directly
    // from here on.
    gLocal[core->path] = core;
  }
  core->listener = std::thread([raw = core.get()] { raw->Listen(); });
  return std::unique_ptr<TopLevelWindow>(new TopLevelWindow(std::move(core)));
}

TopLevelWindow::TopLevelWindow(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// The order matters. Leaving gLocal stops direct calls, unlinking stops new connections, and the
// pipe byte ends the listener. Only then are workers joined, so none can start after
// JoinWorkers(kAll).
TopLevelWindow::~TopLevelWindow() {
  {
    std::lock_guard lock(gLocalMutex);
    gLocal.erase(core_->path);
  }
  ::unlink(core_->path.c_str());
  char byte = 0;
  ssize_t ignored = ::write(core_->stopWrite.get(), &byte, 1);
  (void)ignored;
  core_->listener.join();
  core_->JoinWorkers(Core::Workers::kAll);
}

void TopLevelWindow::SetVisible(bool visible) {
  core_->visible = visible;
}

const std::string& TopLevelWindow::Endpoint() const {
  return core_->path;
}

IncomingWhileSending* SetIncomingWhileSending(IncomingWhileSending* hook) {
  return std::exchange(tIncoming, hook);
}

std::vector<WindowInfo> ListTopLevelWindows() {
  std::vector<WindowInfo> windows;
  for (const auto& path : SocketPaths()) {
    if (auto local = LocalWindow(path)) {
      windows.push_back({local->title, local->visible.load(), ::getpid(), path});
    } else if (auto info = AskInfo(path)) {
      windows.push_back(std::move(*info));
    }
  }
  return windows;
}

// Which of several equal titles comes first depends on the directory order.
std::optional<WindowInfo> FindTopLevelWindow(std::string_view title) {
  for (auto& window : ListTopLevelWindows())
    if (window.title == title) return std::move(window);
  return std::nullopt;
}

std::optional<int64_t> SendWindowMessage(const std::string& endpoint, const WindowMessage& message,
                                         int timeoutMs) {
  // A local window's handler runs on the calling thread with no time-out applied.
  if (auto local = LocalWindow(endpoint)) return local->handler(message);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  UniqueFd fd = Connect(endpoint, deadline);
  if (!fd.valid()) return std::nullopt;
  Request request{kMagic, kKindMessage, message.msg, 0, message.wparam, message.lparam};
  MessageReply reply{};
  // Only the wait for the reply runs the thread's hook; the request write does not.
  if (!WriteFull(fd.get(), &request, sizeof request, deadline) ||
      !ReadFull(fd.get(), &reply, sizeof reply, deadline, tIncoming) || reply.magic != kMagic ||
      reply.handled != 1) {
    Trace("window station: message 0x%X to %s not handled in time\r\n", message.msg,
          endpoint.c_str());
    return std::nullopt;
  }
  return reply.result;
}

// Windows are visited one after another, so a hung one delays the rest by up to timeoutMs.
int BroadcastWindowMessage(const WindowMessage& message, int timeoutMs) {
  int handled = 0;
  for (const auto& path : SocketPaths())
    if (SendWindowMessage(path, message, timeoutMs)) ++handled;
  return handled;
}

}  // namespace platform
