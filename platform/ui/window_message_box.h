// window_message_box.h - a message box as a modal FLTK window in the device's frame: icon,
// text, OK or Yes/No. Enter answers OK or Yes; Escape answers an OK box (a Yes/No box has no
// Cancel and ignores it).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/ui_types.h"

namespace platform {

class FramedWindow;

class MessageBoxWindow {
 public:
  // Call with the toolkit's lock held, as every member. Shown at once, centred on the screen.
  MessageBoxWindow(std::string_view caption, std::string_view text, MessageBoxButtons buttons,
                   MessageBoxIcon icon);
  ~MessageBoxWindow();
  MessageBoxWindow(const MessageBoxWindow&) = delete;
  MessageBoxWindow& operator=(const MessageBoxWindow&) = delete;

  std::optional<MessageBoxAnswer> Answer() const { return answer_; }

 private:
  std::unique_ptr<FramedWindow> window_;
  std::optional<MessageBoxAnswer> answer_;
};

}  // namespace platform
