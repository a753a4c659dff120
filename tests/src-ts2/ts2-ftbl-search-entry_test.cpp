// The driver's key listing, statement retrieval and clustering through the
// exports: the select queries' conditions reach the index evaluator as one
// condition on one index and the keys it lists reach the caller's buffers
// cut to their size; the statement retrieval hands the caller's keyword
// arrays to the statement evaluator; clustering cooks each record's joined
// field texts through the language module and hands them to the modules.
// Unbuilt evaluators fail with their "not available." text, and the query
// list is empty after every listing.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "sys/sy-dl.h"
#include "tests/hwzl-api/hwzl_open_table.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// What the stand-in index evaluator was asked, and what it lists.
struct Asked {
  int created = 0;
  std::string index, first, lower, upper;
  int kind = -1, lower_kind = -1, upper_kind = -1, descending = -1, max_keys = -1, max_records = -1, key_size = -1;
  std::vector<std::string> keys;  // what it writes
};
Asked g_asked;
int g_object;  // the address stands for an evaluator

void stand_in_index_evaluator(T_SEARCH_ENTRIES* t) {
  t->ixeva_create = [](C_INDEX_EVALUATOR** out, char*, C_TABLE_HANDLE*) {
    g_asked.created++;
    *out = (C_INDEX_EVALUATOR*)&g_object;
    return 0;
  };
  t->ixeva_release = [](C_INDEX_EVALUATOR*) {};
  t->ixeva_init = [](C_INDEX_EVALUATOR*) { return 0; };
  t->ixeva_select_entry = [](C_INDEX_EVALUATOR*, int max_keys, int max_records, int key_size, char* keys,
                             int32_t** lists, int32_t* count, int32_t* counts, int descending,
                             C_SELECT_CONDITION* c) {
    g_asked.index = c->index_name ? c->index_name : "";
    g_asked.first = selcond_first(c);
    g_asked.lower = selcond_lower(c);
    g_asked.upper = selcond_upper(c);
    g_asked.kind = selcond_kind(c);
    g_asked.lower_kind = selcond_lower_kind(c);
    g_asked.upper_kind = selcond_upper_kind(c);
    g_asked.descending = descending;
    g_asked.max_keys = max_keys;
    g_asked.max_records = max_records;
    g_asked.key_size = key_size;
    int n = 0;
    for (const std::string& k : g_asked.keys) {
      if (n == max_keys) break;
      snprintf(keys + (size_t)n * (size_t)key_size, (size_t)key_size, "%s", k.c_str());
      counts[n] = n + 1 < max_records ? n + 1 : max_records;
      for (int j = 0; j < counts[n]; j++) lists[n][j] = 100 * n + j;
      n++;
    }
    *count = n;
    return 0;
  };
}

class Listing : public OpenTable {
 protected:
  Listing() : OpenTable({{"id", "INT32 PRIMARY"}, {"tag", "STRING"}, {"body", "STRING"}}, "LIST") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"tag", "body"}) {
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0) << msg_;
    }
    for (int i = 0; i < 3; i++) {
      std::string id = std::to_string(i + 1), tag = "tag" + std::to_string(i), body = "alpha beta " + tag;
      char* values[] = {id.data(), tag.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)tag.size(), (int)body.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
    saved_ = *ts2eval_entries();
    g_asked = Asked();
  }
  void TearDown() override {
    *ts2eval_entries() = saved_;
    OpenTable::TearDown();
  }
  int add(const char* select) {
    return ts2_table_add_select_query(msg_, table_, (char*)select, (char*)"");
  }
  // A listing of at most 3 keys of key_size bytes, 2 records each.
  int list(int key_size, int descending = 0) {
    keys_.assign(3, std::string(16, '#'));
    for (int k = 0; k < 3; k++) key_ptrs_[k] = keys_[k].data();
    for (int k = 0; k < 3; k++) list_ptrs_[k] = lists_[k];
    count_ = -1;
    return ts2_table_select_entry(msg_, table_, 3, 2, key_size, key_ptrs_, list_ptrs_, &count_, counts_, descending);
  }
  int list_count() { return ts2ftbl_context(h_)->queries.count; }

  C_TABLE_HANDLE* h_ = nullptr;
  T_SEARCH_ENTRIES saved_ = *ts2eval_default_entries();
  std::vector<std::string> keys_;
  char* key_ptrs_[3];
  int lists_[3][2];
  int* list_ptrs_[3];
  int counts_[3] = {-1, -1, -1};
  int count_ = -1;
};

TEST_F(Listing, TheConditionsOfTheSelectQueriesBecomeOneIndexCondition) {
  stand_in_index_evaluator(ts2eval_entries());
  g_asked.keys = {"tag1", "tag2", "tag3", "tag4"};
  ASSERT_EQ(add("tag >= 'tag1' AND (tag < 'tag3')"), 0) << msg_;
  ASSERT_EQ(list(16, 1), 0) << msg_;
  EXPECT_EQ(g_asked.index, "tag");
  EXPECT_EQ(g_asked.lower, "tag1");
  EXPECT_EQ(g_asked.lower_kind, 1);
  EXPECT_EQ(g_asked.upper, "tag3");
  EXPECT_EQ(g_asked.upper_kind, 2);
  EXPECT_EQ(g_asked.descending, 1);
  EXPECT_EQ(g_asked.max_keys, 3);
  EXPECT_EQ(g_asked.max_records, 2);
  // At most max_keys keys, each with its records.
  ASSERT_EQ(count_, 3);
  EXPECT_STREQ(keys_[0].c_str(), "tag1");
  EXPECT_STREQ(keys_[2].c_str(), "tag3");
  EXPECT_EQ(counts_[0], 1);
  EXPECT_EQ(counts_[1], 2);
  EXPECT_EQ(lists_[1][1], 101);
  EXPECT_EQ(list_count(), 0);
}

TEST_F(Listing, KeysAreCutToTheCallersKeySize) {
  stand_in_index_evaluator(ts2eval_entries());
  g_asked.keys = {"a-long-key-text", "b"};
  ASSERT_EQ(add("tag = 'x'"), 0) << msg_;
  ASSERT_EQ(list(5), 0) << msg_;
  ASSERT_EQ(count_, 2);
  EXPECT_EQ(keys_[0], std::string("a-lo\0###########", 16));
  EXPECT_STREQ(keys_[1].c_str(), "b");
  // The byte after the caller's key size is never written.
  EXPECT_EQ(keys_[0][5], '#');
  EXPECT_EQ(g_asked.kind, 1);  // exact
  EXPECT_EQ(g_asked.first, "x");
}

TEST_F(Listing, WithoutSelectQueriesNoKeyIsListedAndNoEvaluatorMade) {
  // A listing without select queries never needs an index evaluator.
  ASSERT_EQ(list(16), 0) << msg_;
  EXPECT_EQ(count_, 0);
  // The kernel's own index evaluator lists the keys of the condition.
  ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"tag", (char*)"tag1", 1, nullptr, 0), 0) << msg_;
  ASSERT_EQ(add("tag = 'tag1'"), 0) << msg_;
  ASSERT_EQ(list(16), 0) << msg_;
  ASSERT_EQ(count_, 1);
  EXPECT_STREQ(keys_[0].c_str(), "tag1");
  ASSERT_EQ(counts_[0], 1);
  EXPECT_EQ(lists_[0][0], 1);
  EXPECT_EQ(list_count(), 0);
}

TEST_F(Listing, RefusedConditionsEmptyTheListToo) {
  stand_in_index_evaluator(ts2eval_entries());
  struct Case {
    const char* select;
    const char* text;
  } cases[] = {
      {"tag = 'a' AND NOT tag = 'b'", "LIST "},
      {"tag = 'a' OR body = 'b'", "LIST "},
      // Kept as its LIKE with the records removed: listing the LIKE would
      // give the opposite keys.
      {"tag not like 'a*'", "LIST an excluding select query can't be used in a key listing."},
      {"", "LIST an excluding select query can't be used in a key listing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    if (c.select[0] != 0)
      ASSERT_EQ(add(c.select), 0) << msg_;
    else
      ASSERT_EQ(ts2_table_add_select_query(msg_, table_, (char*)"tag = 'a'", (char*)"tag = 'b'"), 0) << msg_;
    EXPECT_EQ(list(16), -1);
    EXPECT_EQ(std::string(msg_).rfind(c.text, 0), 0u) << msg_;
    EXPECT_EQ(list_count(), 0);
  }
  EXPECT_EQ(g_asked.max_keys, -1) << "no listing ran";
}

// One key range answers only conditions ANDed on one index. An OR or an
// ANDNOT between them, a second pattern or an empty value used to be
// dropped (x = 'a' OR x = 'b' listed b's keys alone); each is now refused,
// and nothing is listed.
TEST_F(Listing, ConnectivesAKeyRangeCannotSayAreRefused) {
  stand_in_index_evaluator(ts2eval_entries());
  g_asked.keys = {"a"};
  struct Case {
    const char* select;
    const char* text;
  } cases[] = {
      {"tag = 'a' OR tag = 'b'", "LIST 'OR' can't join conditions in a key listing."},
      {"(tag >= 'a') or (tag < 'c')", "LIST 'OR' can't join conditions in a key listing."},
      {"tag >= 'a' ANDNOT tag = 'b'", "LIST 'ANDNOT' can't join conditions in a key listing."},
      {"tag = 'a' AND tag like 'b*'", "LIST only one '=' or 'like' condition can be used in a key listing."},
      {"tag = ''", "LIST empty value in a key listing condition."},
      {"tag >= 'a' AND tag = ''", "LIST empty value in a key listing condition."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    ASSERT_EQ(add(c.select), 0) << msg_;
    EXPECT_EQ(list(16), -1);
    EXPECT_STREQ(msg_, c.text);
    EXPECT_EQ(list_count(), 0);
  }
  EXPECT_EQ(g_asked.max_keys, -1) << "no listing ran";
  // Two select queries are ANDed the same way: a second pattern is refused.
  ASSERT_EQ(add("tag = 'a'"), 0) << msg_;
  ASSERT_EQ(add("tag = 'b'"), 0) << msg_;
  EXPECT_EQ(list(16), -1);
  EXPECT_STREQ(msg_, "LIST only one '=' or 'like' condition can be used in a key listing.");
  // A pattern within bounds is one range.
  ASSERT_EQ(add("tag like 't*' AND tag < 'tag2'"), 0) << msg_;
  ASSERT_EQ(list(16), 0) << msg_;
  EXPECT_EQ(g_asked.first, "t");
  EXPECT_EQ(g_asked.upper, "tag2");
}

// ---- statement retrieval ----

struct Retrieved {
  std::string where, clause;
  int limit = -1, size = -1, language = -1, charset = -1;
};
Retrieved g_retrieved;

TEST_F(Listing, RetrievalHandsTheCallersKeywordArraysToTheStatementEvaluator) {
  int ids[4] = {-1, -1, -1, -1}, match[4] = {-1, -1, -1, -1}, lengths[2] = {-1, -1};
  unsigned int ranks[4] = {};
  char k0[8] = "", k1[8] = "";
  char* keywords[] = {k0, k1};
  int returned = 7, total = 7, found = 7;
  // A failing statement leaves the counts at 0, its text prefixed.
  EXPECT_EQ(ts_table_qx_retrieve(msg_, table_, ids, ranks, match, &returned, &total, 0, 4, 2, keywords, lengths,
                                 &found, 8, (char*)"[tag = 'a'", (char*)"", 0, 0),
            -1);
  EXPECT_EQ(std::string(msg_).rfind("LIST ", 0), 0u) << msg_;
  EXPECT_EQ(returned + total + found, 0);

  T_SEARCH_ENTRIES* t = ts2eval_entries();
  t->gneva_create = [](C_STATEMENT_EVALUATOR** out, char*, C_TABLE_HANDLE*) {
    *out = (C_STATEMENT_EVALUATOR*)&g_object;
    return 0;
  };
  t->gneva_prepare = [](C_STATEMENT_EVALUATOR*) { return 0; };
  t->gneva_release = [](C_STATEMENT_EVALUATOR*) {};
  t->gneva_retrieve = [](C_STATEMENT_EVALUATOR*, int32_t* ids, int32_t* ranks, int32_t* match, int32_t* returned,
                         int32_t* total, int start, int count, int limit, char** keywords, int32_t* lengths,
                         int32_t* found, int size, const char* where, const char* clause, int language,
                         int charset) {
    g_retrieved = {where, clause, limit, size, language, charset};
    for (int i = start; i < count && i < 3; i++) {
      ids[i - start] = 10 + i;
      ranks[i - start] = 10000 - i;
      match[i - start] = i == 2 ? 255 : i;
    }
    *returned = 3 - start;
    *total = 3;
    snprintf(keywords[0], (size_t)size, "alpha");
    lengths[0] = 5;
    *found = 1;
    return 0;
  };
  ASSERT_EQ(ts_table_qx_retrieve(msg_, table_, ids, ranks, match, &returned, &total, 0, 4, 2, keywords, lengths,
                                 &found, 8, (char*)"[tag = 'a']", (char*)"ORDER BY id", 1, 1),
            0)
      << msg_;
  EXPECT_EQ(g_retrieved.where, "[tag = 'a']");
  EXPECT_EQ(g_retrieved.clause, "ORDER BY id");
  EXPECT_EQ(g_retrieved.limit, 2);
  EXPECT_EQ(g_retrieved.size, 8);
  EXPECT_EQ(returned, 3);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(ids[2], 12);
  EXPECT_EQ(match[2], 255);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(k0, "alpha");
  // Without keyword arrays a limit above 0 cannot be served.
  EXPECT_EQ(ts_table_qx_retrieve(msg_, table_, ids, ranks, match, &returned, &total, 0, 4, 2, nullptr, nullptr,
                                 &found, 8, (char*)"[tag = 'a']", (char*)"", 1, 1),
            -1);
  EXPECT_STREQ(msg_, "LIST no place for the keywords.");
}

// ---- clustering ----

// The kernel's module table replaced by one over a folder with the
// stand-in language module and the two test clustering modules.
class Clustering : public Listing {
 protected:
  void SetUp() override {
    Listing::SetUp();
    if (HasFatalFailure()) return;
    dir_.install_product(UCC_MODULE_FILE);
    dir_.install_fixture("lang_standin", "vrx005.mod");
    dir_.install_fixture("cluster1", CLUSTER_MODULE_FILE);
    dir_.install_fixture("cluster2", CLUSTER2_MODULE_FILE);
    saved_modules_ = wsp_current()->modules;
    ASSERT_EQ(modtab_create(msg_, &modules_, dir_.path(), 4, saved_modules_->heap), 0) << msg_;
    wsp_current()->modules = modules_;
  }
  void TearDown() override {
    if (saved_modules_ != nullptr) wsp_current()->modules = saved_modules_;
    modtab_free(&modules_);
    Listing::TearDown();
  }
  ModuleDir dir_;
  C_MODULE_TABLE* saved_modules_ = nullptr;
  C_MODULE_TABLE* modules_ = nullptr;
};

TEST_F(Clustering, EachRecordsJoinedFieldsAreCookedAndHandedToTheModule) {
  int out1 = -1, out4 = -1;
  char* out2 = nullptr;
  int* out3 = nullptr;
  int ids[] = {2, 0};
  char* fields[] = {(char*)"tag", (char*)"body"};
  char* in1[] = {(char*)"in1"};
  // The test module answers 7, which is no success.
  EXPECT_EQ(ts_table_cluster_record(msg_, table_, &out1, &out2, &out3, &out4, ids, 2, in1, 22, fields, 2,
                                    (char*)"in3", 4, 5, 6, 7, 1, 1),
            -1);
  EXPECT_STREQ(msg_, "clustering module failed (7).");
  ASSERT_NE(out2, nullptr);
  // Instances, inputs 4, 5, 6, 3, 7, 1, 2, then record 2's keyword text.
  EXPECT_STREQ(out2, "4|4 5 6 in3 7 in1 22|tag2 alpha beta tag2");
  EXPECT_EQ(out3, ids);
  EXPECT_EQ(out4, 2);

  char* text = nullptr;
  int o2 = -1, o3 = -1, o4 = -1;
  EXPECT_EQ(ts_table_cluster_record2(msg_, table_, (char*)"body", ids, 1, 1, 1, &text, 31, &o2, &o3, 32, &o4), -1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "4|31 32|alpha beta tag2");
  EXPECT_EQ(o2, 1);
  EXPECT_EQ(o3, 2);
}

TEST_F(Clustering, ARecordOrFieldThatCannotBeReadFailsBeforeTheModule) {
  int out1 = -1, out4 = -1;
  char* out2 = nullptr;
  int* out3 = nullptr;
  int ids[] = {0, 9};
  char* fields[] = {(char*)"tag"};
  char* unknown[] = {(char*)"nothing"};
  char* in1[] = {(char*)"in1"};
  EXPECT_EQ(ts_table_cluster_record(msg_, table_, &out1, &out2, &out3, &out4, ids, 2, in1, 0, fields, 1,
                                    (char*)"", 0, 0, 0, 0, 1, 1),
            -1);
  EXPECT_EQ(out2, nullptr);
  EXPECT_NE(msg_[0], 0);
  EXPECT_EQ(ts_table_cluster_record(msg_, table_, &out1, &out2, &out3, &out4, ids, 1, in1, 0, unknown, 1,
                                    (char*)"", 0, 0, 0, 0, 1, 1),
            -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  EXPECT_EQ(out2, nullptr);
}

TEST_F(Clustering, AJoinedTextStopsAtItsLimitWithTheFieldThatPassesItCut) {
  // Record 3: a body that alone passes the limit, and a tag after it that
  // is never added.
  std::string id = "4", tag = "late", body(5000, 'b');
  char* values[] = {id.data(), tag.data(), body.data()};
  int lengths[] = {(int)id.size(), (int)tag.size(), (int)body.size()};
  ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
  int out1 = -1, out4 = -1;
  char* out2 = nullptr;
  int* out3 = nullptr;
  int ids[] = {3};
  char* fields[] = {(char*)"id", (char*)"body", (char*)"tag"};
  char* in1[] = {(char*)"in1"};
  EXPECT_EQ(ts_table_cluster_record(msg_, table_, &out1, &out2, &out3, &out4, ids, 1, in1, 0, fields, 3,
                                    (char*)"", 0, 0, 0, 0, 1, 1),
            -1);
  EXPECT_STREQ(msg_, "clustering module failed (7).");
  // The language module was given "4 bbb...": 4093 bytes in all.
  C_LANGUAGE_MODULE* m = nullptr;
  ASSERT_EQ(oplan_get_module(msg_, &modules_->languages, 1, &m), 0) << msg_;
  auto last_length = (int (*)())sy_dl_entry(m->slot.library, "standin_last_length");
  ASSERT_NE(last_length, nullptr);
  EXPECT_EQ(last_length(), 4093);
  ASSERT_NE(out2, nullptr);
  EXPECT_EQ(std::string(out2).find("late"), std::string::npos) << out2;
}

}  // namespace
