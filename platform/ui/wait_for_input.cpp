// wait_for_input.cpp - waiting for the user, with or without a dialog on this thread.
#include "platform/ui/wait_for_input.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

#include "platform/ui/dialog.h"

namespace platform {

bool WaitForInput(int fd, std::chrono::steady_clock::time_point deadline) {
  if (Dialog* dialog = Dialog::ActiveOnThisThread()) return dialog->PumpUntil(deadline, fd);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    int timeoutMs = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      if (now >= deadline) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      timeoutMs = static_cast<int>(std::min<int64_t>(left + 1, 1 << 30));
    }
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeoutMs);
    if (n > 0 && fd >= 0) return true;
  }
}

}  // namespace platform
