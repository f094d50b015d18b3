// message_box.h - the modal message box of the dialog framework.
//
// Goes through the active UI back end (KIT_UI): answered from KIT_UI_SCRIPT when headless,
// asked on the terminal with the tty back end; every box is recorded in KIT_UI_LOG.
#pragma once

#include <string_view>

#include "platform/ui/ui_types.h"

namespace platform {

// Blocks the calling thread until the box is answered. Text and caption are UTF-8.
MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxButtons buttons = MessageBoxButtons::kOk,
                                MessageBoxIcon icon = MessageBoxIcon::kNone);

}  // namespace platform
