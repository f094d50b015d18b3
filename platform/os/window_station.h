// window_station.h - top-level windows that other processes can find and send messages to.
//
// Every process that shares the state folder (EnsureStateDir()) shares one window station: each
// top-level window is a Unix-domain socket "<state>/windows/<pid>-<n>.sock" served by a thread of
// the owning process. A sender connects, sends one message and waits for the reply, which
// comes once the window has handled it (a synchronous send). Hidden windows count like visible
// ones. A window whose process died leaves a socket nobody listens on: senders skip it (and
// remove it) at once.
//
// Waits are bounded: a send gives up after kSendTimeoutMs, so a hung window delays a sender by
// at most that much per window; asking a window for its title gives up after kInfoTimeoutMs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kSendTimeoutMs = 5000;
inline constexpr int kInfoTimeoutMs = 1000;

// The window message that asks a window to close (handled by dialogs like their Cancel).
inline constexpr uint32_t kCloseMessage = 0x0010;

struct WindowMessage {
  uint32_t msg = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

struct WindowInfo {
  std::string title;
  bool visible = false;
  int pid = 0;
  std::string endpoint;  // the socket path; what SendWindowMessage takes
};

// A registered top-level window. The handler runs on a thread of the window station, or on the
// sender's own thread when the sender is in the same process; it must be thread-safe and
// returns the message's result.
class TopLevelWindow {
 public:
  using Handler = std::function<int64_t(const WindowMessage&)>;

  // Nothing when the state folder or the socket cannot be made (the reason goes to the trace).
  static std::unique_ptr<TopLevelWindow> Register(std::string title, bool visible, Handler handler);
  ~TopLevelWindow();  // leaves the station; waits for handlers still running
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  void SetVisible(bool visible);
  const std::string& Endpoint() const;

  struct Core;

 private:
  explicit TopLevelWindow(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

// While a thread waits for its send to be answered, messages that other processes send to that
// thread's own windows are handled meanwhile, as the device does; otherwise two windows sending
// to each other at once would each wait out the bound. A dialog installs this for its thread:
// `fd` becomes readable when messages wait, `handle` handles them.
struct IncomingWhileSending {
  int fd = -1;
  std::function<void()> handle;
};

// Installs `hook` for the calling thread (nullptr removes it); returns the one it replaces.
IncomingWhileSending* SetIncomingWhileSending(IncomingWhileSending* hook);

// Every live window of the station, in no particular order.
std::vector<WindowInfo> ListTopLevelWindows();

// The first live window whose title equals `title` exactly.
std::optional<WindowInfo> FindTopLevelWindow(std::string_view title);

// Sends and waits until the window has handled the message. Nothing when the window is gone or
// did not answer within `timeoutMs`.
std::optional<int64_t> SendWindowMessage(const std::string& endpoint, const WindowMessage& message,
                                         int timeoutMs = kSendTimeoutMs);

// Sends to every top-level window in turn, each synchronously, this process's own included.
// Returns how many handled it.
int BroadcastWindowMessage(const WindowMessage& message, int timeoutMs = kSendTimeoutMs);

}  // namespace platform
