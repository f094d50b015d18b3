// window_look.h - the colours, font and frame of the window back end, so that a dialog on the
// desktop looks like the device's: grey face, a dark blue caption with an OK button, a 3 px
// frame. Tests read the colours to find controls in screenshots.
#pragma once

#include <cstdint>

#include "platform/ui/resource_file.h"

namespace platform::window_look {

// 0xRRGGBB
inline constexpr uint32_t kFace = 0xD4D0C8;         // dialog and button face
inline constexpr uint32_t kCaption = 0x0A246A;      // caption bar
inline constexpr uint32_t kCaptionText = 0xFFFFFF;  // caption text and OK button label
inline constexpr uint32_t kFrame = 0x808080;        // window frame, control borders
inline constexpr uint32_t kText = 0x000000;
inline constexpr uint32_t kEditBack = 0xFFFFFF;
inline constexpr uint32_t kBarBack = 0xFFFFFF;  // progress bar, the part not yet done
inline constexpr uint32_t kBarFill = 0x3169C6;  // progress bar, the part done

// The caption's OK button, in window coordinates from the window's right edge.
inline constexpr int kOkButtonWidth = 32;
inline constexpr int kOkButtonRightGap = 4;

// The client area's offset inside the window.
inline constexpr int kClientX = kFrameBorderPx;
inline constexpr int kClientY = kFrameBorderPx + kCaptionHeightPx;

// The font of every text: it has the Latin and the Chinese letters of the resources.
inline constexpr const char* kFontName = "WenQuanYi Zen Hei";
inline constexpr int kFontSize = 12;

}  // namespace platform::window_look
