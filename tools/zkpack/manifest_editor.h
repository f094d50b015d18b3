// manifest_editor.h - setting attribute values inside a start tag of the manifest text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zkpack {

// Sets `name`="`value`" in the start tag whose "<" is at `tagStart`: the value is replaced where
// the attribute is written (keeping its quote), else the attribute is added before the tag's
// end. Text before `tagStart` does not move, so several tags are edited from the last to the
// first. False when no start tag begins there.
bool SetTagAttribute(std::u16string& text, size_t tagStart, std::u16string_view name,
                     std::u16string_view value);

}  // namespace zkpack
