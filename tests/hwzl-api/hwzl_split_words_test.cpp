// Words the query analysis cuts into parts (대화상자 into 대화 and 상자,
// 방향키 into 방향 and 키), searched as the product searches a user's words
// (ALLWORDTHRUINDEX), over sentences of the Korean LibreOffice help that
// the dictionary build never reads (tests/data/keywords/split-words.txt,
// whose head says how they were chosen). The keyword library is the
// build's, at the shipped settings.
//
// Every sentence is one record. For each word a record is
// - relevant when a run of its Hangul syllables is the word alone or with
//   a particle after it (방향키, 방향키를);
// - not relevant when it does not hold the word's letters at all (the
//   word's own "-" records hold its parts apart, in two sentences);
// - else not judged (the word inside a longer one).
// Recall and precision of the search over all words are printed, and each
// must be at least 0.99. A record can still hold a word's parts in one
// written word without the word (납입액(할인) holds 할인 and 액): the parts
// of one written word share its location, in whatever order they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

constexpr double kGoal = 0.99;
// QUERY_COMPOUND_LEVEL as shipped: the level the search cuts a query at.
constexpr int kQueryLevel = 2;

// A particle or the copula after a noun, or nothing.
const char* const kEndings[] = {"",   "이",   "가",   "을",     "를",     "은", "는",   "의",   "에",   "에서",
                                "로", "으로", "와",   "과",     "도",     "만", "에는", "에서는", "으로는", "로는",
                                "이나", "나", "이다", "입니다", "들", "들을", "들의", "들이"};

struct Word {
  std::string text;
  std::vector<std::string> parts;
};

struct Record {
  std::string page, text;
  size_t word;  // the word it was chosen for
};

struct Set {
  std::vector<Word> words;
  std::vector<Record> records;
};

Set read_set() {
  Set s;
  std::ifstream in(std::string(TQV_SOURCE_DIR) + "/tests/data/keywords/split-words.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] == '#') continue;
    if (line[0] == 'w') {
      Word w;
      size_t at = 2;
      while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        std::string t = line.substr(at, end - at);
        if (w.text.empty())
          w.text = t;
        else
          w.parts.push_back(t);
        at = end + 1;
      }
      s.words.push_back(w);
      continue;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos || s.words.empty()) continue;
    s.records.push_back({line.substr(2, tab - 2), line.substr(tab + 1), s.words.size() - 1});
  }
  return s;
}

// The runs of Hangul syllables (UTF-8, three bytes each) of a text.
std::vector<std::string> hangul_runs(const std::string& t) {
  std::vector<std::string> out;
  size_t run = std::string::npos;
  for (size_t i = 0; i <= t.size(); i++) {
    bool hangul = false;
    if (i + 2 < t.size()) {
      const unsigned char* p = (const unsigned char*)t.data() + i;
      if (p[0] >= 0xEA && p[0] <= 0xED && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        unsigned cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        hangul = cp >= 0xAC00 && cp <= 0xD7A3;
      }
    }
    if (hangul) {
      if (run == std::string::npos) run = i;
      i += 2;
    } else if (run != std::string::npos) {
      out.push_back(t.substr(run, i - run));
      run = std::string::npos;
    }
  }
  return out;
}

enum Judgement { kRelevant, kNotRelevant, kNotJudged };

Judgement judge(const Word& w, const std::string& text) {
  if (text.find(w.text) == std::string::npos) return kNotRelevant;
  for (const std::string& r : hangul_runs(text))
    if (r.rfind(w.text, 0) == 0 &&
        std::any_of(std::begin(kEndings), std::end(kEndings), [&](const char* e) { return r == w.text + e; }))
      return kRelevant;
  return kNotJudged;
}

class SplitWords : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\n");
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"name", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"HELP", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"HELP", &table_, &count), 0) << msg_;
    char* members[] = {(char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", members, 1), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  int insert(const std::string& name, const std::string& text) {
    char* values[] = {(char*)name.data(), (char*)text.data()};
    int lengths[] = {(int)name.size(), (int)text.size()};
    EXPECT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, utf8_), 0) << msg_ << ": " << name;
    char* key[] = {(char*)name.data()};
    int id = -1;
    EXPECT_EQ(ts_table_get_record_no(msg_, table_, key, 1, &id), 0) << msg_;
    return id;
  }

  std::set<int> search(const std::string& where, int room) {
    std::vector<int> ids((size_t)room), ranks((size_t)room);
    int returned = 0, total = 0;
    char keywords[1024] = "";
    EXPECT_EQ(ts_table_retrieve(msg_, table_, (char*)where.c_str(), nullptr, 0, utf8_, 0, ids.data(), ranks.data(),
                                room, &returned, &total, keywords, (int)sizeof keywords),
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

TEST_F(SplitWords, ASplitWordIsFoundWhereItsPartsStandTogether) {
  Set set = read_set();
  ASSERT_GE(set.words.size(), 40u);
  std::map<int, const Record*> by_id;
  for (size_t i = 0; i < set.records.size(); i++)
    by_id[insert("r" + std::to_string(i), set.records[i].text)] = &set.records[i];
  ASSERT_EQ(by_id.size(), set.records.size());
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;

  int relevant = 0, found = 0, wrong = 0, apart = 0;
  for (size_t w = 0; w < set.words.size(); w++) {
    const Word& word = set.words[w];
    // Every word must be one the analysis cuts: the test is about those.
    char cooked[256] = "";
    int length = 0;
    ASSERT_EQ(ts2_session_cook_user_query(msg_, session_, cooked, &length, (char*)word.text.c_str(),
                                          (int)sizeof cooked, 1, 0, utf8_, kQueryLevel),
              0)
        << msg_;
    EXPECT_NE(std::string(cooked, (size_t)length).find(' '), std::string::npos) << word.text << " is not cut";
    std::set<int> hits = search("body = '" + word.text + "' ALLWORDTHRUINDEX", (int)by_id.size() + 1);
    for (const auto& [id, r] : by_id) {
      const Judgement j = judge(word, r->text);
      const bool hit = hits.count(id) > 0;
      if (j == kRelevant) {
        relevant++;
        if (hit)
          found++;
        else
          printf("%s not found in %s: %s\n", word.text.c_str(), r->page.c_str(), r->text.c_str());
      } else if (j == kNotRelevant && hit) {
        wrong++;
        printf("%s found in %s, which does not hold it: %s\n", word.text.c_str(), r->page.c_str(), r->text.c_str());
      }
      if (j == kNotRelevant && r->word == w) apart++;
    }
  }
  const double recall = relevant > 0 ? (double)found / relevant : 0;
  const double precision = found + wrong > 0 ? (double)found / (found + wrong) : 0;
  printf("%zu split words over %zu records (%d holding parts apart): recall %.3f (%d of %d), precision %.3f (%d "
         "wrong)\n",
         set.words.size(), by_id.size(), apart, recall, found, relevant, precision, wrong);
  RecordProperty("recall", std::to_string(recall));
  RecordProperty("precision", std::to_string(precision));
  EXPECT_GE(recall, kGoal);
  EXPECT_GE(precision, kGoal);
}
