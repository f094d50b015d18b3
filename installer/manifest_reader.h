// manifest_reader.h - opening the package, loading its manifest, and the attribute conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/install_state.h"

namespace installer {

// Opens state.packagePath, checks the stored manifest length, loads the manifest into
// state.document (cursor at the start) and reads TOTAL into state.totalEntries. Shows the
// failure's message and returns false when the package cannot be opened, its header is cut
// short, the length is above 1000000, or the manifest is not well formed.
bool ReadManifest(InstallState& state);

// Decimal text to a signed 32-bit number in the manner of strtol: leading white space, a sign,
// digits up to the first other character; no digits give 0. Each UTF-16 unit counts by its low
// 8 bits, and only the first 19 characters are read. Values beyond 32 bits saturate.
int32_t ParseDecimalAttribute(std::u16string_view text);

// Up to 8 hexadecimal digits, right-aligned in four bytes ("1A2b" gives 0x1A2B); empty text or
// text longer than 8 characters gives 0. A character that is no digit counts by its own code.
uint32_t ParseHexAttribute(std::u16string_view text);

// Replaces every "d:\ROOT\" (this case exactly) by "\".
std::u16string MapTargetPath(std::u16string_view text);

}  // namespace installer
