// ui_backend.cpp - picks the back end named by KIT_UI once per process.
#include "platform/ui/ui_backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {

UiBackend& ActiveUiBackend() {
  static UiBackend* backend = [] {
    const char* env = std::getenv("KIT_UI");
    std::string_view name = env ? env : "";
    if (name.empty()) name = ::isatty(STDIN_FILENO) ? "tty" : "headless";
    if (name != "tty" && name != "headless")
      std::fprintf(stderr, "KIT_UI: unknown back end '%.*s', using headless\n",
                   static_cast<int>(name.size()), name.data());
    // Never destroyed: a worker thread may still show a box while the process exits.
    return (name == "tty" ? MakeTtyBackend() : MakeHeadlessBackend()).release();
  }();
  return *backend;
}

}  // namespace platform
