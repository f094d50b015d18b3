// window_display.cpp - one connection to the X server, shared with FLTK.
#include "platform/ui/window_display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/core/trace.h"

namespace platform {
namespace {

Display* gDisplay = nullptr;
std::atomic<int> gXErrors{0};

// A window can go at any moment: a peer that exits while it is sent 0x0010, a box closed while
// it is drawn. The request fails, the caller carries on; nothing here may end the process (the
// library's own handler exits, the toolkit's writes on the user's terminal).
int OnXError(Display*, XErrorEvent* error) {
  gXErrors.fetch_add(1, std::memory_order_relaxed);
  if (error->error_code != BadWindow && error->error_code != BadDrawable)
    Trace("window: X error %d on request %d ignored\r\n", error->error_code, error->request_code);
  return 0;
}

}  // namespace

void InstallXErrorHandler() {
  XSetErrorHandler(OnXError);
}

int XErrorsIgnored() {
  return gXErrors.load(std::memory_order_relaxed);
}

bool OpenWindowDisplay() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return;
    // Opened here rather than by FLTK, which ends the process when there is no display.
    gDisplay = XOpenDisplay(name);
    if (gDisplay == nullptr) return;
    fl_open_display(gDisplay);
    // After the toolkit's, which it replaces for the whole process (every connection).
    InstallXErrorHandler();
  });
  return gDisplay != nullptr;
}

int WindowDisplayFd() {
  return gDisplay ? ConnectionNumber(gDisplay) : -1;
}

bool WindowDisplayHasQueuedEvents() {
  return gDisplay != nullptr && XQLength(gDisplay) > 0;
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig (under FLTK's fonts) keeps its caches until the process ends; they are not ours
// to free, so the leak check at exit leaves them out.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
