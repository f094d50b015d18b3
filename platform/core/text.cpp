// text.cpp - lenient UTF-8 / UTF-16 conversion.
#include "platform/core/text.h"

namespace platform {

// Reads one sequence at a time. Reserving the input length is enough, because no sequence yields
// more UTF-16 units than it has bytes (4 bytes give 2 units), and each replacement stands for at
// least one byte.
std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // The lead byte sets the number of continuation bytes. C0 and C1 (overlong ASCII only), stray
    // continuation bytes 80–BF and F5 or higher each become one U+FFFD.
    int extra = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (extra < 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead: 5 bits for one extra byte, 4 for two, 3 for
    // three.
    char32_t cp = c & (0x3F >> extra);
    size_t j = 1;
    // Stops at the first byte that is not a continuation, or at the end of the input, so j counts
    // the lead plus the continuation bytes consumed.
    for (; j <= static_cast<size_t>(extra) && i + j < n; ++j) {
      unsigned char cc = static_cast<unsigned char>(in[i + j]);
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    bool complete = j == static_cast<size_t>(extra) + 1;
    // Two-byte overlongs are already excluded by the C2 lower bound, so only the 3- and 4-byte
    // forms are checked here.
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (!complete || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // one U+FFFD for the lead byte and the continuation bytes it swallowed
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  // The plain ASCII start of a text (nearly always all of a path) in one pass, without the
  // per-character appends.
  size_t ascii = 0;
  while (ascii < in.size() && in[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(in[i]);
  if (ascii == in.size()) return out;
  // Only a reservation; the appends below grow the string further when needed.
  out.reserve(in.size() + in.size() / 2);
  for (size_t i = ascii; i < in.size(); ++i) {
    char32_t cp = in[i];
    // A high surrogate directly followed by a low one combines into one code point and uses up
    // both units; any other surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes cover everything up to U+FFFF, including the U+FFFD written for unpaired
      // surrogates.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform
