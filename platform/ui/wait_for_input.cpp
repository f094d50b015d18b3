// wait_for_input.cpp - waiting for the user, with or without a dialog on this thread.
#include "platform/ui/wait_for_input.h"

#include <poll.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>

#include "platform/core/deadline.h"
#include "platform/ui/dialog.h"

namespace platform {

bool WaitForInput(int fd, std::chrono::steady_clock::time_point deadline) {
  if (Dialog* dialog = Dialog::ActiveOnThisThread()) return dialog->PumpUntil(deadline, fd);
  for (;;) {
    int timeoutMs = PollTimeoutUntil(deadline);
    if (timeoutMs == 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeoutMs);
    if (n > 0 && fd >= 0) return true;
    if (n < 0 && errno != EINTR) return false;  // a broken descriptor: no input will come
  }
}

}  // namespace platform
