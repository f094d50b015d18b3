// char_search.h - finding the next character of a small set in UTF-16 text, eight at a time.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace installer {

// The first character in [p, end) that is one of Cs, or end.
template <char16_t... Cs>
inline const char16_t* FindFirstOf(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  while (end - p >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<int16_t>(Cs))))),
     ...);
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    p += 8;
  }
#endif
  while (p < end && !((*p == Cs) || ...)) ++p;
  return p;
}

// The first character in [p, end) that is none of Cs, or end.
template <char16_t... Cs>
inline const char16_t* FindFirstNotOf(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  while (end - p >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<int16_t>(Cs))))),
     ...);
    const int mask = ~_mm_movemask_epi8(hits) & 0xFFFF;
    if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    p += 8;
  }
#endif
  while (p < end && ((*p == Cs) || ...)) ++p;
  return p;
}

// The first ">" in [p, end) outside a quoted value ('...' or "..."), or end. Scans sixteen
// characters at a time and steps only over the quotes and ">" among them.
inline const char16_t* FindTagEnd(const char16_t* p, const char16_t* end) {
  char16_t quote = 0;
#if defined(__SSE2__)
  const __m128i close = _mm_set1_epi16('>');
  const __m128i dq = _mm_set1_epi16('"');
  const __m128i sq = _mm_set1_epi16('\'');
  while (end - p >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i ha = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, close), _mm_cmpeq_epi16(a, dq)),
                                    _mm_cmpeq_epi16(a, sq));
    const __m128i hb = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(b, close), _mm_cmpeq_epi16(b, dq)),
                                    _mm_cmpeq_epi16(b, sq));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ha, hb)));
    while (mask != 0) {
      const char16_t* at = p + __builtin_ctz(mask);
      mask &= mask - 1;
      if (quote != 0) {
        if (*at == quote) quote = 0;
      } else if (*at == '>') {
        return at;
      } else {
        quote = *at;
      }
    }
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const char16_t c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return p;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  return end;
}

}  // namespace installer
