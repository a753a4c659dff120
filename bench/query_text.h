// What the query benchmarks share about a query's words: which words may be
// drawn (Latin letters only or Hangul syllables only, so that no word mixes
// scripts the two sides cut differently), how they are joined and escaped
// into our where text, the clock a latency is read from, and the percentile
// of a run's latencies. No state; every function takes all it reads.
#ifndef BENCH_QUERY_TEXT_H
#define BENCH_QUERY_TEXT_H

#include <stddef.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace query_text {

using Clock = std::chrono::steady_clock;
inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Latin letters only, or Hangul syllables only (UTF-8); never empty.
inline bool hangul_or_latin(const std::string& w) {
  bool latin = true, hangul = true;
  for (size_t i = 0; i < w.size();) {
    const unsigned char c = (unsigned char)w[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      hangul = false;
      i++;
      continue;
    }
    latin = false;
    if (c < 0xE0 || c > 0xEF || i + 2 >= w.size()) return false;
    const unsigned code =
        ((c & 0x0Fu) << 12) | (((unsigned char)w[i + 1] & 0x3Fu) << 6) | ((unsigned char)w[i + 2] & 0x3Fu);
    if (code < 0xAC00 || code > 0xD7A3) return false;
    i += 3;
  }
  return !w.empty() && (latin || hangul);
}

inline std::string joined(const std::vector<std::string>& w, const char* between) {
  std::string s;
  for (size_t i = 0; i < w.size(); i++) {
    if (i) s += between;
    s += w[i];
  }
  return s;
}

// The words blank-separated as they stand inside the quotes of a where
// text: a quote or backslash inside a word is escaped.
inline std::string where_words(const std::vector<std::string>& w) {
  std::string words;
  for (char c : joined(w, " ")) {
    if (c == '\'' || c == '\\') words += '\\';
    words += c;
  }
  return words;
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = (size_t)(p * (double)(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace query_text

#endif
