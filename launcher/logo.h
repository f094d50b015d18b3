// logo.h - the kit's logo: a BMP converted to raw pixels and handed to the device kernel.
#pragma once

#include <string_view>

namespace launcher {

// Result codes of BmpToRaw and ResetLogo; 0 is success.
inline constexpr int kLogoOk = 0;
inline constexpr int kLogoCannotOpenBmp = 1;
inline constexpr int kLogoNotBmp = 2;
inline constexpr int kLogoSizeError = 3;  // larger than the screen; also a wrong logo kind
inline constexpr int kLogoRawFileError = 5;
inline constexpr int kLogoCannotCreateRaw = 9;  // also: a raw row could not be written
inline constexpr int kLogoNotSupported = 11;
inline constexpr int kLogoNoMemory = 12;

inline constexpr int kLogoKind = 5;
inline constexpr char kTempRawPath[] = "\\Data\\QV_Temp.raw";

// Converts a BMP of 1, 4, 8, 16, 24 or 32 bits per pixel into a raw file: rows from the top,
// each width × outputDepth / 8 bytes, RGB565 (outputDepth 16) or 0x00RRGGBB (32), low byte
// first. Nothing larger than the screen. A width or height of zero or less gives an empty file
// and 0. Bytes a truncated BMP lacks convert as zero.
[[nodiscard]] int BmpToRaw(std::string_view bmpPath, std::string_view rawPath, int outputDepth);

// Converts `bmpPath` into the temporary raw file, hands the image to the kernel and deletes the
// file. Only kind 5 is accepted. An empty image is never handed over (result 5).
[[nodiscard]] int ResetLogo(std::string_view bmpPath, int kind);

// The result code in words, for people ("image larger than the screen").
const char* DescribeLogoResult(int code);

}  // namespace launcher
