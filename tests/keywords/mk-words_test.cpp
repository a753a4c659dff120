#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/mk-codes.h"
#include "keywords/mk-lookup.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"
#include "mk_lattice.h"

// The dictionary built from Debian's Korean data and our lexicon gives the
// readings those sources hold: nouns, verb and adjective stems and adverbs
// from hunspell-ko, closed-class words from our lexicon, Hanja words read
// through libhangul-data.
namespace {

struct Generated {
  mardok_system_dic d;
  char msg[1024];
  int rc;
  Generated() { rc = mardok_load_dictionaries(&d, msg, mkt::data_dir().c_str()); }
  ~Generated() {
    if (rc == 0) mardok_free_dictionaries(&d);
  }

  // The analyses of the whole word, "text/TAG+text/TAG" in UTF-8.
  std::vector<std::string> readings(const char* utf8, bool backward) {
    std::string k = mkt::ksc(utf8);
    std::vector<uint32_t> w(k.size() + 1);
    mardok_bytes_to32(w.data(), k.c_str());
    int n = mardok_len32(w.data());
    C_MBL mbl;
    EXPECT_EQ(sy_mbl_init(&mbl, 64, 0x10000, nullptr), 0);
    mardok_lookup_result r;
    mardok_lookup_result_init(&r, &mbl);
    int got = backward ? mardok_search_backward(&d.backward, &r, w.data(), n, 0, n - 1)
                       : mardok_search_forward(&d.forward, &r, w.data(), n, 0, n - 1, 0);
    EXPECT_EQ(got, 0);
    std::vector<std::string> out;
    for (int i = 0; i < r.entries.count; i++) {
      auto* m = mardok_array_at<mardok_lookup_entry>(&r.entries, i);
      if (m->length != n) continue;
      for (int j = 0; j < m->candidates.count; j++) {
        auto* c = mardok_array_at<mardok_candidate>(&m->candidates, j);
        out.push_back(mkt::reading(c));
      }
    }
    sy_mbl_finalize(&mbl);
    return out;
  }
};

}  // namespace

TEST(MkWords, GeneratedDictionaryGivesTheSourcesReadings) {
  Generated g;
  ASSERT_EQ(g.rc, 0) << g.msg;
  struct Case {
    const char* word;
    bool backward;
    const char* reading;
  } cases[] = {
      // nouns (hunspell-ko)
      {"학교", false, "학교/NN"}, {"사과", false, "사과/NN"}, {"컴퓨터", false, "컴퓨터/NN"},
      {"정부", false, "정부/NN"}, {"경제", false, "경제/NN"}, {"사람", false, "사람/NN"},
      {"문제", false, "문제/NN"}, {"시스템", false, "시스템/NN"}, {"나라", false, "나라/NN"},
      {"파일", false, "파일/NN"}, {"이미지", false, "이미지/NN"}, {"도구", false, "도구/NN"},
      {"사용자", false, "사용자/NN"}, {"프로그램", false, "프로그램/NN"},
      // verb stems
      {"먹", false, "먹/VV"}, {"가", false, "가/VV"}, {"보", false, "보/VV"},
      {"만들", false, "만들/VV"}, {"읽", false, "읽/VV"}, {"쓰", false, "쓰/VV"},
      {"돕", false, "돕/VV"},
      // words hunspell lists whole, split as the grammar has them: a verb
      // in 하다, 되다 or 시키다 of a noun, a verb's noun in 기, a noun in 적
      {"선택하", false, "선택/NN+하/SV"}, {"초기화하", false, "초기화/NN+하/SV"}, {"나열되", false, "나열/NN+되/SV"},
      {"회전시키", false, "회전/NN+시키/SV"}, {"읽기", false, "읽/VV+기/EN"},
      {"자동적", false, "자동/NN+적/SF"},
      // a counter that is a common noun as well; a loanword of the corpus
      // that no word list has
      {"시간", false, "시간/NN"}, {"레이어", false, "레이어/NN"},
      // adjective stems and adverbs
      {"예쁘", false, "예쁘/AJ"}, {"작", false, "작/AJ"}, {"좋", false, "좋/AJ"},
      {"아름답", false, "아름답/AJ"}, {"매우", false, "매우/AD"}, {"빨리", false, "빨리/AD"},
      // closed-class words of our lexicon
      {"우리", false, "우리/NP"}, {"하나", false, "하나/NR"}, {"개", false, "개/NU"},
      {"은", true, "은/PP"}, {"는", true, "는/PP"}, {"를", true, "를/PP"},
      {"에서", true, "에서/PP"}, {"에게", true, "에게/PP"}, {"으로", true, "으로/PP"},
      {"와", true, "와/PP"}, {"에서는", true, "에서/PP+는/PP"},
      {"다", true, "다/EF"}, {"습니다", true, "습니다/EF"}, {"었", true, "었/EP"},
      {"으면", true, "으면/EC"}, {"어서", true, "어서/EC"},
      {"이다", true, "이/CP+다/EF"}, {"입니다", true, "이/CP+ㅂ니다/EF"}, {"했다", true, "하/SV+었/EP+다/EF"},
      // forms whose ending merges into the stem's last syllable: a final
      // consonant taken in (가진, 됩니다), a ㄹ dropped (만듭니다, 만드는),
      // ㅂ, ㅎ and 르 stems (쉬운, 도와, 그런, 달라), 어/여 contracted
      // (줄여도, 위해서, 가졌)
      {"가진", false, "가지/VV+ㄴ/ER"}, {"됩니다", false, "되/VV+ㅂ니다/EF"},
      {"만듭니다", false, "만들/VV+ㅂ니다/EF"}, {"만드는", false, "만들/VV+는/ER"},
      {"쉬운", false, "쉽/AJ+은/ER"}, {"도와", false, "돕/VV+아/EC"}, {"그런", false, "그렇/AJ+ㄴ/ER"},
      {"달라", false, "다르/AJ+아/EC"}, {"줄여도", false, "줄이/VV+어도/EC"},
      {"위해서", false, "위하/VV+여서/EC"}, {"가졌", false, "가지/VV+었/EP"},
      // a particle written apart from its word
      {"를", false, "를/PP"}, {"에", false, "에/PP"},
      // Hanja words read in Hangul
      {"色相", false, "색상/NN"}, {"問題", false, "문제/NN"}, {"使用", false, "사용/NN"},
      {"選擇", false, "선택/NN"},
  };
  for (const Case& c : cases) {
    auto r = g.readings(c.word, c.backward);
    bool found = false;
    for (const std::string& s : r) found = found || s == c.reading;
    std::string all;
    for (const std::string& s : r) all += " [" + s + "]";
    EXPECT_TRUE(found) << c.word << " wants " << c.reading << ", has" << all;
  }
  // The readings that the split replaces are gone, and the first of each
  // word is the one the analyser should take when nothing else decides: a
  // verb before its noun homograph, a noun before the counter, the split
  // of a verb's noun before the noun.
  struct First {
    const char* word;
    const char* reading;
    const char* absent;
  } firsts[] = {
      {"먹", "먹/VV", ""},              {"가", "가/VV", ""},         {"작", "작/AJ", ""},
      {"시간", "시간/NN", ""},          {"읽기", "읽/VV+기/EN", "읽기/NN"}, {"자동적", "자동/NN+적/SF", "자동적/NN"},
      {"선택하", "선택/NN+하/SV", "선택하/VV"}, {"재", "재/PF", "재/NR"},
      // a merged form the corpus shows alone replaces the noun of its
      // spelling, one it shows with particles yields to it
      {"대한", "대하/VV+ㄴ/ER", "대한/NN"}, {"위해", "위하/VV+여/EC", "위해/NN"},
      {"줄", "줄/NN", ""}, {"그림", "그림/NN", ""}, {"분해", "분해/NN", ""},
      // an adverb alone in the corpus before its noun; determiners before
      // the pronoun and numeral of their spelling
      {"가장", "가장/AD", ""}, {"이", "이/DT", ""}, {"그", "그/DT", ""}, {"두", "두/DT", ""},
      {"몇", "몇/DT", ""},
  };
  for (const First& f : firsts) {
    auto r = g.readings(f.word, false);
    ASSERT_FALSE(r.empty()) << f.word;
    EXPECT_EQ(r[0], f.reading) << f.word;
    for (const std::string& s : r) EXPECT_NE(s, f.absent) << f.word;
  }
  // Readings that would always beat the right one: the nouns 수도 and 창의
  // over 수 + 도 and 창 + 의, the forms of 가늘다 and 내불다 over 가 + 는
  // and 내부 + 는, a whole 하-adjective over its noun and 한; a noun that
  // only its own spelling shows with 의 stays (정의).
  struct Absent {
    const char* word;
    const char* reading;
  } absents[] = {{"수도", "수도/NN"},
                 {"창의", "창의/NN"},
                 {"가는", "가늘/AJ+ㄴ/ER"},
                 {"내부는", "내불/VV+는/ER"},
                 {"만족한", "만족하/AJ+ㄴ/ER"}};
  for (const Absent& a : absents)
    for (const std::string& s : g.readings(a.word, false)) EXPECT_NE(s, a.reading) << a.word;
  auto definition = g.readings("정의", false);
  ASSERT_FALSE(definition.empty());
  EXPECT_EQ(definition[0], "정의/NN");
}

// Every offset the checked load accepted holds: the file passes its own
// check value and the format's limits.
TEST(MkWords, GeneratedDictionaryKeepsTheFormatLimits) {
  Generated g;
  ASSERT_EQ(g.rc, 0) << g.msg;
  EXPECT_EQ(g.d.forward.root_count, 0x7E7F);
  EXPECT_GT(g.d.forward.n_offsets, 1000);
  EXPECT_LE(g.d.forward.morph_size, 0xFFFF);
  EXPECT_LT(g.d.forward.area_size, 0x800000);
  EXPECT_EQ(g.d.syllables.length, 0xC8FE - 0x8100 + 1);
  // 가 has no final consonant and a bright vowel; 각 a final; 걸 a final ㄹ.
  std::string ga = mkt::ksc("가각걸");
  auto code = [&](int i) { return (uint32_t)((uint8_t)ga[2 * i] * 256 + (uint8_t)ga[2 * i + 1]); };
  EXPECT_EQ(mardok_syllable_class(&g.d.syllables, code(0)), 0x02 | 0x04);
  EXPECT_EQ(mardok_syllable_class(&g.d.syllables, code(1)), 0x01 | 0x04);
  EXPECT_EQ(mardok_syllable_class(&g.d.syllables, code(2)), 0x01 | 0x08 | 0x10);
}
