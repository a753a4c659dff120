// The term buffer (cutting, duplicates, refusals, a full buffer,
// extensions) and the morpheme places and classes the rules read.
#include "keywords/mk-terms.h"

#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

struct Terms : mkt::TermRules {
  std::vector<int> lengths() {
    std::vector<int> v;
    for (int32_t i = 0; i < r.buffer.count; i++) v.push_back(r.buffer.entries[i].length);
    return v;
  }
};

TEST_F(Terms, LongTermsAreCutIntoPieces) {
  struct Case {
    int bytes;
    std::vector<int> pieces;
  } cases[] = {{35, {35}}, {36, {18, 18}}, {40, {18, 22}}, {53, {18, 35}}, {54, {18, 18, 18}}};
  for (const Case& c : cases) {
    std::string w(c.bytes, 'x');
    set(w.c_str(), {mkt::latin(w.c_str())});
    EXPECT_EQ(mardok_add_term(&r, 0, 0, 18), 0);
    EXPECT_EQ(lengths(), c.pieces) << c.bytes;
    if (c.pieces.size() > 1) {
      EXPECT_EQ(r.buffer.entries[1].last_morpheme, -1);
    }
    EXPECT_EQ(r.buffer.entries[c.pieces.size() - 1].offset, c.bytes - c.pieces.back());
  }
}

TEST_F(Terms, PiecesNeverSplitACharacter) {
  // One ASCII letter shifts every syllable boundary to an odd byte, where a
  // cut of 18 bytes would fall inside a syllable.
  std::string w = "x";
  for (int i = 0; i < 20; i++) w += "가";
  for (bool u : {false, true}) {
    if (u) utf8_output();
    set(w.c_str(), {mkt::noun(w.c_str())});
    EXPECT_EQ(mardok_add_term(&r, 0, 0, 18), 0);
    ASSERT_GT(r.buffer.count, 1);
    int32_t total = 0;
    for (int32_t i = 0; i < r.buffer.count; i++) {
      const mardok_term_entry& e = r.buffer.entries[i];
      std::string piece = back(std::string(e.text, (size_t)e.length));
      EXPECT_EQ(out(piece), std::string(e.text, (size_t)e.length)) << "piece " << i << " is not whole characters";
      total += e.length;
    }
    EXPECT_EQ(total, (int32_t)word.size());
  }
}

TEST_F(Terms, DuplicatesAndRefusals) {
  set("학교에", {mkt::noun("학교"), mkt::particle("에")});
  EXPECT_EQ(mardok_add_term(&r, 0, 1, 18), 0);
  EXPECT_EQ(mardok_add_term(&r, 0, 7, 18), 0);  // same place and length: dropped
  EXPECT_EQ(mardok_add_joined_term(&r, 0, 1, 0, 18), 0);
  EXPECT_EQ(terms(), (S{"학교/1", "학교에/0"}));

  struct Case {
    const char* text;
    int rc;
  } cases[] = {{"-x", 1}, {"(x", 1}, {" x", 1}, {".x", 0}, {"1x", 0}, {"가", 0}};
  for (const Case& c : cases) {
    set(c.text, {mkt::latin(c.text)});
    EXPECT_EQ(mardok_add_term(&r, 0, 0, 18), c.rc) << c.text;
  }
  // A joined span whose first morpheme covers no byte is refused; an empty
  // one inside it is simply added.
  set("가나", {mkt::noun("다"), mkt::noun("가나")});
  EXPECT_EQ(loc(0), 0);
  EXPECT_EQ(mardok_add_joined_term(&r, 0, 1, 0, 18), 1);
  set("가나", {mkt::noun("가"), mkt::noun("다"), mkt::noun("나")});
  EXPECT_EQ(mardok_add_joined_term(&r, 0, 2, 0, 18), 0);
  EXPECT_EQ(terms(), (S{"가나/0"}));
}

TEST_F(Terms, AFullBufferIsReported) {
  std::string w;
  for (int i = 0; i < 300; i++) w += "a";
  std::vector<M> ms;
  for (int i = 0; i < 300; i++) ms.push_back(mkt::latin("a"));
  set(w.c_str(), ms);
  for (int i = 0; i < 256; i++) ASSERT_EQ(mardok_add_term(&r, i, 0, 18), 0);
  EXPECT_EQ(mardok_add_term(&r, 256, 0, 18), MARDOK_TERM_FULL);
  EXPECT_EQ(mardok_add_joined_term(&r, 256, 257, 0, 18), MARDOK_TERM_FULL);
  EXPECT_EQ(mardok_add_built_term(&r, "b", 256, 256, 0, 18), MARDOK_TERM_FULL);
  EXPECT_EQ(mardok_extend_terms(&r, 257, 0, 18), MARDOK_TERM_FULL);
  EXPECT_EQ(r.buffer.count, 256);
  // A long term at that point stops silently.
  std::string big(40, 'z');
  set(big.c_str(), {mkt::latin(big.c_str())});
  r.buffer.count = 256;
  EXPECT_EQ(mardok_add_term(&r, 0, 0, 18), 0);
  EXPECT_EQ(r.buffer.count, 256);
}

TEST_F(Terms, ExtensionsAndBuiltTerms) {
  set("ABC", {mkt::latin("AB"), mkt::latin("C")});
  mardok_add_term(&r, 0, 0, 18);
  EXPECT_EQ(mardok_extend_terms_replacing(&r, 1, 0, 18), 0);
  EXPECT_EQ(terms(), (S{"-", "ABC/0"}));
  set("ABC", {mkt::latin("AB"), mkt::latin("C")});
  mardok_add_term(&r, 0, 0, 18);
  EXPECT_EQ(mardok_extend_terms(&r, 1, 4, 18), 0);
  EXPECT_EQ(terms(), (S{"AB/0", "ABC/4"}));
  // Built terms with equal texts are two entries (compared by place).
  EXPECT_EQ(mardok_add_built_term(&r, "AB", 0, 0, 12, 10), 0);
  EXPECT_EQ(mardok_add_built_term(&r, "AB", 0, 0, 12, 10), 0);
  EXPECT_EQ(terms(), (S{"AB/0", "ABC/4", "AB/12", "AB/12"}));
  EXPECT_EQ(r.buffer.entries[2].alt_text, nullptr);
}

TEST_F(Terms, AContractedMorphemeKeepsTheTermItExtends) {
  // 가 + ㄴ/ER over the word 간: the ending covers no byte of its own, so
  // extending the stem gives the same stretch; in a query the stem must
  // not be blanked with nothing in its place.
  query_call();
  set("간", {mkt::verb("가"), mkt::ending("ㄴ", MARDOK_TAG_ER)});
  EXPECT_EQ(loc(1), 0);
  mardok_add_term(&r, 0, 4, 18);
  EXPECT_EQ(mardok_extend_terms_replacing(&r, 1, 4, 18), 0);
  EXPECT_EQ(terms(), (S{"간/4"}));
}

TEST_F(Terms, MorphemesAreLocatedInTheWord) {
  set("학교에", {mkt::noun("학교"), mkt::particle("에")});
  EXPECT_EQ(off(0), 0);
  EXPECT_EQ(loc(0), 4);
  EXPECT_EQ(off(1), 4);
  EXPECT_EQ(loc(1), 2);
  // A restored syllable takes the bytes up to the next found morpheme...
  set("해서", {mkt::verb("하"), mkt::ending("여"), mkt::ending("서")});
  EXPECT_EQ(off(0), 0);
  EXPECT_EQ(loc(0), 2);
  EXPECT_EQ(off(1), 2);
  EXPECT_EQ(loc(1), 0);
  EXPECT_EQ(off(2), 2);
  // ...or, with none found after it, nothing when the following morpheme of
  // 3 or more bytes starts right there.
  set("가나", {mkt::noun("다"), mkt::noun("가다")});
  EXPECT_EQ(off(0), 0);
  EXPECT_EQ(loc(0), 0);
  EXPECT_EQ(loc(1), 4);
}

// In code page 949 the bytes of 만 (B8 B8) also stand across 씀 (BE B8) and
// 만; a morpheme is found only where a character begins, so no place or
// length splits a character and no term is a lone lead byte.
TEST_F(Terms, MorphemesAreLocatedOnCharacterBoundaries) {
  struct Case {
    const char* word;
    std::vector<mkt::M> morphemes;
  } cases[] = {
      {"씀만", {mkt::verb("쓰"), mkt::ending("ㅁ"), mkt::particle("만")}},
      {"씀만만", {mkt::verb("쓰"), mkt::ending("ㅁ"), mkt::particle("만"), mkt::particle("만")}},
      {"됨만", {mkt::verb("되"), mkt::ending("ㅁ"), mkt::particle("만")}},
  };
  for (const Case& c : cases) {
    set(c.word, c.morphemes);
    int32_t end = 0;
    for (size_t i = 0; i < c.morphemes.size(); i++) {
      EXPECT_EQ(off(i) % 2, 0) << c.word << " morpheme " << i << " at " << off(i);
      EXPECT_EQ(loc(i) % 2, 0) << c.word << " morpheme " << i << " of " << loc(i);
      end = off(i) + loc(i);
    }
    EXPECT_EQ(end, (int32_t)word.size()) << c.word;
  }
  set("씀만", cases[0].morphemes);
  EXPECT_EQ(off(2), 2) << "만 is the second character";
}

TEST_F(Terms, MorphemeClasses) {
  struct Case {
    M m;
    int cls;
  } cases[] = {
      {mkt::noun("학교"), 0},
      {mkt::latin("Linux"), 11},
      {{"Ｌｉｎｕｘ", MARDOK_OUT_NN, MARDOK_TAG_NN, 0}, 0},  // full-width letters
      {{"ㄱㄴ", MARDOK_OUT_NN, MARDOK_TAG_NN, 3}, 28},
      {{"ㄱㄴㄷㄹ", MARDOK_OUT_NN, MARDOK_TAG_NN, 3}, 29},
      {mkt::digits("12"), 12},
      {{"셋", MARDOK_OUT_NU, MARDOK_TAG_NU, 2}, 3},
      {mkt::verb("먹"), 4},
      {{"있", MARDOK_OUT_VX, MARDOK_TAG_VX, 2}, 5},
      {mkt::ending("다"), 6},
      {{"매우", MARDOK_OUT_AD, MARDOK_TAG_AD, 2}, 7},
      {mkt::determiner("새"), 9},
      {mkt::suffix("들"), 10},
      {mkt::symbol("+"), 14},
      {mkt::symbol("++"), 14},
      {mkt::symbol("--"), 29},
      {mkt::symbol("%"), 23},
      {{"%%", MARDOK_OUT_SY, MARDOK_TAG_SY, 26}, 23},
      {{"㎞", MARDOK_OUT_SY, MARDOK_TAG_SY, 28}, 27},
      {mkt::particle("에"), 29},
  };
  for (const Case& c : cases) {
    std::string t = out(c.m.text);
    EXPECT_EQ(mardok_morpheme_class(r.mode_flags, t.c_str(), (int)t.size(), c.m.out_tag, c.m.fine_tag, c.m.kind),
              c.cls)
        << c.m.text;
  }
}

}  // namespace
