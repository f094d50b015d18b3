// window_display.cpp - one connection to the X server, shared with FLTK.
#include "platform/ui/window_display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

Display* gDisplay = nullptr;

}  // namespace

bool OpenWindowDisplay() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return;
    // Opened here rather than by FLTK, which ends the process when there is no display.
    gDisplay = XOpenDisplay(name);
    if (gDisplay != nullptr) fl_open_display(gDisplay);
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
