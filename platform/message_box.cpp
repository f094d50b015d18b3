// message_box.cpp - placeholder until the dialog layer's back ends exist: prints the box on
// stderr and gives the default answer (OK, or No for a question).
#include "platform/message_box.h"

#include <cstdio>

namespace platform {

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxButtons buttons, MessageBoxIcon) {
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
}

}  // namespace platform
