// An extractor of a test, with its caches on or off (off: every word
// analysed and every analysis's term rules run anew, the plain path a
// cached one must agree with), and the records of its calls over pages as
// lines to compare; the first pages of the Korean GIMP manual as such
// pages.
#ifndef TESTS_KEYWORDS_MK_EXTRACTOR_H
#define TESTS_KEYWORDS_MK_EXTRACTOR_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/mk-data.h"
#include "mk_fixture.h"
#include "mk_helppages.h"

namespace mkt {

// The first `pages` pages of the manual as code page 949: real text, which
// repeats its words within a page and from page to page.
inline std::vector<std::string> help_pages_ksc(size_t pages) {
  std::vector<std::string> names = help_page_names(), out;
  for (size_t i = 0; i < names.size() && out.size() < pages; i++)
    out.push_back(convert(help_page_text(names[i]), "UTF-8", "CP949", true));
  return out;
}

using Call = int (*)(char*, mardok_extractor*, mardok_term_callback, void*, const char*, int, int, int);

struct Extractor {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  Extractor(const std::string& dir, bool cached) {
    EXPECT_EQ(MARDO_K_load_data(msg, dir.c_str(), &d), 0) << msg;
    if (d) {
      EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
    }
    if (x && !cached) x->rec.analyzer.flags |= MARDOK_ANALYZER_UNCACHED;
  }
  ~Extractor() {
    if (x) MARDO_K_destroy_extractor(msg, x);
    if (d) MARDO_K_unload_data(msg, d);
  }
  // Every record of every page (code page 949 text, given in charset cs),
  // text, count, positions and offsets, in the order handed over, one line
  // each.
  std::vector<std::string> terms(Call call, const std::vector<std::string>& pages, int cs) {
    std::vector<std::string> out;
    for (const std::string& page : pages) {
      std::string text = cs == MARDOK_CHARSET_UTF8 ? utf8(page) : page;
      Received got;
      bool found = call == MARDO_K_extract_keyword_for_highlighting;
      int rc = call(msg, x, found ? keep_terms<false> : keep_terms<true>, &got, text.data(), (int)text.size(), cs,
                    cs);
      EXPECT_EQ(rc, 0) << msg;
      for (const Term& t : got.terms) {
        std::string line = t.text + " " + std::to_string(t.count) + ":";
        for (size_t i = 0; i < t.positions.size(); i++)
          line += " " + std::to_string(t.positions[i]) + "@" + std::to_string(t.offsets[i]);
        out.push_back(line);
      }
      out.push_back("--");
    }
    return out;
  }
  const mardok_word_cache& cache() const { return x->rec.analyzer.cache; }
  const mardok_rule_cache& rules() const { return x->rec.rules; }
};

}  // namespace mkt

#endif
