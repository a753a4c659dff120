// Korean paragraphs for the source tables: the lines of the first pages of
// the GNOME user help in Korean (bench/korean_corpus.h) that hold Hangul,
// taken in path order and repeated when there are fewer than asked.
#ifndef TESTS_GATEWAY_MYSQL_KOREAN_ROWS_H
#define TESTS_GATEWAY_MYSQL_KOREAN_ROWS_H

#include <sstream>
#include <string>
#include <vector>

#include "bench/korean_corpus.h"

namespace gwmy {

inline bool has_hangul(const std::string& s) {
  // Hangul syllables start with the UTF-8 lead bytes EA to ED.
  for (unsigned char c : s)
    if (c >= 0xEA && c <= 0xED) return true;
  return false;
}

inline std::vector<std::string> korean_paragraphs(size_t n) {
  constexpr size_t kPages = 40, kShortest = 24;
  auto pages = korean_corpus::files_ending(korean_corpus::folder("GNOME_HELP_KO_DIR", "/usr/share/help/ko"), ".page");
  if (pages.size() > kPages) pages.resize(kPages);
  std::vector<std::string> texts, out;
  korean_corpus::append_texts(pages, &texts);
  for (const std::string& t : texts) {
    std::istringstream lines(t);
    std::string line;
    while (std::getline(lines, line))
      if (line.size() >= kShortest && has_hangul(line)) out.push_back(line);
  }
  if (out.empty()) return out;
  for (size_t i = 0; out.size() < n; i++) out.push_back(out[i]);
  out.resize(n);
  return out;
}

}  // namespace gwmy

#endif
