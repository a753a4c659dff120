// Whole extraction calls on the built dictionary reach the number and
// alphabetic actions: words of digits, symbols and Latin letters give the
// terms of their rows, and a query keeps only the terms no other covers.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "keywords/mk-data.h"
#include "mk_fixture.h"

namespace {

using S = std::vector<std::string>;

struct Calls : ::testing::Test {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  Calls() {
    MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
    MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
    EXPECT_EQ(MARDO_K_load_data(msg, mkt::data_dir().c_str(), &d), 0) << msg;
    EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
  }
  ~Calls() override {
    MARDO_K_destroy_extractor(msg, x);
    MARDO_K_unload_data(msg, d);
  }
  // The found terms of an indexing or a query call, UTF-8 in and out.
  S terms(const char* text, bool query) {
    mkt::Received got;
    int rc = query ? MARDO_K_extract_keyword_from_query_string(msg, x, mkt::keep_terms<false>, &got, text,
                                                               (int)strlen(text), 2, 2)
                   : MARDO_K_index_document_string(msg, x, mkt::keep_terms<false>, &got, text, (int)strlen(text), 2, 2);
    EXPECT_EQ(rc, 0) << msg;
    S v;
    for (const auto& t : got.terms) v.push_back(t.text);
    return v;
  }
  static bool has(const S& v, const std::string& t) { return std::find(v.begin(), v.end(), t) != v.end(); }
};

TEST_F(Calls, QueriesKeepTheWholeRuns) {
  struct Case {
    const char* text;
    S terms;
  } cases[] = {
      {"3-5층", {"3-5", "층"}},        // the range, not its numbers
      {"MP3파일을", {"MP3", "파일"}},  // the letters and the digit lie inside MP3
      {"AT&T를", {"AT&T"}},
      {"Win7에서", {"Win7"}},
      // The thousands group and the number with the noun overlap; neither
      // covers the other.
      {"100,000원", {"100,000", "000원"}},
  };
  for (const Case& c : cases) EXPECT_EQ(terms(c.text, true), c.terms) << c.text;
}

TEST_F(Calls, IndexingKeepsTheParts) {
  struct Case {
    const char* text;
    S present, absent;
  } cases[] = {
      {"3-5층", {"3", "5", "3-5", "층"}, {"5층"}},  // the pass steps past the range
      {"MP3파일을", {"MP", "3", "MP3", "파일"}, {"3파일"}},  // and past the letters and digit
      {"O'Reilly", {"O'Reilly", "Reilly"}, {}},
      {"50% 3.14", {"50", "50%", "3.14", "14"}, {}},
  };
  for (const Case& c : cases) {
    S got = terms(c.text, false);
    for (const std::string& t : c.present) EXPECT_TRUE(has(got, t)) << c.text << ": " << t;
    for (const std::string& t : c.absent) EXPECT_FALSE(has(got, t)) << c.text << ": " << t;
  }
}

}  // namespace
