// ui_backend.cpp - picks the back end named by KIT_UI once per process.
#include "platform/ui/ui_backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/ui/window_display.h"

namespace platform {
namespace {

std::unique_ptr<UiBackend> MakeNamedBackend() {
  const char* env = std::getenv("KIT_UI");
  std::string_view name = env ? env : "";
  if (name.empty()) {
    if (OpenWindowDisplay()) return MakeWindowBackend();
    name = ::isatty(STDIN_FILENO) ? "tty" : "headless";
  }
  if (name == "window") {
    if (OpenWindowDisplay()) return MakeWindowBackend();
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "KIT_UI=window: cannot open the X display '%s'%s\n",
                 display ? display : "", display && *display ? "" : " (DISPLAY is not set)");
    std::exit(kExitNoDisplay);
  }
  if (name == "tty") return MakeTtyBackend();
  if (name != "headless")
    std::fprintf(stderr, "KIT_UI: unknown back end '%.*s', using headless\n",
                 static_cast<int>(name.size()), name.data());
  return MakeHeadlessBackend();
}

}  // namespace

UiBackend& ActiveUiBackend() {
  // Never destroyed: a worker thread may still show a box while the process exits.
  static UiBackend* backend = MakeNamedBackend().release();
  return *backend;
}

}  // namespace platform
