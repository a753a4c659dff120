// Shared helpers of the word analyser's tests: a lattice on a loaded
// dictionary, words from UTF-8 literals, readings as "text/TAG+text/TAG"
// in UTF-8, and candidates made by hand for the join tests.
#ifndef TESTS_KEYWORDS_MK_LATTICE_H
#define TESTS_KEYWORDS_MK_LATTICE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keywords/mk-codes.h"
#include "keywords/mk-lattice.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"

namespace mkt {

// The code page 949 codes of a UTF-8 text, 0-terminated.
inline std::vector<uint32_t> codes(const char* utf8) {
  std::string k = ksc(utf8);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < k.size();) {
    if ((uint8_t)k[i] >= 0x80 && i + 1 < k.size()) {
      out.push_back((uint8_t)k[i] * 256 + (uint8_t)k[i + 1]);
      i += 2;
    } else {
      out.push_back((uint8_t)k[i++]);
    }
  }
  out.push_back(0);
  return out;
}

inline std::string morpheme_text(const mardok_lattice_morpheme* m) {
  std::string bytes;
  for (int i = 0; i < m->text.length; i++) {
    char b[3];
    mardok_code_to_bytes(b, m->text.codes[i]);
    bytes += b;
  }
  return utf8(bytes);
}

inline std::string reading(const mardok_candidate* c) {
  std::string out;
  for (int i = 0; i < c->morphemes.count; i++) {
    const mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
    if (i) out += "+";
    out += morpheme_text(m) + (mardok_fine_tag_name(m->tag) + 0);
  }
  return out;
}

inline std::vector<std::string> readings(const mardok_cell* c) {
  std::vector<std::string> out;
  for (int i = 0; c && i < c->candidates.count; i++)
    out.push_back(reading(mardok_array_at<mardok_candidate>(&c->candidates, i)));
  return out;
}

inline mardok_candidate* candidate_at(const mardok_cell* c, int i) {
  return mardok_array_at<mardok_candidate>(&c->candidates, i);
}

// A loaded dictionary and a lattice on it.
struct Lattice {
  mardok_system_dic dic;
  mardok_lattice lat;
  char msg[1024];
  std::vector<uint32_t> word;
  bool ok = false;
  explicit Lattice(const std::string& dir) {
    memset(&dic, 0, sizeof dic);
    ok = mardok_load_dictionaries(&dic, msg, dir.c_str()) == 0;
    EXPECT_TRUE(ok) << msg;
    EXPECT_EQ(mardok_word_analyzer_init(&lat, msg, &dic, nullptr), 0);
  }
  ~Lattice() {
    mardok_word_analyzer_free(&lat);
    mardok_free_dictionaries(&dic);
  }
  // The full analysis of a word: its ranked readings.
  std::vector<std::string> analyze(const char* utf8, int* rc_out = nullptr, int short_query = 0) {
    word = codes(utf8);
    int count = -1;
    int rc = mardok_analyze_word(&lat, &count, word.data(), (int)word.size() - 1, short_query);
    if (rc_out) *rc_out = rc;
    std::vector<std::string> out = readings(lat.ready ? mardok_top_cell(&lat) : nullptr);
    EXPECT_EQ((int)out.size(), count);
    return out;
  }
  // Lays out an empty lattice for a word (no lookups).
  void lay_out(const char* utf8) {
    word = codes(utf8);
    sy_mbl_reset(&lat.pool1);
    lat.short_query = 0;
    ASSERT_EQ(mardok_lattice_init(&lat, word.data(), (int)word.size() - 1), 0);
  }
  mardok_cell* cell(int length, int start) { return mardok_cell_at(&lat, length, start); }
};

// Candidates made by hand on their own block list.
struct Pieces {
  C_MBL mbl;
  std::vector<std::unique_ptr<mardok_candidate>> owned;
  Pieces() { sy_mbl_init(&mbl, 16, 0x10000, nullptr); }
  ~Pieces() { sy_mbl_finalize(&mbl); }
  // "text/TAG+text/TAG"; score, classes and counts as given.
  mardok_candidate* make(const char* morphemes, int score = 0, int left = 0, int right = 0, int contractions = 0,
                         int pieces = 1) {
    owned.emplace_back(new mardok_candidate{});
    mardok_candidate* c = owned.back().get();
    c->mbl = &mbl;
    mardok_array_attach(&c->morphemes, &mbl, sizeof(mardok_lattice_morpheme));
    std::string s = morphemes;
    size_t at = 0;
    while (at <= s.size()) {
      size_t plus = s.find('+', at);
      if (plus == std::string::npos) plus = s.size();
      std::string piece = s.substr(at, plus - at);
      size_t slash = piece.rfind('/');
      std::vector<uint32_t> k = codes(piece.substr(0, slash).c_str());
      int tag = -1;
      for (int t = 0; t < MARDOK_FINE_TAGS && tag < 0; t++)
        if (piece.substr(slash + 1) == mardok_fine_tag_name(t) + 1) tag = t;
      EXPECT_GE(tag, 0) << piece;
      EXPECT_EQ(mardok_add_morpheme(c, k.data(), (int)k.size() - 1, tag), 0);
      at = plus + 1;
    }
    c->score = score;
    c->left = (int8_t)left;
    c->right = (int8_t)right;
    c->contractions = (int8_t)contractions;
    c->pieces = (int8_t)pieces;
    return c;
  }
};

}  // namespace mkt

#endif
