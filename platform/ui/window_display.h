// window_display.h - the X display for the window back end.
#pragma once

namespace platform {

// Opens the display named by DISPLAY once per process and hands it to the toolkit; false when
// there is none (DISPLAY unset, or no server answers).
bool OpenWindowDisplay();

// Makes a failed X request (most often about a window that is already gone) a trace line at
// most, never the end of the process; one handler for the whole process and every connection.
// Opening the display installs it, after the toolkit's; a process that talks to X on its own (a
// test's driver) calls it before its first request. Every call installs the same handler.
void InstallXErrorHandler();

// How many failed X requests the handler has let pass.
int XErrorsIgnored();

// The descriptor of the connection to the display (-1 before it is open).
int WindowDisplayFd();

// True when events were read from the connection but not handled yet: poll() would not see them.
bool WindowDisplayHasQueuedEvents();

}  // namespace platform
