// The terms of records inserted in a write transaction, as every reader
// sees them before the transaction ends: the inserts hold their text posts
// back and write them in one go, so each reader here is the first call
// after the inserts, and must find exactly the terms of the records. Then
// the end (a new kernel reads what was committed), a rollback (no post of
// its records stays), a crash in the middle of a transaction (the
// committed state only) and a model check: the same records inserted in one
// transaction and one to a transaction store the same keys, record ids and
// counters.
//
// The stand-in language module cuts a TEXT value at blanks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

// Bodies of records 0, 1, 2.
const char* const kBodies[] = {"red apple", "green apple red apple", "pear"};

class InsertTerms : public VolumeFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    use_standin_modules();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    create_table("T", {{"id", "STRING PRIMARY"}, {"body", "TEXT"}});
    create_index("ix_body", {"body"});
    eot();
    bot();
  }

  int insert(const std::string& id, const std::string& body) {
    Values v({id, body});
    return ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0);
  }
  void insert_all() {
    for (int i = 0; i < 3; i++) ASSERT_EQ(insert(std::to_string(i), kBodies[i]), 0) << msg_;
  }
  // Posts and occurrences of a word; {0, 0} when absent.
  std::pair<int, int> frequency(const char* word) {
    int posts = -1, occurrences = -1;
    int r = ts_table_get_document_frequency(msg_, table_, (char*)"body", (char*)word, &posts, &occurrences);
    EXPECT_GE(r, 0) << msg_;
    return {posts, occurrences};
  }
  std::vector<int> search(const char* word) { return search_in(table_, word); }
  std::vector<int> search_in(int table, const char* word) {
    EXPECT_EQ(ts2_table_add_search_query(msg_, table, (char*)"ix_body", (char*)word, nullptr, 0, -1, 0, 0, 1, 1), 0)
        << msg_;
    int ids[8] = {}, returned = -1, total = -1, length = -1;
    unsigned ranks[8] = {};
    char keywords[64] = "";
    EXPECT_EQ(ts2_table_search(msg_, table, ids, ranks, 0, 8, &returned, &total, keywords, &length, 64), 0) << msg_;
    std::vector<int> out(ids, ids + (returned > 0 ? returned : 0));
    std::sort(out.begin(), out.end());
    return out;
  }
  void stop_kernel() {
    ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
    table_ = -1;
    ts_sys_finalize();
  }
  // A new kernel on the same folder, the table open in a read transaction.
  void start_kernel() {
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &volume_), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &count), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
  }
  void reopen() {
    stop_kernel();
    start_kernel();
  }
};

const PostedKeys kAllThree = {{"apple", {0, 1}}, {"green", {1}}, {"pear", {2}}, {"red", {0, 1}}};

TEST_F(InsertTerms, AKeyWalkRightAfterTheInsertsFindsEveryTerm) {
  insert_all();
  EXPECT_EQ(posted("body", 8), kAllThree);
}

TEST_F(InsertTerms, AFrequencyRightAfterTheInsertsCountsEveryPost) {
  insert_all();
  EXPECT_EQ(frequency("apple"), std::make_pair(2, 2));
  EXPECT_EQ(frequency("pear"), std::make_pair(1, 1));
  EXPECT_EQ(frequency("plum"), std::make_pair(0, 0));
}

TEST_F(InsertTerms, ASearchRightAfterTheInsertsFindsEveryRecord) {
  insert_all();
  EXPECT_EQ(search("apple"), (std::vector<int>{0, 1}));
}

TEST_F(InsertTerms, AnUpdateRightAfterTheInsertsReplacesTheRecordsTerms) {
  insert_all();
  Values v({"1", "blue pear"});
  ASSERT_EQ(ts_table_update_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
  PostedKeys want = {{"apple", {0}}, {"blue", {1}}, {"pear", {1, 2}}, {"red", {0}}};
  EXPECT_EQ(posted("body", 8), want);
}

TEST_F(InsertTerms, ADeleteRightAfterTheInsertsTakesTheRecordsTerms) {
  insert_all();
  std::string key = "0";
  char* keys[] = {key.data()};
  ASSERT_EQ(ts_table_delete_record_by_key(msg_, table_, keys, 1, 0), 0) << msg_;
  PostedKeys want = {{"apple", {1}}, {"green", {1}}, {"pear", {2}}, {"red", {1}}};
  EXPECT_EQ(posted("body", 8), want);
  EXPECT_EQ(frequency("red"), std::make_pair(1, 1));
}

// A record keeps its codes in one byte each and is read back only when
// both have a name: every export that writes a record refuses a code
// outside the tables before anything is written, so the transaction goes on
// and its records stay readable, changeable and deletable.
TEST_F(InsertTerms, UnknownLanguageOrCharsetCodesAreRefusedBeforeAnythingIsWritten) {
  insert_all();
  enum Export { kStore, kInsert, kBulk, kUpdate, kUpdateById };
  struct Case {
    int language, charset;
    const char* message;
  } codes[] = {
      {99, 0, "unknown language code (99)."},    {256, 0, "unknown language code (256)."},
      {-1, 0, "unknown language code (-1)."},    {0, 99, "unknown charset code (99)."},
      {0, 256, "unknown charset code (256)."},   {0, -1, "unknown charset code (-1)."},
  };
  for (Export e : {kStore, kInsert, kBulk, kUpdate, kUpdateById}) {
    for (const Case& c : codes) {
      Values v({e >= kUpdate ? "1" : "9", "plum"});
      char** values = v.values.data();
      int* lengths = v.lengths.data();
      int r = 0;
      switch (e) {
        case kStore: r = ts_table_store_record(msg_, table_, values, lengths, c.language, c.charset); break;
        case kInsert: r = ts_table_insert_record(msg_, table_, values, lengths, c.language, c.charset); break;
        case kBulk:
          r = ts_table_insert_record_bulk(msg_, table_, values, lengths, 2, 1, c.language, c.charset);
          break;
        case kUpdate: r = ts_table_update_record(msg_, table_, values, lengths, c.language, c.charset); break;
        case kUpdateById:
          r = ts_table_update_record_by_id(msg_, table_, 1, values, lengths, c.language, c.charset);
          break;
      }
      EXPECT_EQ(r, -1) << e << " " << c.message;
      EXPECT_NE(std::string(msg_).find(c.message), std::string::npos) << e << " " << msg_;
    }
  }
  int count = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(posted("body", 8), kAllThree);
  // The transaction goes on: a later insert, update and delete work and the
  // committed records read back.
  ASSERT_EQ(insert("3", "plum"), 0) << msg_;
  Values v({"1", "blue pear"});
  ASSERT_EQ(ts_table_update_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
  std::string key = "0";
  char* keys[] = {key.data()};
  ASSERT_EQ(ts_table_delete_record_by_key(msg_, table_, keys, 1, 0), 0) << msg_;
  eot();
  reopen();
  PostedKeys want = {{"blue", {1}}, {"pear", {1, 2}}, {"plum", {3}}};
  EXPECT_EQ(posted("body", 8), want);
}

// A reader of another session beside the transaction, reading dirty as
// the product's searches do, neither writes the transaction's gathered
// posts nor waits for that: it finds the committed records and those whose
// posts the transaction itself has written so far, and every record once
// the transaction ended. The transaction's own calls see all of its terms.
TEST_F(InsertTerms, AReaderBesideTheTransactionLeavesItsGatheredPostsToIt) {
  ASSERT_EQ(insert("0", kBodies[0]), 0) << msg_;
  eot();
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 1), 0) << msg_;
  ASSERT_EQ(insert("1", kBodies[1]), 0) << msg_;
  int session = -1, volume = -1, table = -1, count = 0;
  ASSERT_EQ(ts_session_connect(msg_, &session), 0) << msg_;
  ASSERT_EQ(ts_volume_open(msg_, session, volume_name_, 0, &volume), 0) << msg_;
  ASSERT_EQ(ts_table_open(msg_, volume, (char*)"T", &table, &count), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, volume, 0, 0, 1), 0) << msg_;
  EXPECT_EQ(search_in(table, "apple"), (std::vector<int>{0}));
  EXPECT_EQ(search_in(table, "green"), (std::vector<int>{}));
  // The transaction's own search writes its posts; the reader then sees
  // them, as a dirty reader sees any change not yet committed.
  EXPECT_EQ(search("green"), (std::vector<int>{1}));
  EXPECT_EQ(search_in(table, "green"), (std::vector<int>{1}));
  ASSERT_EQ(insert("2", kBodies[2]), 0) << msg_;
  EXPECT_EQ(search_in(table, "pear"), (std::vector<int>{}));
  eot();
  EXPECT_EQ(search_in(table, "pear"), (std::vector<int>{2}));
  EXPECT_EQ(search_in(table, "apple"), (std::vector<int>{0, 1}));
  ASSERT_EQ(ts_volume_eot(msg_, volume), 0) << msg_;
  ASSERT_EQ(ts_table_close(msg_, table), 0) << msg_;
  ASSERT_EQ(ts_volume_close(msg_, volume), 0) << msg_;
  ASSERT_EQ(ts_session_disconnect(msg_, session), 0) << msg_;
}

TEST_F(InsertTerms, TheEndWritesThePostsForTheNextKernel) {
  insert_all();
  eot();
  reopen();
  EXPECT_EQ(posted("body", 8), kAllThree);
  EXPECT_EQ(frequency("apple"), std::make_pair(2, 2));
}

TEST_F(InsertTerms, ARollbackLeavesNoPostOfItsRecords) {
  ASSERT_EQ(insert("0", kBodies[0]), 0) << msg_;
  eot();
  bot();
  ASSERT_EQ(insert("1", kBodies[1]), 0) << msg_;
  ASSERT_EQ(insert("2", kBodies[2]), 0) << msg_;
  ASSERT_EQ(ts_volume_rbt(msg_, volume_), 0) << msg_;
  bot();
  PostedKeys committed = {{"apple", {0}}, {"red", {0}}};
  EXPECT_EQ(posted("body", 8), committed);
  // Nothing of the rolled-back records comes back with a later end.
  ASSERT_EQ(insert("3", "plum"), 0) << msg_;
  eot();
  reopen();
  PostedKeys after = posted("body", 8);
  EXPECT_EQ(after.count("green"), 0u);
  EXPECT_EQ(after.count("pear"), 0u);
  EXPECT_EQ(after["apple"], (std::set<int>{0}));
  EXPECT_EQ(after["plum"].size(), 1u);
  EXPECT_EQ(frequency("apple"), std::make_pair(1, 1));
}

TEST_F(InsertTerms, ACrashInTheMiddleOfATransactionLeavesTheCommittedState) {
  ASSERT_EQ(insert("0", kBodies[0]), 0) << msg_;
  eot();
  stop_kernel();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child inserts, has every changed page written (its posts
    // first), and dies before the end.
    char msg[1024] = "";
    int session = -1, volume = -1, table = -1, count = 0;
    bool ok = ts_sys_initialize(msg, conf_.c_str()) == 0 && ts_session_connect(msg, &session) == 0 &&
              ts_volume_open(msg, session, volume_name_, 0, &volume) == 0 &&
              ts_table_open(msg, volume, (char*)"T", &table, &count) == 0 &&
              ts_volume_bot(msg, volume, 1, 0, 0) == 0;
    for (int i = 1; ok && i < 3; i++) {
      Values v({std::to_string(i), kBodies[i]});
      ok = ts_table_insert_record(msg, table, v.values.data(), v.lengths.data(), 0, 0) == 0;
    }
    ok = ok && ts_volume_commit(msg, volume) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  start_kernel();
  PostedKeys committed = {{"apple", {0}}, {"red", {0}}};
  EXPECT_EQ(posted("body", 8), committed);
  EXPECT_EQ(frequency("apple"), std::make_pair(1, 1));
}

// Words that recur across records and within one, so that a keyword's
// posts of one transaction go in together and some keys are new.
std::string model_body(int i) {
  std::string b;
  for (int k = 0; k <= i % 7; k++) b += "w" + std::to_string((i * 3 + k * 5) % 11) + " ";
  b += "all r" + std::to_string(i) + " all";
  return b;
}

TEST_F(InsertTerms, OneTransactionStoresWhatOneTransactionARecordStores) {
  const int n = 40;
  auto keys_and_counts = [&]() {
    std::map<std::string, std::pair<std::set<int>, std::pair<int, int>>> out;
    for (const auto& k : posted("body", n + 1)) out[k.first] = {k.second, frequency(k.first.c_str())};
    return out;
  };
  for (int i = 0; i < n; i++) ASSERT_EQ(insert(std::to_string(i), model_body(i)), 0) << msg_;
  eot();
  bot();
  auto together = keys_and_counts();
  ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
  table_ = -1;
  create_table("U", {{"id", "STRING PRIMARY"}, {"body", "TEXT"}});
  create_index("ix_u", {"body"});
  eot();
  for (int i = 0; i < n; i++) {
    bot();
    ASSERT_EQ(insert(std::to_string(i), model_body(i)), 0) << msg_;
    eot();
  }
  bot();
  auto apart = keys_and_counts();
  EXPECT_EQ(together, apart);
  ASSERT_EQ(together.count("all"), 1u);
  EXPECT_EQ(together["all"].first.size(), (size_t)n);
  EXPECT_EQ(together["all"].second, std::make_pair(n, n));
}

// A transaction whose gathered posts pass the gather's size limit: the
// inserting thread writes them back in the middle of the transaction and
// goes on gathering. Posts written back early belong to the transaction's
// pages, so a rollback must take them as it takes the gathered rest, and
// an end must keep both. Each record brings 500 new keywords; at about 80
// bytes a new keyword, 240 records pass the limit once.
std::string distinct_body(int record) {
  std::string b = "all ";
  for (int k = 0; k < 500; k++) b += "k" + std::to_string(record * 1000 + k) + " ";
  return b + "all";
}

TEST_F(InsertTerms, PostsWrittenBackAtTheSizeLimitAreRolledBackOrKeptWithTheRest) {
  const int n = 240;
  auto insert_many = [&]() {
    for (int i = 0; i < n; i++) ASSERT_EQ(insert(std::to_string(i), distinct_body(i)), 0) << msg_;
  };
  // Keywords of the first record (written back at the limit) and of the
  // last (still gathered at the end).
  const std::string first = "k7", last = "k" + std::to_string((n - 1) * 1000 + 499);
  insert_many();
  EXPECT_EQ(frequency("all"), std::make_pair(n, n));
  EXPECT_EQ(frequency(first.c_str()), std::make_pair(1, 1));
  EXPECT_EQ(frequency(last.c_str()), std::make_pair(1, 1));
  ASSERT_EQ(ts_volume_rbt(msg_, volume_), 0) << msg_;
  bot();
  EXPECT_EQ(frequency("all"), std::make_pair(0, 0));
  EXPECT_EQ(frequency(first.c_str()), std::make_pair(0, 0));
  EXPECT_EQ(frequency(last.c_str()), std::make_pair(0, 0));

  insert_many();
  eot();
  reopen();
  EXPECT_EQ(frequency("all"), std::make_pair(n, n));
  EXPECT_EQ(frequency(first.c_str()), std::make_pair(1, 1));
  EXPECT_EQ(frequency(last.c_str()), std::make_pair(1, 1));
  EXPECT_EQ(search(first.c_str()).size(), 1u);
}

}  // namespace
