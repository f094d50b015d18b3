// utf8_decoder.cpp - UTF-8 to UTF-16 with an eight-bytes-at-a-time path for ASCII.
#include "installer/xml/utf8_decoder.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace installer {

void DecodeUtf8(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());  // never more UTF-16 units than bytes
  AppendUtf8(in, true, out);
}

size_t AppendUtf8(std::string_view in, bool final, std::u16string& out) {
  // Decoded through a small buffer and appended, so the text is written once, not cleared first.
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  char16_t buffer[4096];
  char16_t* const flushAt = buffer + std::size(buffer) - 48;  // one step writes at most 32
  char16_t* dst = buffer;
  size_t i = 0;
  while (i < n) {
    if (dst >= flushAt) {
      out.append(buffer, static_cast<size_t>(dst - buffer));
      dst = buffer;
    }
#if defined(__SSE2__)
    // Runs of ASCII, 32 bytes a step, as far as the buffer takes them.
    const __m128i zero = _mm_setzero_si128();
    while (i + 32 <= n && dst < flushAt) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
      if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(a, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(a, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpacklo_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm_unpackhi_epi8(b, zero));
      dst += 32;
      i += 32;
    }
    if (dst >= flushAt || i >= n) continue;
    if (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const int high = _mm_movemask_epi8(v);
      if (high == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(v, zero));
        dst += 16;
        i += 16;
        continue;
      }
      // the ASCII bytes before the first other one
      const int ascii = __builtin_ctz(static_cast<unsigned>(high));
      for (int k = 0; k < ascii; ++k) *dst++ = bytes[i + k];
      i += static_cast<size_t>(ascii);
    }
#endif
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        for (int k = 0; k < 8; ++k) dst[k] = bytes[i + k];
        dst += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      *dst++ = c;
      ++i;
      continue;
    }
    const int extra = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (extra < 0) {
      *dst++ = 0xFFFD;
      ++i;
      continue;
    }
    char32_t cp = c & (0x3F >> extra);
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra) && i + j < n; ++j) {
      const unsigned char cc = bytes[i + j];
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const bool complete = j == static_cast<size_t>(extra) + 1;
    if (!complete && !final && i + j == n) break;  // the rest of it comes with the next part
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (!complete || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *dst++ = 0xFFFD;  // one for the lead byte and the continuation bytes it took
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *dst++ = static_cast<char16_t>(cp);
    }
    i += j;
  }
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return i;
}

}  // namespace installer
