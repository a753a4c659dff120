#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "keywords/mk-kind.h"
#include "keywords/mk-reader.h"
#include "mk_fixture.h"
#include "mk_helppages.h"

namespace {

struct Tok {
  std::vector<uint32_t> codes;
  int kind;
  bool space;
  int offset;
};

struct Reader {
  mardok_reader r;
  Reader() { EXPECT_EQ(mardok_reader_init(&r, nullptr), 0); }
  ~Reader() { mardok_reader_free(&r); }

  // Every run of the text: one vector of tokens per run.
  std::vector<std::vector<Tok>> runs(const std::string& text, int charset, uint32_t mode = MARDOK_READER_DOCUMENT) {
    mardok_reader_set_mode(&r, mode);
    EXPECT_EQ(mardok_reader_open_string(&r, text.data(), (int64_t)text.size(), charset), 0);
    std::vector<std::vector<Tok>> out;
    while (mardok_reader_next_run(&r) == 0) {
      std::vector<Tok> run;
      for (int i = 0; i < r.count; i++) {
        Tok t;
        for (const uint32_t* c = r.texts[i]; *c; c++) t.codes.push_back(*c);
        t.kind = (int)(r.kinds[i] & 0xFF);
        t.space = (r.kinds[i] & MARDOK_SPACE_BEFORE) != 0;
        t.offset = r.offsets[i];
        run.push_back(t);
      }
      out.push_back(run);
    }
    return out;
  }

  std::vector<uint32_t> codes(const std::string& text, int charset) {
    EXPECT_EQ(mardok_reader_open_string(&r, text.data(), (int64_t)text.size(), charset), 0);
    std::vector<uint32_t> out;
    for (uint32_t c; (c = mardok_reader_next_code(&r)) != MARDOK_END;) out.push_back(c);
    return out;
  }
};

std::vector<size_t> lengths(const std::vector<std::vector<Tok>>& runs) {
  std::vector<size_t> out;
  for (const auto& run : runs)
    for (const Tok& t : run) out.push_back(t.codes.size());
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

}  // namespace

// Every malformed UTF-8 form gives U+FFFD for its longest valid head and
// reading goes on; well-formed forms of every length decode, including the
// lead bytes D0-DF and the four-byte forms.
TEST(MkReader, Utf8Decoding) {
  const uint32_t R = 0xFFFD;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"ascii", "Az", {'A', 'z'}},
      {"two-byte C3", "\xC3\xA9", {0xE9}},
      {"two-byte D0 (Cyrillic)", "\xD0\xB4", {0x434}},
      {"two-byte DF", "\xDF\xBF", {0x7FF}},
      {"three-byte", "\xEA\xB0\x80", {0xAC00}},
      {"U+FFFF is a character", "\xEF\xBF\xBF" "A", {0xFFFF, 'A'}},
      {"four-byte", "\xF0\x9F\x98\x80", {0x1F600}},
      {"four-byte top", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"stray continuation", "\x80" "A", {R, 'A'}},
      {"C0 overlong", "\xC0\xAF", {R, R}},
      {"E0 overlong", "\xE0\x80\xAF", {R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"F0 overlong", "\xF0\x80\x80\x80", {R, R, R, R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"F5 lead", "\xF5\x80", {R, R}},
      {"FF byte", "\xFF" "A", {R, 'A'}},
      {"cut by a letter", "\xE2\x82" "A", {R, 'A'}},
      {"cut by the end", "A\xE2\x82", {'A', R}},
      {"lone lead at the end", "\xEA", {R}},
      {"BOM and U+FFFE skipped", "\xEF\xBB\xBF" "A\xEF\xBF\xBE" "B", {'A', 'B'}},
      {"NUL skipped", std::string("A\0B", 3), {'A', 'B'}},
  };
  Reader rd;
  for (const Case& c : cases) EXPECT_EQ(rd.codes(c.bytes, 2), c.codes) << c.name;
}

TEST(MkReader, CodePage949Decoding) {
  Reader rd;
  EXPECT_EQ(rd.codes("\xB0\xA1" "A", 1), (std::vector<uint32_t>{0xB0A1, 'A'}));
  // Any trail byte is taken; a lead byte at the very end is a code by itself;
  // FF FF is a character, not the end.
  EXPECT_EQ(rd.codes("\xFF\xFF" "A\xB0", 1), (std::vector<uint32_t>{0xFFFF, 'A', 0xB0}));
  mardok_reader r;
  ASSERT_EQ(mardok_reader_init(&r, nullptr), 0);
  EXPECT_EQ(mardok_reader_open_string(&r, "a", 1, 3), -1);
  EXPECT_EQ(mardok_reader_open_file(&r, "/nonexistent/x", 1), -5);
  mardok_reader_free(&r);
}

// A character after U+FFFF (or the pair FF FF) is still read: the end of the
// input has a value no character has.
TEST(MkReader, MaxCodeDoesNotEndTheInput) {
  Reader rd;
  auto u = rd.runs("ab \xEF\xBF\xBF cd", 2);
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(u[0].size(), 3u);
  EXPECT_EQ(u[0][2].codes, (std::vector<uint32_t>{'c', 'd'}));
  auto k = rd.runs("ab \xFF\xFF cd", 1);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].size(), 3u);
}

// Offsets count the bytes each character really has in the input.
TEST(MkReader, OffsetsAreExactAfterPushBack) {
  Reader rd;
  // "a 가나 b" in UTF-8: 가 starts at byte 2, b at byte 9.
  auto u = rd.runs("a \xEA\xB0\x80\xEB\x82\x98 b", 2);
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(u[0].size(), 3u);
  EXPECT_EQ(u[0][1].offset, 2);
  EXPECT_EQ(u[0][2].offset, 9);
  // A four-byte character, a two-byte one and a symbol run.
  auto v = rd.runs("\xF0\x9F\x98\x80" "x \xC3\xA9" "y", 2);
  ASSERT_EQ(v.size(), 1u);
  std::vector<int> offsets;
  for (const Tok& t : v[0]) offsets.push_back(t.offset);
  EXPECT_EQ(offsets, (std::vector<int>{0, 4, 6, 8}));
  auto k = rd.runs("a \xB0\xA1\xB3\xAA b", 1);
  ASSERT_EQ(k[0].size(), 3u);
  EXPECT_EQ(k[0][1].offset, 2);
  EXPECT_EQ(k[0][2].offset, 7);
}

TEST(MkReader, TokenLimitsAndSpacedSyllables) {
  Reader rd;
  std::string ga = mkt::ksc("가");
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> lengths;
  } cases[] = {
      {"latin words", "a b c", {1, 1, 1}},
      {"three spaced syllables", ga + " " + ga + " " + ga, {3}},
      {"two spaced syllables", ga + " " + ga, {1, 1}},
      {"eighteen spaced syllables", repeat(ga + " ", 18), {17, 1}},
      {"70 letters", repeat("x", 70), {64, 6}},
      {"40 syllables", repeat(ga, 40), {16, 16, 8}},
      {"20 Hanja", repeat(mkt::ksc("學"), 20), {16, 4}},
      {"long digits", repeat("7", 300), {256, 44}},  // a number token stops at 256 codes
      {"symbols of one kind", "!!!!", {4}},
      {"unit signs", repeat("%", 40), {32, 8}},
      // Tokens that outgrow their first room with codes that differ.
      {"70 mixed letters", repeat("abcdefghij", 7), {64, 6}},
      {"40 mixed syllables", repeat(mkt::ksc("가나다라마바사아자차"), 4), {16, 16, 8}},
      // More than the reader's first block holds in one run: a token grows
      // into the next block.
      {"150 numbers of 256 digits", repeat(repeat("1234567890", 26).substr(0, 256) + " ", 150),
       std::vector<size_t>(150, 256)},
  };
  for (const Case& c : cases) {
    const auto u = rd.runs(c.text, 1);
    EXPECT_EQ(lengths(u), c.lengths) << c.name;
    // The tokens hold the text's codes in order, the blanks left out.
    std::vector<uint32_t> read, written;
    for (const auto& run : u)
      for (const Tok& t : run) read.insert(read.end(), t.codes.begin(), t.codes.end());
    for (uint32_t code : rd.codes(c.text, 1))
      if (code != ' ') written.push_back(code);
    EXPECT_EQ(read, written) << c.name;
  }
}

TEST(MkReader, RunsEndAtSentencesAndLines) {
  Reader rd;
  // A full stop followed by a blank ends the run once a blank was skipped.
  auto a = rd.runs("one two. three", 1);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].back().kind, 31);
  // 3.5: the full stop is a symbol between two digit tokens.
  auto b = rd.runs("3.5", 1);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(b[0].size(), 3u);
  EXPECT_EQ(b[0][1].kind, 26);
  // A full stop at the very end is a symbol too.
  auto c = rd.runs("one two.", 1);
  EXPECT_EQ(c[0].back().kind, 26);
  // A blank line ends a sentence.
  auto d = rd.runs("one\n\ntwo", 1);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].back().codes, (std::vector<uint32_t>{'.'}));
  EXPECT_EQ(d[0].back().kind, 31);
  // Inside a double-byte bracket opened after the first token a full stop
  // does not end the sentence.
  auto e = rd.runs("one \xA1\xB8two. three\xA1\xB9", 1);
  EXPECT_EQ(e.size(), 1u);
  // Line mode: 40 tokens give runs of 31 and 9; empty lines give none.
  auto f = rd.runs(repeat("w ", 40) + "\n\n\nx\n", 1, MARDOK_READER_LINES);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].size(), 31u);
  EXPECT_EQ(f[1].size(), 9u);
  EXPECT_EQ(f[2].size(), 1u);
  // Document mode: at most 200 tokens a run; the first token has the space
  // flag.
  auto g = rd.runs(repeat("w ", 250), 1);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].size(), 200u);
  EXPECT_TRUE(g[1][0].space);
}

TEST(MkReader, FileSourceReadsLikeTheString) {
  std::string text = repeat(mkt::ksc("한국어 문장입니다. "), 300);  // past several 1024-byte refills
  std::string path = std::string(TQV_TEST_TMP) + "/mk-reader-file.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  Reader rd;
  auto want = rd.runs(text, 1);
  ASSERT_EQ(mardok_reader_open_file(&rd.r, path.c_str(), 1), 0);
  EXPECT_EQ(mardok_reader_length(&rd.r), (int64_t)text.size());
  size_t n = 0;
  while (mardok_reader_next_run(&rd.r) == 0) {
    ASSERT_LT(n, want.size());
    ASSERT_EQ((size_t)rd.r.count, want[n].size());
    for (int i = 0; i < rd.r.count; i++) EXPECT_EQ(rd.r.offsets[i], want[n][i].offset);
    n++;
  }
  EXPECT_EQ(n, want.size());
  mardok_reader_close(&rd.r);
  remove(path.c_str());
}

// The same text in code page 949 and in UTF-8 gives the same tokens, kinds
// and runs: quotes, brackets, full-width letters, jamo and extended
// syllables are classed alike in both.
TEST(MkReader, SameTokensInBothCharsets) {
  const char* texts[] = {
      "“인용”이라고 말했다. 그리고 ＡＢＣ를 썼다.",
      "ㄱㄴㄷ 자모와 똠방각하, 갂 확장 음절.",
      "가 나 다 라 띄어 쓴 글자 「괄호」 (1.5배) 50% 증가!",
      "Ⅰ장 α β 가나카나 あいう 漢字語 ① 끝",
  };
  Reader rd;
  for (const char* t : texts) {
    auto u = rd.runs(t, 2);
    auto k = rd.runs(mkt::ksc(t), 1);
    ASSERT_EQ(u.size(), k.size()) << t;
    for (size_t i = 0; i < u.size(); i++) {
      ASSERT_EQ(u[i].size(), k[i].size()) << t;
      for (size_t j = 0; j < u[i].size(); j++) {
        EXPECT_EQ(u[i][j].kind, k[i][j].kind) << t << " token " << j;
        EXPECT_EQ(u[i][j].space, k[i][j].space);
        std::vector<uint32_t> as_ksc;
        for (uint32_t c : u[i][j].codes) as_ksc.push_back(mardok_unicode_to_ksc(c));
        EXPECT_EQ(as_ksc, k[i][j].codes) << t << " token " << j;
      }
    }
  }
}

// A string is read straight from its bytes, a file a byte at a time
// through the decoders: pages of real text in both charsets, and texts
// made to end tokens at their edges (a zero byte or a byte order mark
// inside a word, the longest tokens, malformed and four-byte UTF-8, a lead
// byte or a cut sequence at the very end), give the same runs either way:
// every token's codes, kind, blank before it, offset and joined places.
TEST(MkReader, StringsReadAsFilesDo) {
  std::vector<std::string> ksc_texts, utf8_texts;
  std::vector<std::string> names = mkt::help_page_names();
  for (size_t i = 0; i < names.size() && i < 60; i += 3) {
    std::string page = mkt::help_page_text(names[i]);
    utf8_texts.push_back(page);
    ksc_texts.push_back(mkt::convert(page, "UTF-8", "CP949", true));
  }
  ASSERT_GE(utf8_texts.size(), 10u) << "gimp-help-ko is not installed (tools/deps.sh installs it)";
  const std::string edges[] = {
      "가 나 다 라 마 바 사 아 자 차 카 타 파 하 거 너 더 러 머",
      repeat("가", 40) + "를 " + repeat("9", 300) + "개 " + repeat("a", 70) + ".", "(괄호)「책」은 50%였다… 끝.",
  };
  for (const std::string& e : edges) {
    utf8_texts.push_back(e);
    ksc_texts.push_back(mkt::ksc(e.c_str()));
  }
  const std::string zero(1, '\0');
  utf8_texts.push_back("학교" + zero + "에서 " + zero + "가나");
  ksc_texts.push_back(mkt::ksc("학교") + zero + mkt::ksc("에서 ") + zero + mkt::ksc("가나"));
  utf8_texts.push_back("잘못된 \xC3 바이트 \xED\xA0\x80 와 \xF0\x9F\x98\x80 그림 \xEF\xBB\xBF글자 \xE2\x82");
  utf8_texts.push_back("끝에 잘린 \xEA\xB0");
  ksc_texts.push_back(mkt::ksc("끝의 첫 바이트") + "\xB0");
  ksc_texts.push_back(mkt::ksc("가") + "\xFF\xFF" + mkt::ksc("나"));
  struct Run {
    std::vector<Tok> tokens;
    std::vector<std::vector<int32_t>> places;
  };
  auto read_all = [](mardok_reader* r) {
    std::vector<Run> out;
    while (mardok_reader_next_run(r) == 0) {
      Run run;
      for (int i = 0; i < r->count; i++) {
        Tok t;
        for (const uint32_t* c = r->texts[i]; *c; c++) t.codes.push_back(*c);
        t.kind = (int)(r->kinds[i] & 0xFF);
        t.space = (r->kinds[i] & MARDOK_SPACE_BEFORE) != 0;
        t.offset = r->offsets[i];
        run.tokens.push_back(t);
        std::vector<int32_t> places;
        if (r->char_offsets[i] != nullptr) places.assign(r->char_offsets[i], r->char_offsets[i] + t.codes.size());
        run.places.push_back(places);
      }
      out.push_back(run);
    }
    return out;
  };
  const std::string path = std::string(TQV_TEST_TMP) + "/mk-reader-both.txt";
  Reader rd;
  size_t joined = 0;
  for (int charset : {1, 2}) {
    for (const std::string& text : charset == 1 ? ksc_texts : utf8_texts) {
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
      mardok_reader_set_mode(&rd.r, MARDOK_READER_DOCUMENT);
      ASSERT_EQ(mardok_reader_open_string(&rd.r, text.data(), (int64_t)text.size(), charset), 0);
      std::vector<Run> from_string = read_all(&rd.r);
      ASSERT_EQ(mardok_reader_open_file(&rd.r, path.c_str(), charset), 0);
      std::vector<Run> from_file = read_all(&rd.r);
      mardok_reader_close(&rd.r);
      ASSERT_EQ(from_string.size(), from_file.size()) << charset << ": " << text.substr(0, 60);
      for (size_t i = 0; i < from_string.size(); i++) {
        const Run& a = from_string[i];
        const Run& b = from_file[i];
        ASSERT_EQ(a.tokens.size(), b.tokens.size()) << charset << ": run " << i << " of " << text.substr(0, 60);
        for (size_t j = 0; j < a.tokens.size(); j++) {
          const std::string where = std::to_string(charset) + ": run " + std::to_string(i) + " token " +
                                    std::to_string(j) + " of " + text.substr(0, 60);
          EXPECT_EQ(a.tokens[j].codes, b.tokens[j].codes) << where;
          EXPECT_EQ(a.tokens[j].kind, b.tokens[j].kind) << where;
          EXPECT_EQ(a.tokens[j].space, b.tokens[j].space) << where;
          EXPECT_EQ(a.tokens[j].offset, b.tokens[j].offset) << where;
          EXPECT_EQ(a.places[j], b.places[j]) << where;
          joined += !a.places[j].empty();
        }
      }
    }
  }
  EXPECT_GT(joined, 0u);
  remove(path.c_str());
}
