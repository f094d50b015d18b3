// number_text.cpp - from_chars on the digits, after the optional sign and "0x".
#include "platform/core/number_text.h"

#include <charconv>

namespace platform {

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // from_chars takes no sign for unsigned types, but a second "0x" or a "-" after one must fail
  // too.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ParseSigned(std::string_view text, std::int64_t min, std::int64_t max) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  auto magnitude = ParseUnsigned(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMinMagnitude = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (negative) {
    if (*magnitude > kMinMagnitude) return std::nullopt;
    // Unsigned negation, then the two's-complement value: no signed overflow for INT64_MIN.
    auto value = static_cast<std::int64_t>(~*magnitude + 1);
    if (value < min || value > max) return std::nullopt;
    return value;
  }
  if (*magnitude >= kMinMagnitude) return std::nullopt;
  auto value = static_cast<std::int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace platform
