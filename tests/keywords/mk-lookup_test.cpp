#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/mk-codes.h"
#include "keywords/mk-lookup.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"
#include "mk_lattice.h"

namespace {

std::vector<uint32_t> word(const char* utf8) {
  std::string k = mkt::ksc(utf8);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < k.size();) {
    if ((uint8_t)k[i] >= 0x80) {
      out.push_back((uint8_t)k[i] * 256 + (uint8_t)k[i + 1]);
      i += 2;
    } else {
      out.push_back((uint8_t)k[i++]);
    }
  }
  out.push_back(0);
  return out;
}

// "text/TAG+text/TAG" of a candidate, in UTF-8.
using mkt::reading;

struct Dic {
  mardok_system_dic d;
  char msg[1024];
  C_MBL mbl;
  mardok_lookup_result r;
  mardok_lookup_cursor fw{}, bw{};
  explicit Dic(const std::string& dir) {
    EXPECT_EQ(mardok_load_dictionaries(&d, msg, dir.c_str()), 0) << msg;
    EXPECT_EQ(sy_mbl_init(&mbl, 64, 0x10000, nullptr), 0);
    mardok_lookup_result_init(&r, &mbl);
  }
  ~Dic() {
    sy_mbl_finalize(&mbl);
    mardok_free_dictionaries(&d);
  }
  // Each match as "length:reading|reading" (no analyses: "length:").
  std::vector<std::string> matches() {
    std::vector<std::string> out;
    for (int i = 0; i < r.entries.count; i++) {
      const mardok_lookup_entry* m = mardok_array_at<mardok_lookup_entry>(&r.entries, i);
      std::string s = std::to_string(m->length) + ":";
      for (int j = 0; j < m->candidates.count; j++)
        s += (j ? "|" : "") + reading(mardok_array_at<mardok_candidate>(&m->candidates, j));
      out.push_back(s);
    }
    return out;
  }
  std::vector<std::string> forward(const char* utf8, int s = 0, int m = 0) {
    auto w = word(utf8);
    int n = (int)w.size() - 1;
    mardok_lookup_cursor_clear(&fw);
    EXPECT_EQ(mardok_lookup_forward(&d, &fw, &r, w.data(), n, s, n - 1, m), 0);
    return matches();
  }
  std::vector<std::string> backward(const char* utf8) {
    auto w = word(utf8);
    int n = (int)w.size() - 1;
    mardok_lookup_cursor_clear(&bw);
    EXPECT_EQ(mardok_lookup_backward(&d, &bw, &r, w.data(), n, 0, n - 1), 0);
    return matches();
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST(MkLookup, ForwardMatchesShortestFirstDecodedLongestFirst) {
  Dic t(mkt::fixture_dir("small"));
  // 학, 학교, 학교생활: the whole word decodes and stops the decoding.
  EXPECT_EQ(t.forward("학교생활"), (V{"1:", "2:", "4:학교생활/NN|학교/NN+생활/NN"}));
  // A word that is not all covered: every match decodes (none reaches 5).
  EXPECT_EQ(t.forward("학교에"), (V{"1:학/NN", "2:학교/NN"}));
  // A character alone as a word with no continuation (a negative root word).
  EXPECT_EQ(t.forward("꽃이"), (V{"1:꽃/NN"}));
  // No word starts with this character.
  EXPECT_EQ(t.forward("집"), V{});
  EXPECT_EQ(t.r.status, MARDOK_LOOKUP_PART);
  // A match of 5 or more characters with analyses stops the decoding.
  EXPECT_EQ(t.forward("가나다라마바사"), (V{"2:", "6:가나다라마바/NN"}));
  // A minimum length drops the shorter system matches.
  EXPECT_EQ(t.forward("학교생활", 0, 2), (V{"2:", "4:학교생활/NN|학교/NN+생활/NN"}));
  // Starting inside a word.
  EXPECT_EQ(t.forward("큰학교", 1), (V{"1:학/NN", "2:학교/NN"}));
}

TEST(MkLookup, MorphemeFormsAndWholeWordEntries) {
  Dic t(mkt::fixture_dir("small"));
  // A span of the word, a stored text (contraction) and a span with codes.
  EXPECT_EQ(t.forward("새해"), (V{"2:새/DT+해/NN"}));
  EXPECT_EQ(t.forward("했다"), (V{"1:하/VV+었/EP"}));
  // An entry for whole words only: a match as a prefix gives no analysis.
  EXPECT_EQ(t.forward("사과"), (V{"2:사과/NN"}));
  EXPECT_EQ(t.r.status, MARDOK_LOOKUP_WHOLE);
  EXPECT_EQ(t.forward("사과를"), (V{"2:"}));
  EXPECT_EQ(t.r.status, MARDOK_LOOKUP_PART);
}

TEST(MkLookup, SearchedPositionsAreNotSearchedAgain) {
  Dic t(mkt::fixture_dir("small"));
  auto w = word("학교");
  mardok_lookup_cursor_clear(&t.fw);
  ASSERT_EQ(mardok_lookup_forward(&t.d, &t.fw, &t.r, w.data(), 2, 0, 1, 0), 0);
  EXPECT_EQ(t.r.entries.count, 2);
  ASSERT_EQ(mardok_lookup_forward(&t.d, &t.fw, &t.r, w.data(), 2, 0, 1, 0), 0);
  EXPECT_EQ(t.r.status, MARDOK_LOOKUP_SEARCHED);
  EXPECT_EQ(t.r.entries.count, 0);
  // With a minimum length the bitmap is neither read nor written.
  ASSERT_EQ(mardok_lookup_forward(&t.d, &t.fw, &t.r, w.data(), 2, 0, 1, 2), 0);
  EXPECT_EQ(t.r.entries.count, 1);
}

TEST(MkLookup, BackwardWithCopulaPass) {
  Dic t(mkt::fixture_dir("small"));
  EXPECT_EQ(t.backward("학교는"), (V{"1:는/PP"}));
  // A repeated lookup at the same end only reports it was searched.
  auto w = word("학교는");
  ASSERT_EQ(mardok_lookup_backward(&t.d, &t.bw, &t.r, w.data(), 3, 0, 2), 0);
  EXPECT_EQ(t.r.status, MARDOK_LOOKUP_SEARCHED);
  EXPECT_EQ(t.r.entries.count, 0);
  // 다, 이다; then before 이다 the pass finds 에서 (right class 1, PP), which
  // takes the copula analysis on.
  EXPECT_EQ(t.backward("집에서이다"), (V{"1:다/EF", "2:이/CP+다/EF", "4:에서/PP+이/CP+다/EF"}));
}

TEST(MkLookup, UserDictionaryComesFirst) {
  Dic t(mkt::fixture_dir("small"));
  char msg[1024];
  const char* lines[] = {"학교생활 .", "학교 [ 학/NN 교/NN ]"};
  for (const char* l : lines) ASSERT_EQ(mardok_add_user_line(&t.d.user, msg, "u", 1, mkt::ksc(l).c_str()), 0) << msg;
  // A user match over the whole word: the system dictionary is not searched.
  EXPECT_EQ(t.forward("학교생활"), (V{"2:", "4:학교생활/NN"}));
  EXPECT_EQ(t.r.user_matches, 2);
  // Otherwise the system matches follow the user ones.
  EXPECT_EQ(t.forward("학교에"), (V{"2:학/NN+교/NN", "1:학/NN", "2:학교/NN"}));
  // All but the last character of a word of 6 or more: also no system search.
  ASSERT_EQ(mardok_add_user_line(&t.d.user, msg, "u", 1, mkt::ksc("가나다라마").c_str()), 0);
  EXPECT_EQ(t.forward("가나다라마바"), (V{"5:가나다라마/NN"}));
}

TEST(MkLookup, CheckWordListsTheWholeWordAnalyses) {
  Dic t(mkt::fixture_dir("small"));
  char out[1024];
  ASSERT_EQ(mardok_check_word(&t.d.forward, mkt::ksc("학교생활").c_str(), out, sizeof out), 0);
  EXPECT_EQ(mkt::utf8(out), "[학교생활/NN][학교/NN 생활/NN]");
  ASSERT_EQ(mardok_check_word(&t.d.forward, mkt::ksc("학교에").c_str(), out, sizeof out), 0);
  EXPECT_EQ(mkt::utf8(out), "[학/NN][학교/NN]");
  ASSERT_EQ(mardok_check_word(&t.d.forward, mkt::ksc("집").c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // Bounded by the caller's buffer.
  ASSERT_EQ(mardok_check_word(&t.d.forward, mkt::ksc("학교생활").c_str(), out, 12), 0);
  EXPECT_LT(strlen(out), 12u);
  std::string longer(400, 'a');
  ASSERT_EQ(mardok_check_word(&t.d.forward, longer.c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

// An analysis of four morphemes of 63 syllables each is longer than the
// piece it is written into: it is cut there, never written past it.
TEST(MkLookup, CheckWordCutsALongAnalysis) {
  Dic t(mkt::fixture_dir("longmorph"));
  char out[2048];
  ASSERT_EQ(mardok_check_word(&t.d.forward, mkt::ksc("가나").c_str(), out, sizeof out), 0);
  std::string text = mkt::utf8(out);
  std::string morpheme(63 * 3, '\0');
  for (int i = 0; i < 63; i++) morpheme.replace(i * 3, 3, "가");
  EXPECT_EQ(text.rfind("[" + morpheme + "/NN " + morpheme + "/NN", 0), 0u) << text;
  EXPECT_LT(strlen(out), 512u);
  EXPECT_EQ(text.back(), ']');
}
