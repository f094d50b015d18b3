// wait_for_input.h - blocking for the user's input while a dialog on this thread stays alive.
#pragma once

#include <chrono>

namespace platform {

// Waits until `fd` (-1: none) is readable or `deadline` passes; on a dialog's thread the dialog
// keeps handling its messages and timers meanwhile. True when `fd` became readable.
bool WaitForInput(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace platform
