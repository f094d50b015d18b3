// message_text.h - building the reader's result messages in UTF-16 without printf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace installer {

// Each byte is widened to one UTF-16 unit through unsigned char, so bytes 0x80 to 0xFF become
// U+0080 to U+00FF instead of sign-extended values.
inline void AppendText(std::u16string& out, std::string_view ascii) {
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

inline void AppendText(std::u16string& out, std::u16string_view text) {
  out.append(text);
}

inline void AppendNumber(std::u16string& out, int64_t value) {
  char digits[24];
  int n = 0;
  // The negation is done in unsigned arithmetic so the most negative int64_t still gets its
  // magnitude, 9223372036854775808, which fits uint64_t but not int64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // A do-while writes "0" for zero. Digits come out lowest first and are pushed back in reverse,
  // so 305 is stored as '5','0','3'.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.push_back('-');
  while (n > 0) out.push_back(static_cast<char16_t>(digits[--n]));
}

// Concatenates text pieces (ASCII or UTF-16) and numbers into one message.
template <typename... Parts>
std::u16string Message(const Parts&... parts) {
  std::u16string out;
  auto append = [&out](const auto& part) {
    using T = std::decay_t<decltype(part)>;
    if constexpr (std::is_integral_v<T>) {
      AppendNumber(out, part);
    } else {
      AppendText(out, part);
    }
  };
  (append(parts), ...);
  return out;
}

}  // namespace installer
