// number_text.h - command-line numbers: decimal, or hexadecimal after "0x".
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace platform {

// The whole text as a number no larger than `max`: "123" or "0x7B" (or "0X7b"); nothing for an
// empty text, a sign, a space, anything after the digits, or a value out of range.
[[nodiscard]] std::optional<std::uint64_t> ParseUnsigned(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// The same with an optional leading "-", within [min, max].
[[nodiscard]] std::optional<std::int64_t> ParseSigned(std::string_view text, std::int64_t min,
                                                      std::int64_t max);

}  // namespace platform
