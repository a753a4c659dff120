// Korean search through the exports alone, the keyword library loaded by
// the kernel from the build's data location: pages of the Korean GIMP
// manual (gimp-help-ko, the HTML files' text with the markup dropped) and
// one written page are indexed, and each of 30 nouns is searched.
//
// For every noun each page is, by its written words (runs of Hangul
// syllables):
// - a page where the noun stands: a word is the noun alone or with a
//   particle or the copula after it (레이어, 레이어를, 레이어의,
//   레이어입니다), and holds none of the noun's other words;
// - a page where its letters are only part of another word: every word
//   holding the letters holds one of the noun's other words, listed by hand
//   (플레이어 for 레이어, 프로파일 for 파일, 선택 for 선, 원하는 for 원);
// - else neither (the noun inside a compound or a verb, 회전하기), not
//   judged.
// A search for the noun must find every page of the first kind and no page
// of the second. The pages indexed are, for each noun, the three shortest
// of each kind, so that the test stays small; every noun is judged on all
// of them.
#include <dirent.h>
#include <string.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

const char* kCorpus = "/usr/share/gimp/2.0/help/ko";

// The other words are those whose letters only happen to hold the noun's:
// a word that holds the noun's own morpheme (선형 for 선, 불투명도 for
// 투명도, 키보드 for 키) is no other word.
struct Noun {
  const char* text;
  std::vector<const char*> others;
};

const Noun kNouns[] = {
    {"레이어", {"플레이어"}},
    {"이미지", {}},
    {"채널", {}},
    {"도구", {}},
    {"경로", {}},
    {"필터", {}},
    {"그라디언트", {}},
    {"글꼴", {}},
    {"텍스트", {}},
    {"메뉴", {"메뉴얼"}},
    {"픽셀", {}},
    {"팔레트", {}},
    {"격자", {}},
    {"곡선", {}},
    {"파일", {"프로파일"}},
    {"색상", {}},
    {"붓", {}},
    {"투명도", {}},
    {"모드", {}},
    {"옵션", {}},
    {"창", {}},
    {"크기", {}},
    {"버튼", {}},
    {"탭", {}},
    {"원", {"원하", "원한", "원치", "원본", "원래", "원근", "원색"}},
    {"선", {"선택", "선명"}},
    {"점", {"점점", "점진"}},
    {"키", {"키우", "키운", "키워"}},
    {"색", {"색인"}},
    {"줄", {"줄이", "줄여", "줄일", "줄어", "줄임", "줄입", "줄인", "줄때"}},
};

// A particle or the copula after a noun (both forms of each, since the
// noun's last letter is not looked at), or nothing.
const char* const kEndings[] = {
    "", "이", "가", "을", "를", "은", "는", "의", "에", "에서", "에게", "로", "으로", "와", "과", "도", "만", "나",
    "이나", "처럼", "보다", "까지", "부터", "마다", "만을", "만이", "만의", "만으로", "에는", "에도", "에서는",
    "에서도", "에서의", "에서만", "으로는", "로는", "으로도", "로도", "으로서", "로서", "과는", "와는", "과의",
    "와의", "과도", "와도", "이다", "다", "입니다", "이며", "며", "이고", "고", "이지만", "지만", "인", "인데",
    "이라는", "라는", "이라고", "라고", "이면", "면", "이므로", "므로", "들", "들이", "들을", "들은", "들의",
    "들에", "들에서", "들도", "들과", "들로", "들만", "에서부터", "으로부터", "로부터", "이든", "든", "이라도",
    "라도", "이란", "란", "만큼", "대로"};

// A page's text: the markup dropped, the few entities the manual uses
// turned back into their characters. (Raw pointers: test files are built
// without optimisation, and the whole manual goes through here.)
std::string page_text(const std::string& html) {
  std::string out;
  out.reserve(html.size());
  const char* p = html.data();
  const char* end = p + html.size();
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '<' && *q != '&') q++;
    out.append(p, (size_t)(q - p));
    if (q == end) break;
    if (*q == '<') {
      const char* close = (const char*)memchr(q, '>', (size_t)(end - q));
      out += ' ';
      p = close == nullptr ? end : close + 1;
      continue;
    }
    static const char* const kEntities[][2] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}};
    p = q + 1;
    const char* with = "&";
    for (const auto& e : kEntities) {
      size_t n = strlen(e[0]);
      if ((size_t)(end - q) >= n && memcmp(q, e[0], n) == 0) {
        with = e[1];
        p = q + n;
      }
    }
    out += with;
  }
  return out;
}

// The distinct runs of Hangul syllables (UTF-8, three bytes each) of a
// text.
std::vector<std::string> hangul_words(const std::string& t) {
  std::vector<std::string> out;
  const unsigned char* s = (const unsigned char*)t.data();
  const unsigned char* end = s + t.size();
  const unsigned char* run = nullptr;
  for (const unsigned char* p = s; p <= end; p++) {
    // U+AC00..U+D7A3 is EA B0 80 .. ED 9E A3.
    bool hangul = p + 2 < end && *p >= 0xEA && *p <= 0xED && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80;
    if (hangul) {
      unsigned cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      hangul = cp >= 0xAC00 && cp <= 0xD7A3;
    }
    if (hangul) {
      if (run == nullptr) run = p;
      p += 2;
    } else if (run != nullptr) {
      out.emplace_back((const char*)run, (size_t)(p - run));
      run = nullptr;
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

enum Kind { kNeither, kStands, kOnlyInOther };

Kind kind_of(const Noun& n, const std::vector<std::string>& words) {
  bool holds = false, all_other = true;
  for (const std::string& w : words) {
    if (w.find(n.text) == std::string::npos) continue;
    holds = true;
    bool other = std::any_of(n.others.begin(), n.others.end(),
                             [&](const char* o) { return w.find(o) != std::string::npos; });
    if (!other) all_other = false;
    if (!other && std::any_of(std::begin(kEndings), std::end(kEndings),
                              [&](const char* e) { return w == std::string(n.text) + e; }))
      return kStands;
  }
  return holds && all_other ? kOnlyInOther : kNeither;
}

struct Page {
  std::string name, text;
  std::vector<std::string> words;  // distinct
};

std::vector<Page> read_corpus() {
  std::vector<Page> out;
  DIR* d = opendir(kCorpus);
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() <= 5 || n.compare(n.size() - 5, 5, ".html") != 0) continue;
    std::ifstream in(std::string(kCorpus) + "/" + n, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    Page p{n, page_text(ss.str()), {}};
    p.words = hangul_words(p.text);
    out.push_back(std::move(p));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
  return out;
}

// The written page: the manual has no word in which 레이어's letters stand
// inside another.
const char kWrittenPage[] =
    "이 플레이어는 음악과 동영상을 재생합니다. 플레이어의 목록에서 곡을 고르고, "
    "플레이어를 닫으면 재생이 멈춥니다.";

class KoreanSearch : public KernelFolder {
 protected:
  // The index of the noun test's setting: the stop classes KAD and KVV
  // keep adverbs and verb forms out, and tagged keywords keep the verb
  // forms that still become terms (줄 of 줄 때, 주 + ㄹ) apart from the
  // noun of their spelling by the type letter.
  void SetUp() override {
    KernelFolder::SetUp();
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\nUSE_TAGGED_KEYWORD = YES\nSTOP_KAD = YES\nSTOP_KVV = YES\n");
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"name", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"MANUAL", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"MANUAL", &table_, &count), 0) << msg_;
    char* members[] = {(char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", members, 1), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  // Inserts the page and answers its record id.
  int insert(const Page& p) {
    char* values[] = {(char*)p.name.data(), (char*)p.text.data()};
    int lengths[] = {(int)p.name.size(), (int)p.text.size()};
    EXPECT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, utf8_), 0) << msg_ << ": " << p.name;
    char* key[] = {(char*)p.name.data()};
    int id = -1;
    EXPECT_EQ(ts_table_get_record_no(msg_, table_, key, 1, &id), 0) << msg_;
    return id;
  }

  // The record ids a one-noun search finds.
  std::set<int> search(const char* noun, int room) {
    std::string where = std::string("body = '") + noun + "' ALLWORD";
    std::vector<int> ids((size_t)room), ranks((size_t)room);
    int returned = 0, total = 0;
    char keywords[1024] = "";
    EXPECT_EQ(ts_table_retrieve(msg_, table_, where.data(), nullptr, 0, utf8_, 0, ids.data(), ranks.data(), room,
                                &returned, &total, keywords, (int)sizeof keywords),
              0)
        << msg_ << ": " << where;
    EXPECT_LT(total, room) << where;
    return std::set<int>(ids.begin(), ids.begin() + std::max(0, std::min(returned, room)));
  }

  char msg_[1024] = "";
  int session_ = -1, volume_ = -1, table_ = -1;
  int utf8_ = ts_intern_charset("UTF8");
};

}  // namespace

// Measured on 2026-12-16: found on 329 of the 329 pages where the noun
// stands, and on none of the 38 pages where its letters are only part of
// another word.
TEST_F(KoreanSearch, NounFindsItsPagesAndNoWordHoldingItsLetters) {
  std::vector<Page> corpus = read_corpus();
  ASSERT_GT(corpus.size(), 100u) << "gimp-help-ko is not installed (tools/deps.sh installs it)";

  // For each noun the three shortest pages of each kind.
  std::set<size_t> chosen;
  for (const Noun& n : kNouns) {
    std::vector<std::pair<size_t, size_t>> stands, other;  // (length, page)
    for (size_t i = 0; i < corpus.size(); i++) {
      Kind k = kind_of(n, corpus[i].words);
      if (k == kStands) stands.push_back({corpus[i].text.size(), i});
      if (k == kOnlyInOther) other.push_back({corpus[i].text.size(), i});
    }
    ASSERT_FALSE(stands.empty()) << n.text;
    for (auto* v : {&stands, &other}) {
      std::sort(v->begin(), v->end());
      for (size_t k = 0; k < v->size() && k < 3; k++) chosen.insert((*v)[k].second);
    }
  }
  std::vector<Page> pages;
  for (size_t i : chosen) pages.push_back(corpus[i]);
  Page written{"written-page", kWrittenPage, {}};
  written.words = hangul_words(written.text);
  pages.push_back(written);

  std::map<int, const Page*> by_id;
  for (const Page& p : pages) by_id[insert(p)] = &p;
  ASSERT_EQ(by_id.size(), pages.size());
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;

  int stands = 0, found = 0, only_other = 0, wrongly_found = 0, nouns_with_other = 0;
  for (const Noun& n : kNouns) {
    std::set<int> hits = search(n.text, (int)pages.size() + 1);
    bool any_other = false;
    for (const auto& [id, page] : by_id) {
      Kind k = kind_of(n, page->words);
      bool hit = hits.count(id) > 0;
      if (k == kStands) {
        stands++;
        if (hit) found++;
        else ADD_FAILURE() << n.text << " not found in " << page->name;
      } else if (k == kOnlyInOther) {
        only_other++, any_other = true;
        if (hit) {
          wrongly_found++;
          ADD_FAILURE() << n.text << " found in " << page->name << ", where it is only part of another word";
        }
      }
    }
    if (any_other) nouns_with_other++;
  }
  printf("%zu nouns over %zu pages: found on %d of the %d pages where the noun stands; "
         "found on %d of the %d pages where its letters are only part of another word (%d nouns have such pages)\n",
         std::size(kNouns), pages.size(), found, stands, wrongly_found, only_other, nouns_with_other);
  RecordProperty("found", std::to_string(found) + " of " + std::to_string(stands));
  RecordProperty("wrongly_found", std::to_string(wrongly_found) + " of " + std::to_string(only_other));
  EXPECT_GE(nouns_with_other, 8);
}
