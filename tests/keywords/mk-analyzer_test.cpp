// The word analyser's front: word units, one-morpheme tokens, Hanja read
// as Hangul, charsets, and the sentence handed to the disambiguation.
#include "keywords/mk-analyzer.h"
#include "keywords/mk-conv.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-reader.h"
#include "mk_lattice.h"

namespace {

using V = std::vector<std::string>;

struct Token {
  std::string text;  // UTF-8
  int kind;
  bool blank;        // begins a new word
};

struct AnalyzerTest : ::testing::Test {
  mardok_system_dic dic;
  mardok_analyzer a;
  char msg[1024] = "";
  std::vector<std::vector<uint32_t>> codes;
  std::vector<uint32_t*> texts;
  std::vector<uint32_t> kinds;
  std::vector<int32_t> offsets;
  mardok_sentence* s = nullptr;

  AnalyzerTest() {
    memset(&dic, 0, sizeof dic);
    EXPECT_EQ(mardok_load_dictionaries(&dic, msg, mkt::fixture_dir("small").c_str()), 0) << msg;
    EXPECT_EQ(mardok_analyzer_init(&a, msg, &dic, nullptr), 0);
    mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
    mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  }
  ~AnalyzerTest() override {
    mardok_analyzer_free(&a);
    mardok_free_dictionaries(&dic);
  }

  int run(const std::vector<Token>& tokens, int ci = 1, int co = 1, int short_query = 0) {
    codes.clear();
    texts.clear();
    kinds.clear();
    offsets.clear();
    int offset = 0;
    for (const Token& t : tokens) {
      std::vector<uint32_t> c;
      if (ci == MARDOK_CHARSET_UTF8) {
        std::string u32 = mkt::convert(t.text, "UTF-8", "UTF-32LE");
        for (size_t i = 0; i + 3 < u32.size(); i += 4) c.push_back(*(const uint32_t*)(u32.data() + i));
        c.push_back(0);
      } else {
        c = mkt::codes(t.text.c_str());
      }
      c.push_back(0);
      codes.push_back(c);
      kinds.push_back((uint32_t)t.kind | (t.blank || kinds.empty() ? MARDOK_SPACE_BEFORE : 0));
      offsets.push_back(offset);
      offset += (int)t.text.size();
    }
    for (auto& c : codes) texts.push_back(c.data());
    return mardok_analyze_run(&a, msg, texts.data(), (int32_t)texts.size(), kinds.data(), offsets.data(), ci, co,
                              short_query, &s);
  }
  std::string out_text(const char* t, int co) { return co == MARDOK_CHARSET_KSC ? mkt::utf8(t) : std::string(t); }
  // The words' texts.
  V words(int co = 1) {
    V out;
    for (int i = 0; i < s->count; i++) out.push_back(out_text(s->words[i].text, co));
    return out;
  }
  // The first analysis of word i as "text/TAG+..." with fine tags.
  std::string first(int i, int co = 1) {
    std::string r;
    const mardok_analysis& an = s->words[i].analyses[0];
    for (int k = 0; k < an.count; k++)
      r += (k ? "+" : "") + out_text(an.morphemes[k].text, co) + mardok_fine_tag_name(an.morphemes[k].fine_tag);
    return r;
  }
};

TEST_F(AnalyzerTest, WordUnits) {
  const int D = MARDOK_KIND_DIGIT, C = MARDOK_KIND_COMMA, A = MARDOK_KIND_LATIN, Q = MARDOK_KIND_QUOTE;
  ASSERT_EQ(run({{"1", D, true}, {",", C, false}, {"000", D, false}}), 0);
  EXPECT_EQ(words(), V{"1,000"});
  EXPECT_EQ(first(0), "1/ND+,/SY+000/ND");
  ASSERT_EQ(run({{"A", A, true}, {",", C, false}, {"B", A, false}}), 0);
  EXPECT_EQ(words(), (V{"A", ",", "B"}));
  ASSERT_EQ(run({{"ABC", A, true}, {"\"", Q, false}, {"\"", Q, true}, {"DEF", A, false}}), 0);
  EXPECT_EQ(words(), (V{"ABC\"", "\"", "DEF"}));
  std::vector<Token> many;
  for (int i = 0; i < 40; i++) many.push_back({i % 2 ? "1" : "x", i % 2 ? D : A, i == 0});
  ASSERT_EQ(run(many), 0);
  ASSERT_EQ(s->count, 2);
  EXPECT_EQ(strlen(s->words[0].text), 31u);
  EXPECT_EQ(strlen(s->words[1].text), 9u);
  EXPECT_EQ(s->words[1].offset, 31);
  ASSERT_EQ(run({{"학교", 2, true}, {".", MARDOK_KIND_SENTENCE_END, false}}), 0);
  EXPECT_EQ(words(), (V{"학교", "."}));
  EXPECT_EQ(s->zero, 0);
}

TEST_F(AnalyzerTest, HangulTokensGoThroughTheLattice) {
  ASSERT_EQ(run({{"학교에서", 2, true}, {"꽃", 2, true}}), 0);
  EXPECT_EQ(words(), (V{"학교에서", "꽃"}));
  EXPECT_EQ(first(0), "학교/NN+에서/PP");
  EXPECT_EQ(first(1), "꽃/NN");
  EXPECT_EQ(s->words[0].text2, nullptr);
}

// A Hangul token too long for the lattice is kept whole as one noun.
TEST_F(AnalyzerTest, LongHangulTokensAreKeptWhole) {
  std::string w;
  for (int i = 0; i < MARDOK_LATTICE_MAX + 1; i++) w += "학";
  int before = mardok_read_stats().analyses;
  ASSERT_EQ(run({{w, 2, true}}), 0);
  EXPECT_EQ(mardok_read_stats().analyses, before);
  ASSERT_EQ(s->count, 1);
  EXPECT_EQ(first(0), w + "/NN");
  EXPECT_EQ(s->words[0].analyses[0].lattice_score, 0);
}

TEST_F(AnalyzerTest, HanjaIsReadAsHangul) {
  ASSERT_EQ(run({{"學校", MARDOK_KIND_HANJA, true}, {"에서", 2, false}}), 0);
  ASSERT_EQ(s->count, 1);
  EXPECT_EQ(words(), V{"학교에서"});
  ASSERT_NE(s->words[0].text2, nullptr);
  EXPECT_EQ(mkt::utf8(s->words[0].text2), "學校에서");
  EXPECT_EQ(first(0), "학교/NN+에서/PP");
  // The same in UTF-8.
  ASSERT_EQ(run({{"學校", MARDOK_KIND_HANJA, true}}, 2, 2), 0) << msg;
  EXPECT_EQ(words(2), V{"학교"});
  EXPECT_EQ(std::string(s->words[0].text2), "學校");
}

TEST_F(AnalyzerTest, Utf8InputAndOutput) {
  ASSERT_EQ(run({{"학교에서", 2, true}, {"1", MARDOK_KIND_DIGIT, true}}, 2, 2), 0) << msg;
  EXPECT_EQ(words(2), (V{"학교에서", "1"}));
  EXPECT_EQ(first(0, 2), "학교/NN+에서/PP");
  ASSERT_EQ(run({{"학교에서", 2, true}}, 1, 2), 0) << msg;
  EXPECT_EQ(words(2), V{"학교에서"});
  ASSERT_EQ(run({{"학교", 2, true}}, 2, 1), 0) << msg;
  EXPECT_EQ(words(1), V{"학교"});
}

TEST_F(AnalyzerTest, HashRuleKeepsTheNextTokenAsItIs) {
  a.flags |= MARDOK_ANALYZER_HASH;
  int before = mardok_read_stats().analyses;
  ASSERT_EQ(run({{"#", MARDOK_KIND_OTHER, true}, {"학교에서", 2, false}}), 0);
  EXPECT_EQ(mardok_read_stats().analyses, before);
  EXPECT_EQ(first(0), "#/SY+학교에서/NN");
  a.flags &= ~MARDOK_ANALYZER_HASH;
  ASSERT_EQ(run({{"#", MARDOK_KIND_OTHER, true}, {"학교에서", 2, false}}), 0);
  EXPECT_EQ(first(0), "#/SY+학교/NN+에서/PP");
}

TEST_F(AnalyzerTest, PassThroughTags) {
  ASSERT_EQ(run({{"Привет", MARDOK_KIND_CYRILLIC, true}, {"abc", MARDOK_KIND_LATIN, true},
                 {"12", MARDOK_KIND_DIGIT, true}, {"+", MARDOK_KIND_OPERATOR, true}}),
            0);
  EXPECT_EQ(first(0), "Привет/NK");
  EXPECT_EQ(first(1), "abc/NN");
  EXPECT_EQ(first(2), "12/ND");
  EXPECT_EQ(first(3), "+/SY");
}

TEST_F(AnalyzerTest, CharsetErrors) {
  EXPECT_EQ(run({{"학교", 2, true}}, 3, 1), -3);
  EXPECT_STREQ(msg, "unsupported input charset 3.");
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(run({{"1", MARDOK_KIND_DIGIT, true}}, 1, 3), -3);
  EXPECT_STREQ(msg, "unsupported output charset 3.");
  // A converter that is missing ends the run; the words before stay.
  mardok_set_ksc_to_utf8(nullptr);
  EXPECT_EQ(run({{"1", MARDOK_KIND_DIGIT, true}, {"학교", 2, true}}, 1, 1), 0);
  EXPECT_EQ(run({{"1", MARDOK_KIND_DIGIT, true}, {"학교", 2, true}}, 2, 2), -3);
  EXPECT_STREQ(msg, "KSC5601-to-UTF8 utility function not registered.");
  EXPECT_EQ(words(2), V{"1"});
  EXPECT_EQ(run({{"1", MARDOK_KIND_DIGIT, true}, {"학교", 2, true}}, 1, 2), -3);
  EXPECT_EQ(s->count, 0);
}

int disambiguations = 0;
int count_words(void* ctx, char*, mardok_sentence* s) {
  disambiguations++;
  *(int*)ctx = s->count;
  return 0;
}

TEST_F(AnalyzerTest, TheSentenceGoesToTheDisambiguation) {
  int seen = 0;
  a.disambiguate = count_words;
  a.disambiguator = &seen;
  ASSERT_EQ(run({{"학교", 2, true}, {"꽃", 2, true}}), 0);
  EXPECT_EQ(disambiguations, 1);
  EXPECT_EQ(seen, 2);
}

}  // namespace

namespace {

// A unit's text in code page 949 input is copied from the input where it is
// the input's bytes, and written from its codes where it is not: syllables
// written apart and joined, zero bytes the reader skipped inside a token or
// between two tokens of a unit, a lead byte before a zero byte, a line feed
// between two tokens of a unit, the sentence end put in for a blank line,
// and Hanja read as Hangul (whose second text keeps the Hanja) must each
// keep the text their codes give; so must the morphemes of the first
// analysis, where a token kept whole (letters, digits, signs) takes its
// own bytes only when they are its codes: a zero byte inside letters is
// not.
TEST_F(AnalyzerTest, UnitTextsFromTheInputAreTheWrittenTexts) {
  const std::string hak = mkt::ksc("학교"), eseo = mkt::ksc("에서"), ga = mkt::ksc("가");
  struct Case {
    const char* name;
    std::string input;
    V texts;   // every word's text, in code page 949
    V second;  // every word's text as written ("" for none)
    V first;   // every word's first analysis (UTF-8), where given
  };
  const Case cases[] = {
      {"plain words, symbols and numbers", hak + eseo + " ABC 1,000", {hak + eseo, "ABC", "1,000"}, {"", "", ""},
       {"학교/NN+에서/PP", "ABC/NN", "1/ND+,/SY+000/ND"}},
      {"syllables written apart", mkt::ksc("학 교 에 서"), {hak + eseo}, {""}, {}},
      {"a zero byte inside a token", mkt::ksc("학") + std::string("\0", 1) + mkt::ksc("교에서"), {hak + eseo}, {""},
       {"학교/NN+에서/PP"}},
      {"a zero byte inside letters", std::string("AB\0C", 4), {"ABC"}, {""}, {"ABC/NN"}},
      {"a zero byte between two tokens", std::string("ABC\0", 4) + hak, {"ABC" + hak}, {""}, {"ABC/NN+학교/NN"}},
      {"a lead byte before a zero byte", hak + std::string("\xB0\0", 2) + ga, {hak + "\xB0" + ga}, {""},
       {"학교/NN+/SY+가/NN"}},
      {"a line feed inside a unit", hak + "\n" + eseo, {hak + eseo}, {""}, {}},
      {"a blank line", hak + "\n\n" + eseo, {hak, ".", eseo}, {"", "", ""}, {}},
      {"Hanja read as Hangul", mkt::ksc("學校") + eseo, {hak + eseo}, {mkt::ksc("學校") + eseo}, {}},
  };
  mardok_reader reader;
  ASSERT_EQ(mardok_reader_init(&reader, nullptr), 0);
  // Each case read with the input handed to the analyser, as the extraction
  // calls hand it, and without, when every text is written from its codes.
  for (const Case& c : cases)
    for (bool with_input : {true, false}) {
      const std::string how = std::string(c.name) + (with_input ? ", the input given" : ", no input given");
      ASSERT_EQ(mardok_reader_open_string(&reader, c.input.data(), (int64_t)c.input.size(), MARDOK_CHARSET_KSC), 0);
      V texts, second, first_readings;
      while (mardok_reader_next_run(&reader) == 0) {
        mardok_analyzer_set_source(&a, reader.char_offsets, with_input ? c.input.data() : nullptr,
                                   with_input ? reader.ends : nullptr);
        ASSERT_EQ(mardok_analyze_run(&a, msg, reader.texts, reader.count, reader.kinds, reader.offsets,
                                     MARDOK_CHARSET_KSC, MARDOK_CHARSET_KSC, 0, &s),
                  0)
            << how << ": " << msg;
        for (int i = 0; i < s->count; i++) {
          texts.push_back(s->words[i].text);
          second.push_back(s->words[i].text2 != nullptr ? s->words[i].text2 : "");
          first_readings.push_back(first(i));
        }
      }
      EXPECT_EQ(texts, c.texts) << how;
      EXPECT_EQ(second, c.second) << how;
      if (!c.first.empty()) {
        EXPECT_EQ(first_readings, c.first) << how;
      }
    }
  mardok_analyzer_clear_source(&a);
  mardok_reader_free(&reader);
}

// A megabyte without a blank, of Hangul (common, rare and extension
// syllables), Hanja, letters, digits and signs mixed, read and analysed
// run by run: it ends, and every word handed out has an analysis.
TEST_F(AnalyzerTest, AMegabyteWithoutABlank) {
  std::string pieces[] = {mkt::ksc("학교에서"), mkt::ksc("가나다라마바사아자차카타파하"), mkt::ksc("學校"),
                          "ABC", "1,000", "\x81\x41\x81\x42", mkt::ksc("퀭뉨"), ".", "\"", mkt::ksc("」"),
                          mkt::ksc("을를이가")};
  std::string text;
  uint32_t x = 12345;
  while (text.size() < (1u << 20)) {
    x = x * 1103515245u + 12345u;
    const std::string& p = pieces[(x >> 16) % (sizeof pieces / sizeof pieces[0])];
    int repeat = 1 + (int)((x >> 8) % 40);
    for (int i = 0; i < repeat; i++) text += p;
  }
  mardok_reader reader;
  ASSERT_EQ(mardok_reader_init(&reader, nullptr), 0);
  ASSERT_EQ(mardok_reader_open_string(&reader, text.data(), (int64_t)text.size(), 1), 0);
  int runs = 0, words = 0;
  while (mardok_reader_next_run(&reader) == 0) {
    mardok_sentence* out = nullptr;
    int rc = mardok_analyze_run(&a, msg, reader.texts, reader.count, reader.kinds, reader.offsets, 1, 1, 0, &out);
    ASSERT_TRUE(rc == 0 || rc == -8 || rc == -1) << rc;
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < out->count; i++) ASSERT_GE(out->words[i].count, 1);
    runs++;
    words += out->count;
  }
  mardok_reader_free(&reader);
  EXPECT_GT(runs, 100);
  EXPECT_GT(words, 1000);
}

}  // namespace
