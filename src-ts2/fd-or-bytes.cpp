// Byte occurrences of a query word; see fd-or-bytes.h.
#include "src-ts2/fd-or-bytes.h"

#include <string.h>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr unsigned char kFold = 0x20;

inline int ascii_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

inline int same_at(const unsigned char* v, const T_WORD_BYTES* w) {
  for (int32_t i = 0; i < w->length; i++)
    if ((unsigned char)(v[i] | w->fold[i]) != w->lower[i]) return 0;
  return 1;
}

#if defined(__x86_64__)
// The steps of fdor_bytes_next thirty-two places wide, where the
// processor has AVX2: once a capped record's text is read, this search is
// most of what proving a phrase in it computes, and it is bound by the
// compares, not by memory. Steps from *at while a whole step lies at or
// before last: an occurrence found there, or -1 with *at where the
// narrower steps go on.
__attribute__((target("avx2"))) int32_t wide_steps(const unsigned char* s, int32_t* at, int32_t last,
                                                   const T_WORD_BYTES* w) {
  const int32_t n = w->length, second = n > 1 ? 1 : 0;
  const __m256i b0 = _mm256_set1_epi8((char)w->lower[0]), f0 = _mm256_set1_epi8((char)w->fold[0]);
  const __m256i b1 = _mm256_set1_epi8((char)w->lower[second]), f1 = _mm256_set1_epi8((char)w->fold[second]);
  const __m256i b2 = _mm256_set1_epi8((char)w->lower[n - 1]), f2 = _mm256_set1_epi8((char)w->fold[n - 1]);
  int32_t k = *at;
  for (; k + 31 <= last; k += 32) {
    const __m256i x0 = _mm256_loadu_si256((const __m256i*)(s + k));
    const __m256i x1 = _mm256_loadu_si256((const __m256i*)(s + k + second));
    const __m256i x2 = _mm256_loadu_si256((const __m256i*)(s + k + n - 1));
    const __m256i hit = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x0, f0), b0),
                                                          _mm256_cmpeq_epi8(_mm256_or_si256(x1, f1), b1)),
                                         _mm256_cmpeq_epi8(_mm256_or_si256(x2, f2), b2));
    for (unsigned mask = (unsigned)_mm256_movemask_epi8(hit); mask != 0; mask &= mask - 1) {
      const int32_t p = k + __builtin_ctz(mask);
      if (same_at(s + p, w)) return p;
    }
  }
  *at = k;
  return -1;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

int fdor_bytes_prepare(T_WORD_BYTES* w, const char* bytes, int32_t length) {
  w->length = 0;
  if (bytes == nullptr || length <= 0 || length > FDOR_WORD_BYTES_MAX) return -1;
  for (int32_t i = 0; i < length; i++) {
    const unsigned char b = (unsigned char)bytes[i];
    w->fold[i] = ascii_letter(b) ? kFold : 0;
    w->lower[i] = (unsigned char)(b | w->fold[i]);
  }
  w->length = length;
  return 0;
}

int32_t fdor_bytes_next(const char* value, int32_t from, int32_t to, const T_WORD_BYTES* w) {
  const int32_t n = w->length;
  if (n <= 0 || from < 0 || to - from < n) return -1;
  const unsigned char* s = (const unsigned char*)value;
  const int32_t last = to - n;  // the last place an occurrence may start
  int32_t at = from;
#if defined(__x86_64__)
  if (has_avx2()) {
    const int32_t k = wide_steps(s, &at, last, w);
    if (k >= 0) return k;
  }
#endif
#ifdef __SSE2__
  // Sixteen places at a time: those whose first, second and last bytes
  // match are compared whole (the second byte tells apart the syllables
  // that share a UTF-8 lead byte). Every load stays inside [from, to).
  const int32_t second = n > 1 ? 1 : 0;
  const __m128i b0 = _mm_set1_epi8((char)w->lower[0]), f0 = _mm_set1_epi8((char)w->fold[0]);
  const __m128i b1 = _mm_set1_epi8((char)w->lower[second]), f1 = _mm_set1_epi8((char)w->fold[second]);
  const __m128i b2 = _mm_set1_epi8((char)w->lower[n - 1]), f2 = _mm_set1_epi8((char)w->fold[n - 1]);
  for (; at + 15 <= last; at += 16) {
    const __m128i x0 = _mm_loadu_si128((const __m128i*)(s + at));
    const __m128i x1 = _mm_loadu_si128((const __m128i*)(s + at + second));
    const __m128i x2 = _mm_loadu_si128((const __m128i*)(s + at + n - 1));
    const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x0, f0), b0),
                                                    _mm_cmpeq_epi8(_mm_or_si128(x1, f1), b1)),
                                      _mm_cmpeq_epi8(_mm_or_si128(x2, f2), b2));
    for (unsigned mask = (unsigned)_mm_movemask_epi8(hit); mask != 0; mask &= mask - 1) {
      const int32_t k = at + __builtin_ctz(mask);
      if (same_at(s + k, w)) return k;
    }
  }
#endif
  for (; at <= last; at++)
    if ((unsigned char)(s[at] | w->fold[0]) == w->lower[0] && same_at(s + at, w)) return at;
  return -1;
}

int fdor_bytes_within(const int32_t* at, int32_t count, int32_t length, int32_t from, int32_t to) {
  const int32_t* p = std::lower_bound(at, at + count, from);
  return p != at + count && *p + length <= to;
}
