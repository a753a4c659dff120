// The table search driver through the exports: select entries run end to
// end over a table's indexes and agree with a scan of the model; a NOT
// LIKE condition becomes its LIKE entry; full-text entries through a
// stand-in index evaluator combine, collect keywords and page as a search
// must; the query list is empty after every run; a search cut short by
// the time limit returns what it found and says it is partial.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tins.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/hwzl-api/hwzl_open_table.h"
#include "tests/src-ts/ts-ftix_word_cutter.h"

namespace {

constexpr int kRecords = 240;

// Record i of the model.
struct Row {
  int id;
  std::string title;
  int n;
};
Row row(int i) {
  const char* stems[] = {"apple", "apricot", "banana", "cherry", "date", "grape", "it's", "x' or '1"};
  return {i + 1, std::string(stems[i % 8]) + std::to_string(i % 5), (i * 7) % 100};
}

class Search : public OpenTable {
 protected:
  Search()
      : OpenTable({{"id", "INT32 PRIMARY"}, {"title", "STRING VERBATIM"}, {"n", "INT32"}, {"body", "TEXT"}}, "SRCH") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"title", "n", "body"}) {
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0) << msg_;
    }
    for (int i = 0; i < kRecords; i++) {
      Row r = row(i);
      std::string id = std::to_string(r.id), n = std::to_string(r.n), body = "word" + std::to_string(i % 3);
      char* values[] = {id.data(), r.title.data(), n.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)r.title.size(), (int)n.size(), (int)body.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
    ASSERT_EQ(tins_index_incrementally(h_->owner_session, h_->table), 0) << msg_;
    saved_ = *ts2eval_entries();
  }
  void TearDown() override {
    *ts2eval_entries() = saved_;
    OpenTable::TearDown();
  }
  // Every record id the select text selects, by running it.
  std::vector<int> run_select(const std::string& text, const std::string& exclusion = "") {
    std::vector<int> ids(kRecords + 1, -1), ranks(kRecords + 1, -1);
    int returned = -1, total = -1;
    EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)text.c_str(), (char*)exclusion.c_str()), 0) << msg_;
    EXPECT_EQ(ts2_table_search(msg_, table_, ids.data(), ranks.data(), 0, kRecords + 1, &returned, &total, nullptr,
                               nullptr, 0),
              0)
        << text << ": " << msg_;
    EXPECT_EQ(returned, total);
    if (returned < 0) return {};
    ids.resize(returned);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<int> model(std::function<bool(const Row&)> keep) {
    std::vector<int> out;
    for (int i = 0; i < kRecords; i++)
      if (keep(row(i))) out.push_back(i);
    return out;
  }
  int list_count() { return ts2ftbl_context(h_)->queries.count; }
  std::string log_text() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  C_TABLE_HANDLE* h_ = nullptr;
  T_SEARCH_ENTRIES saved_ = *ts2eval_default_entries();
  PlainWordCutter cutter_;  // the TEXT field's words
};

TEST_F(Search, SelectConditionsAgreeWithTheModel) {
  auto starts = [](const Row& r, const char* p) { return r.title.compare(0, strlen(p), p) == 0; };
  struct Case {
    std::string text;
    std::function<bool(const Row&)> keep;
  } cases[] = {
      {"title = 'banana3'", [](const Row& r) { return r.title == "banana3"; }},
      {"title like 'ap*'", [&](const Row& r) { return starts(r, "ap"); }},
      {"title like '*2'", [](const Row& r) { return r.title.back() == '2'; }},
      {"title like 'd?te1'", [](const Row& r) { return r.title == "date1"; }},
      {"title like 'cherr?" "?'", [&](const Row& r) { return starts(r, "cherr") && r.title.size() == 7; }},
      {"title like 'a*e3'", [&](const Row& r) { return starts(r, "a") && r.title.size() > 2 && r.title.substr(r.title.size() - 2) == "e3"; }},
      {"title < 'banana'", [](const Row& r) { return r.title < "banana"; }},
      {"title <= 'banana0'", [](const Row& r) { return r.title <= "banana0"; }},
      {"title > 'grape'", [](const Row& r) { return r.title > "grape"; }},
      {"title >= 'grape4'", [](const Row& r) { return r.title >= "grape4"; }},
      {"n = '49'", [](const Row& r) { return r.n == 49; }},
      {"n < '10'", [](const Row& r) { return r.n < 10; }},
      {"n >= '93'", [](const Row& r) { return r.n >= 93; }},
      {"n > '20' AND n <= '30'", [](const Row& r) { return r.n > 20 && r.n <= 30; }},
      {"title like 'a*' OR n = '0'", [&](const Row& r) { return starts(r, "a") || r.n == 0; }},
      {"title like 'a*' ANDNOT title like '*1'", [&](const Row& r) { return starts(r, "a") && r.title.back() != '1'; }},
      {"title like 'a*' AND NOT n < '50'", [&](const Row& r) { return starts(r, "a") && !(r.n < 50); }},
      {"n < '10' OR n > '90' AND title like 'c*'",
       [&](const Row& r) { return r.n < 10 || (r.n > 90 && starts(r, "c")); }},
      {"(n < '10' OR n > '90') AND title like 'c*'",
       [&](const Row& r) { return (r.n < 10 || r.n > 90) && starts(r, "c"); }},
      {"title not like 'a*'", [&](const Row& r) { return !starts(r, "a"); }},
      {"title like 'x*'", [&](const Row& r) { return starts(r, "x"); }},
      {"title = 'x\\' or \\'12'", [](const Row& r) { return r.title == "x' or '12"; }},
  };
  for (const Case& c : cases) {
    std::vector<int> want = model(c.keep);
    EXPECT_EQ(run_select(c.text), want) << c.text;
    EXPECT_EQ(list_count(), 0);
  }
}

TEST_F(Search, SeveralSelectEntriesIntersectAndAnExclusionTextRemoves) {
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"title like 'a*'", nullptr), 0) << msg_;
  std::vector<int> got = run_select("n < '50'", "title like '*3'");
  std::vector<int> want = model([](const Row& r) { return r.title[0] == 'a' && r.n < 50 && r.title.back() != '3'; });
  EXPECT_EQ(got, want);
  // A NOT LIKE exclusion text keeps what its LIKE selects.
  EXPECT_EQ(run_select("n < '50'", "title not like 'a*'"),
            model([](const Row& r) { return r.title[0] == 'a' && r.n < 50; }));
}

TEST_F(Search, NotLikeBecomesAQuotedLikeEntry) {
  C_QUERY_LIST* q = &ts2ftbl_context(h_)->queries;
  struct Case {
    const char* text;
    const char* entry;
  } cases[] = {
      {"title not like 'abc'", "title like 'abc'"},
      {"title NOT LIKE 'it\\'s*'", "title like 'it\\'s*'"},
      {"title not like 'x\\' or \\'1*'", "title like 'x\\' or \\'1*'"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)c.text, nullptr), 0) << msg_;
    ASSERT_EQ(q->count, 1);
    T_QUERY_ENTRY e;
    ASSERT_EQ(qlist_get(q, 0, &e), 0);
    EXPECT_STREQ(e.value, c.entry);
    EXPECT_EQ(e.exclude, 1);
    EXPECT_EQ(e.method, QLIST_METHOD_SELECT);
    EXPECT_EQ(e.verbatim, 1);
    qlist_clear(q);
  }
  // The records of the value with its quote are the ones left out, and
  // nothing of the value turns into a condition of its own.
  EXPECT_EQ(run_select("title not like 'x\\' or \\'1*'"),
            model([](const Row& r) { return r.title.compare(0, 8, "x' or '1") != 0; }));
  EXPECT_EQ(run_select("title not like 'it\\'s*'"),
            model([](const Row& r) { return r.title.compare(0, 4, "it's") != 0; }));
  // The rewrite meets the value as the condition parser cut it; given it
  // raw, with its quotes unescaped, the LIKE text it makes must still be
  // one condition over that value, or the driver would run its pieces (a
  // text made without the escapes reads "title like 'x' or '1*'": an OR of
  // two conditions selecting other records).
  for (const char* raw : {"x' or '1*", "it's*"}) {
    char text[256];
    ASSERT_EQ(ts2ftbl_like_condition_text(msg_, text, sizeof text, "title", raw), 0) << msg_;
    const std::string prefix(raw, strlen(raw) - 1);
    EXPECT_EQ(run_select(std::string(text) + " AND n >= '0'"),
              model([&](const Row& r) { return r.title.compare(0, prefix.size(), prefix) == 0; }))
        << text;
  }
  EXPECT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"title not like 'abc' AND n = '1'", nullptr), -1);
  EXPECT_STREQ(msg_, "'not like' can't be used with other select operation.");
  EXPECT_EQ(list_count(), 0);
}

// A stand-in index evaluator: the value names the records "1 5 9", the
// keywords are the value's own words after "|".
struct FakeIndex {
  static int create(C_INDEX_EVALUATOR** out, char*, C_TABLE_HANDLE*) {
    static int object;
    *out = (C_INDEX_EVALUATOR*)&object;
    return 0;
  }
  static std::string& keywords() {
    static std::string k;
    return k;
  }
  static std::vector<int32_t>& ids() {
    static std::vector<int32_t> v;
    return v;
  }
  static int eval(C_INDEX_EVALUATOR*, const char** kw, const char*, const char*, const char* value, int, int, int,
                  int, int, int) {
    std::string v = value;
    size_t bar = v.find('|');
    keywords() = bar == std::string::npos ? "" : v.substr(bar + 1);
    ids().clear();
    for (size_t at = 0; at < bar && at < v.size();) {
      size_t end = v.find(' ', at);
      if (end == std::string::npos || end > bar) end = bar;
      if (end > at) ids().push_back(std::stoi(v.substr(at, end - at)));
      at = end + 1;
    }
    *kw = keywords().c_str();
    if (hook) hook();
    return 0;
  }
  static int take(C_INDEX_EVALUATOR*, int32_t** out, uint32_t** ranks, uint8_t** match, int32_t* count) {
    int32_t n = (int32_t)ids().size();
    *out = n ? srch_alloc_int32("test", __LINE__, n) : nullptr;
    uint32_t* r = n ? srch_alloc_uint32("test", __LINE__, n) : nullptr;
    for (int32_t i = 0; i < n; i++) {
      (*out)[i] = ids()[i];
      r[i] = 100 + ids()[i];
    }
    if (ranks) {
      *ranks = r;
    } else {
      srch_heap_free(r);
    }
    if (match) *match = nullptr;
    *count = n;
    return 0;
  }
  static void install() {
    T_SEARCH_ENTRIES* t = ts2eval_entries();
    t->ixeva_create = create;
    t->ixeva_release = [](C_INDEX_EVALUATOR*) {};
    t->ixeva_init = [](C_INDEX_EVALUATOR*) { return 0; };
    t->ixeva_eval_query = eval;
    t->ixeva_take_result = take;
  }
  static inline std::function<void()> hook;
};

class FullText : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    FakeIndex::install();
    FakeIndex::hook = nullptr;
  }
  void TearDown() override {
    FakeIndex::hook = nullptr;
    Search::TearDown();
  }
  int add(const char* value, const char* value2 = "") {
    return ts2_table_add_search_query(msg_, table_, (char*)"ix_body", (char*)value, (char*)value2, 0, -1, 0, 0, 0, 0);
  }
  struct Page {
    int r;
    std::vector<int> ids, ranks;
    int returned, total;
    std::string keywords;
  };
  Page search(int start, int count, int keyword_size = 64) {
    Page p;
    p.ids.assign(32, -7);
    p.ranks.assign(32, -7);
    p.returned = p.total = -1;
    std::vector<char> kw(keyword_size + 8, 'Z');
    int kw_length = -1;
    p.r = ts2_table_search(msg_, table_, p.ids.data(), p.ranks.data(), start, count, &p.returned, &p.total, kw.data(),
                           &kw_length, keyword_size);
    p.keywords = kw.data();
    if (p.r == 0) {
      EXPECT_EQ(kw_length, (int)p.keywords.size());
    }
    return p;
  }
};

TEST_F(FullText, AddingChecksTheIndexAndTheMethod) {
  EXPECT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"ix_body", (char*)"a", nullptr, 10, -1, 0, 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "function not support select method (C5660)");
  EXPECT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"ix_n", (char*)"a", nullptr, 0, -1, 0, 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "function not applicable to non-text field (C5661)");
  EXPECT_EQ(ts2_table_add_search_query(msg_, table_, (char*)"none", (char*)"a", nullptr, 0, -1, 0, 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "cannot get index field type for 'none' (C47922)");
  ASSERT_EQ(add("1 2|a", "2|b"), 0) << msg_;
  C_QUERY_LIST* q = &ts2ftbl_context(h_)->queries;
  ASSERT_EQ(q->count, 2);
  T_QUERY_ENTRY e;
  ASSERT_EQ(qlist_get(q, 1, &e), 0);
  EXPECT_EQ(e.exclude, 1);
  EXPECT_EQ(e.rank_option, -1);
  EXPECT_STREQ(e.op, "=");
  EXPECT_EQ(e.language, ts_conf()->language);
}

TEST_F(FullText, EntriesCombineAndKeywordsAreCollectedAndSubtracted) {
  ASSERT_EQ(add("1 3 5 7 9|abcd", "5|abcd"), 0) << msg_;
  ASSERT_EQ(add("3 5 7 8|efghi"), 0) << msg_;
  Page p = search(0, 10, 10);
  ASSERT_EQ(p.r, 0) << msg_;
  EXPECT_EQ(p.total, 2);  // {1,3,5,7,9} minus {5}, with {3,5,7,8}
  ASSERT_EQ(p.returned, 2);
  // Display ranks: equal computed ranks order by id; 10000 less the low
  // bits of the ids.
  EXPECT_EQ(std::set<int>(p.ids.begin(), p.ids.begin() + 2), (std::set<int>{3, 7}));
  EXPECT_EQ(p.ranks[0], 10000 - (p.ids[0] & 0xFF));
  EXPECT_EQ(p.keywords, "efghi");  // "abcd" went with the exclusion's keywords
  EXPECT_EQ(list_count(), 0);

  ASSERT_EQ(add("1|abcd"), 0);
  ASSERT_EQ(add("1|efghi"), 0);
  p = search(0, 10, 10);
  EXPECT_EQ(p.keywords, "abcd efg");
}

TEST_F(FullText, PagesAtTheEdges) {
  struct Case {
    int start, count, returned;
  } cases[] = {{0, 3, 3}, {3, 5, 2}, {5, 5, 0}, {9, 5, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(add("10 11 12 13 14|w"), 0) << msg_;
    Page p = search(c.start, c.count);
    ASSERT_EQ(p.r, 0) << msg_;
    EXPECT_EQ(p.total, 5);
    EXPECT_EQ(p.returned, c.returned) << c.start << "," << c.count;
    EXPECT_EQ(p.ids[c.returned], -7) << "nothing written past the page";
  }
  ASSERT_EQ(add("10|w"), 0);
  Page p = search(-1, 10);
  EXPECT_EQ(p.r, -1);
  EXPECT_NE(std::string(msg_).find("out of record range: (-1,10) (C3234)"), std::string::npos) << msg_;
  EXPECT_EQ(list_count(), 0) << "a failed run empties the list too";
}

TEST_F(FullText, AFirstExclusionSetLeavesNothingAndSelectEntriesRunOverTheFound) {
  ASSERT_EQ(add("", "1 2|x"), 0);
  ASSERT_EQ(add("1 2 3|y"), 0);
  Page p = search(0, 10);
  ASSERT_EQ(p.r, 0) << msg_;
  EXPECT_EQ(p.total, 0);
  // Full-text records 0..9, then a select entry keeps those whose n < 40.
  ASSERT_EQ(add("0 1 2 3 4 5 6 7 8 9|y"), 0);
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"n < '40'", nullptr), 0) << msg_;
  p = search(0, 20);
  ASSERT_EQ(p.r, 0) << msg_;
  std::vector<int> got(p.ids.begin(), p.ids.begin() + p.returned);
  std::sort(got.begin(), got.end());
  std::vector<int> want;
  for (int i = 0; i < 10; i++)
    if (row(i).n < 40) want.push_back(i);
  EXPECT_EQ(got, want);
}

TEST_F(FullText, TheKernelsIndexEvaluatorFailsAnEntryWithItsMessage) {
  // The kernel's index evaluator cuts the value into keywords through the
  // language module, which this table's data location lacks.
  *ts2eval_entries() = *ts2eval_default_entries();
  ASSERT_EQ(add("1|a"), 0);
  Page p = search(0, 10);
  EXPECT_EQ(p.r, -1);
  EXPECT_STREQ(msg_, "Korean language module not installed.");
  EXPECT_EQ(list_count(), 0);
}

// The evaluator finds the time limit passed: the run still returns its
// records, logs the cut and says it is partial until the next search.
TEST_F(FullText, ACutShortSearchReturnsWhatItFoundAndIsPartial) {
  int32_t saved = ts_conf()->retrieval_time_out;
  ts_conf()->retrieval_time_out = 5;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h_);
  FakeIndex::hook = [c] {
    c->start_time -= 60;
    EXPECT_EQ(ts2ftbl_search_timed_out(c), 1);
  };
  ASSERT_EQ(add("4 6|k"), 0);
  Page p = search(0, 10);
  ts_conf()->retrieval_time_out = saved;
  ASSERT_EQ(p.r, 0) << msg_;
  EXPECT_EQ(p.returned, 2);
  int partial = -1;
  ASSERT_EQ(ts2_table_get_search_partial(msg_, table_, &partial), 0);
  EXPECT_EQ(partial, 1);
  EXPECT_NE(log_text().find("search cut short by RETRIEVAL_TIME_OUT (5 s)"), std::string::npos);
  FakeIndex::hook = nullptr;
  ASSERT_EQ(add("4|k"), 0);
  ASSERT_EQ(search(0, 10).r, 0);
  ASSERT_EQ(ts2_table_get_search_partial(msg_, table_, &partial), 0);
  EXPECT_EQ(partial, 0);
}

// Once the time limit has cut the search short, a list evaluated from then
// on may lack records. It may stand as a part of the result, but taken away
// by an exclusion, an ANDNOT or a NOT LIKE it would keep records the removed
// condition matches: the search fails instead.
TEST_F(FullText, ACutShortListIsNeverTakenAway) {
  int32_t saved = ts_conf()->retrieval_time_out;
  ts_conf()->retrieval_time_out = 5;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h_);
  const struct {
    const char* excluded;  // of the full-text entry
    const char* select;    // a select entry after it, or none
    bool fails;
  } cases[] = {
      {"6|x", nullptr, true},
      {"", "n >= '0' ANDNOT n >= '50'", true},
      {"", "title not like 'a*'", true},
      {"", "(n < '50') AND NOT (n < '20')", true},
      {"", "n < '50'", false},  // a part, kept: the search is partial
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.excluded) + " / " + (k.select ? k.select : ""));
    // The first evaluation passes the limit and notices.
    int calls = 0;
    FakeIndex::hook = [c, &calls] {
      if (calls++ > 0) return;
      c->start_time -= 60;
      EXPECT_EQ(ts2ftbl_search_timed_out(c), 1);
    };
    ASSERT_EQ(add("4 6|k", k.excluded), 0) << msg_;
    if (k.select != nullptr) {
      ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)k.select, nullptr), 0) << msg_;
    }
    Page p = search(0, 10);
    if (k.fails) {
      EXPECT_EQ(p.r, -1);
      EXPECT_NE(std::string(msg_).find("retrieval timed out (C814916)"), std::string::npos) << msg_;
    } else {
      EXPECT_EQ(p.r, 0) << msg_;
    }
    EXPECT_EQ(list_count(), 0);
  }
  FakeIndex::hook = nullptr;
  ts_conf()->retrieval_time_out = saved;
}

}  // namespace
