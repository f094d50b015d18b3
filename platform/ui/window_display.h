// window_display.h - the X display for the window back end.
#pragma once

namespace platform {

// Opens the display named by DISPLAY once per process and hands it to the toolkit; false when
// there is none (DISPLAY unset, or no server answers).
bool OpenWindowDisplay();

// The descriptor of the connection to the display (-1 before it is open).
int WindowDisplayFd();

// True when events were read from the connection but not handled yet: poll() would not see them.
bool WindowDisplayHasQueuedEvents();

}  // namespace platform
