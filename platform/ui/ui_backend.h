// ui_backend.h - what a UI back end (KIT_UI) does for the dialog framework. Internal to the
// platform layer: programs use dialog.h, message_box.h and file_dialog.h.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform {

class Dialog;

class UiBackend {
 public:
  virtual ~UiBackend() = default;

  // Asks on the calling thread and blocks it (pumping its dialog, if any) until answered.
  virtual MessageBoxAnswer AskMessageBox(std::string_view caption, std::string_view text,
                                         MessageBoxButtons buttons, MessageBoxIcon icon) = 0;
  virtual std::optional<std::string> AskFileToOpen(const FileOpenRequest& request,
                                                   const std::vector<FileFilter>& filters) = 0;

  // The idle loop of a shown dialog: a descriptor to watch for user input (-1: none), what to do
  // when it is readable, and a chance to act when nothing else is due (returns true if it did).
  // A hidden dialog is asked none of these: it takes no input.
  virtual int InputFd() { return -1; }
  virtual void OnInput(Dialog&) {}
  virtual bool OnIdle(Dialog&, std::chrono::steady_clock::time_point& pauseUntil) = 0;

  // The dialog's look changed (text, progress, move, show/hide), or it ended.
  virtual void Draw(const Dialog&) {}
  virtual void Ended(const Dialog&) {}
};

// Chosen once per process by KIT_UI: "window", "tty" or "headless"; by default window when an
// X display opens, else tty when stdin is a terminal, else headless. KIT_UI=window without a
// display ends the process with kExitNoDisplay.
UiBackend& ActiveUiBackend();

inline constexpr int kExitNoDisplay = 69;
// Headless: the script's next item fits nothing that the program waits for, and nothing else
// (a timer, a pause) is due, so the program would wait for ever.
inline constexpr int kExitScriptStuck = 65;

std::unique_ptr<UiBackend> MakeHeadlessBackend();
std::unique_ptr<UiBackend> MakeTtyBackend();
std::unique_ptr<UiBackend> MakeWindowBackend();  // the display must be open (OpenWindowDisplay)

}  // namespace platform
