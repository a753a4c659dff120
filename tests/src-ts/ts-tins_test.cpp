// Record insert and index building: every indexed field's inverted file,
// read back, holds exactly the terms a model makes of the table's records
// after inserts, batch builds (one task on the caller's thread, or three
// on threads of a stand-in accelerator) and incremental runs; the marks
// move only over rowids whose terms were posted.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-tins2.h"
#include "src-ts/ts-trio.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-ftix_index_model.h"
#include "tests/src-ts/ts-ftix_word_cutter.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

using Record = std::vector<std::string>;

// The fields of most cases: one of each posting kind, and one not indexed.
const std::vector<FieldDef> kFields = {
    {"name", "STRING"}, {"body", "TEXT"}, {"tags", "STRING LIST NULL"}, {"code", "STRING UNIQUE"}, {"note", "STRING"}};
const std::vector<std::string> kIndexed = {"name", "body", "tags", "code"};

// Ten records whose values share words, so keys collect several posts.
Record record(int i) {
  const char* words[] = {"red", "green", "blue", "amber", "violet"};
  std::string body = std::string(words[i % 5]) + " sky " + words[(i * 3) % 5] + " tree " + std::to_string(i % 3);
  std::string tags = i % 4 == 3 ? "" : std::string("t") + std::to_string(i % 3) + ",t" + std::to_string(i % 2 + 5);
  return {std::string("n") + std::to_string(i % 4), body, tags, "c" + std::to_string(i), "free text"};
}

// The word cutter of these tests, which fails on "boom" so that a build
// or an insert can be made to fail part-way: the words before it are
// handed over first, as a real cutter's would be.
int cut_or_fail(char* msg, term_callback callback, void* user, const char* text, int length, int language,
                int charset, int level, int flags) {
  const char* boom = text != nullptr ? (const char*)memmem(text, (size_t)length, "boom", 4) : nullptr;
  if (boom == nullptr) return plain_cut_words(msg, callback, user, text, length, language, charset, level, flags);
  if (plain_cut_words(msg, callback, user, text, (int)(boom - text), language, charset, level, flags) < 0) return -1;
  return sy_msg(msg, "word cutter failed.");
}

// A stand-in for the accelerator module: n threads, each running the job
// once with its index; the run returns without waiting for them. The
// barrier's waits poll with sleeps of the engine clock, which runs fast
// meanwhile.
struct FakeAccel {
  static std::vector<std::thread>& threads() {
    static std::vector<std::thread> t;
    return t;
  }
  static int run(char*, T_ACCEL_JOB job, void* argument) {
    for (int i = 0; i < count(); i++) threads().emplace_back(job, i, argument);
    return 0;
  }
  static int& count() {
    static int n = 3;
    return n;
  }
  SyClockSpeedScope fast{100};
  C_ACCEL_MODULE m;
  explicit FakeAccel(int n) {
    mod_accel_init(&m, "");
    count() = n;
    m.thread_count.store(n);
    m.accel_use_turbo_engine = run;
  }
  ~FakeAccel() { join(); }
  void join() {
    for (std::thread& t : threads()) t.join();
    threads().clear();
  }
};

class Tins : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ftix_set_word_cutters(cut_or_fail, plain_cut_lines);
    saved_trace_ = ts_conf()->trace_interval_indexing;
  }
  void TearDown() override {
    ts_conf()->trace_interval_indexing = saved_trace_;
    ftix_set_word_cutters(nullptr, nullptr);
    image_.reset();
    TableFiles::TearDown();
  }
  // A table of the fields with an index on each named field.
  void make(const char* name, const std::vector<FieldDef>& fields = kFields,
            const std::vector<std::string>& indexed = kIndexed, const std::vector<ConsDef>& constraints = {}) {
    image_.reset();
    close_table();
    ASSERT_EQ(define(name, fields, constraints), 0) << msg_;
    ASSERT_EQ(open_table(name), 0) << msg_;
    for (const std::string& f : indexed) {
      const char* members[] = {f.c_str()};
      ASSERT_EQ(tidx_create_index(table_, session_, ("ix_" + f).c_str(), members, 1), 0) << msg_;
    }
    image_.reset(new Image(schema(), codec_.get()));
    records_.clear();
  }
  C_RECORD_IMAGE* img() { return image_->get(); }
  void set(const Record& r) {
    std::vector<const char*> p;
    std::vector<int32_t> n;
    for (const std::string& s : r) p.push_back(s.data()), n.push_back((int32_t)s.size());
    ASSERT_EQ(trec_set_insert_values(img(), msg_, p.data(), n.data(), 1, 1), 0) << msg_;
  }
  int insert(const Record& r, int32_t* rowid = nullptr) {
    set(r);
    int32_t id = -1;
    msg_[0] = 0;
    int rc = tins_insert_record(session_, table_, img(), &id);
    if (rc == 0) records_[id] = r;
    if (rowid) *rowid = id;
    return rc;
  }
  // Stored without indexing.
  void store(const Record& r) {
    set(r);
    int32_t id = -1;
    ASSERT_EQ(trio_store_record_locked(session_, table_, img(), 0, &id), 0) << msg_;
    records_[id] = r;
  }
  void wipe(int32_t rowid) {
    ASSERT_EQ(WipeOutACLOB(table_, session_, rowid), 0) << msg_;
    records_.erase(rowid);
  }
  void trash(int32_t rowid) { ASSERT_EQ(tbox_put(sfile_get_trash_box(table_), session_, rowid), 0) << msg_; }
  int32_t mark(int f) {
    int32_t m = -1;
    EXPECT_EQ(tins_get_indexed_mark(session_, table_, f, &m), 0) << msg_;
    return m;
  }
  std::vector<int32_t> marks() {
    std::vector<int32_t> out;
    for (int f = 0; f < schema()->field_count; f++) out.push_back(mark(f));
    return out;
  }
  IndexPosts posts(int f) { return read_index(schema()->index_files[f], session_, msg_); }
  // The terms of field f's stored values of the records the model holds
  // (those of [from, to) when given).
  IndexPosts model(int f, int32_t from = 0, int32_t to = INT32_MAX) {
    IndexPosts m;
    Image back(schema(), codec_.get());
    for (const auto& entry : records_) {
      int32_t rowid = entry.first;
      if (rowid < from || rowid >= to) continue;
      // The value as stored: a hidden key field's is made by the image.
      const char* v = nullptr;
      int32_t n = 0;
      EXPECT_EQ(trio_read_field_value(session_, table_, back.get(), f, rowid, &v, &n), 0) << msg_;
      std::string value(v != nullptr ? v : "", v != nullptr ? (size_t)n : 0);
      EXPECT_GE(model_add_value(session_, &schema()->fields[f], value, rowid, &m), 0) << msg_;
    }
    return m;
  }
  // Every indexed field holds the terms of every record; the others none.
  void expect_exact(const char* where) {
    SCOPED_TRACE(where);
    for (int f = 0; f < schema()->field_count; f++) {
      SCOPED_TRACE(schema()->fields[f].name);
      if (schema()->fields[f].indexed)
        EXPECT_EQ(posts(f), model(f));
      else
        EXPECT_TRUE(posts(f).empty());
    }
  }
  std::string log_text() {
    std::ifstream in(log_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lines of the log written since `before` (its length), that contain
  // `what`.
  std::vector<std::string> log_lines(size_t before, const std::string& what) {
    std::string t = log_text().substr(before);
    std::vector<std::string> out;
    std::istringstream in(t);
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos) out.push_back(line.substr(line.find(what)));
    return out;
  }
  int32_t records() {
    int32_t n = 0;
    EXPECT_EQ(sfile_rowid_count(table_, session_, &n), 0) << msg_;
    return n;
  }

  ZipCodec codec_;
  std::unique_ptr<Image> image_;
  std::map<int32_t, Record> records_;
  int32_t saved_trace_ = 0;
};

TEST_F(Tins, InsertPostsEveryIndexedFieldAndMovesItsMark) {
  make("T");
  for (int i = 0; i < 10; i++) {
    int32_t rowid = -1;
    ASSERT_EQ(insert(record(i), &rowid), 0) << msg_;
    EXPECT_EQ(rowid, i);
    EXPECT_EQ(marks(), (std::vector<int32_t>{i + 1, i + 1, i + 1, i + 1, 0}));
  }
  expect_exact("after ten inserts");
  // The inline markup of a TEXT value is put back in the stored record.
  Record marked = record(10);
  marked[1] = "<tm>see <em2>bold</em> words</tm>";
  int32_t rowid = -1;
  ASSERT_EQ(insert(marked, &rowid), 0) << msg_;
  Image back(schema(), codec_.get());
  const char* v = nullptr;
  int32_t n = 0;
  ASSERT_EQ(trio_read_field_value(session_, table_, back.get(), 1, rowid, &v, &n), 0) << msg_;
  EXPECT_EQ(std::string(v, (size_t)n), marked[1]);
  EXPECT_EQ(posts(1)["bold"], (std::vector<std::string>{"10:2:2"}));
}

TEST_F(Tins, FailuresOfInsertAndBuild) {
  struct Case {
    const char* table;
    std::vector<FieldDef> fields;
    std::vector<ConsDef> constraints;
    std::vector<Record> before;  // inserted first, or stored for a build
    Record inserted;             // then this one is inserted, or
    const char* build;           // a build of this field name runs
    const char* message;
  } cases[] = {
      {"P1", {{"id", "STRING PRIMARY"}, {"v", "TEXT"}}, {}, {{"k1", "a"}}, {"k1", "b"},
       nullptr, "duplicated primary key 'k1'."},
      // A number's key is not its value text.
      {"P3", {{"id", "INT32 PRIMARY"}, {"v", "TEXT"}}, {}, {{"7", "a"}}, {"7", "b"},
       nullptr, "duplicated primary key '7'."},
      {"P4", {{"day", "DATE PRIMARY"}, {"v", "TEXT"}}, {}, {{"20261216", "a"}}, {"20261216", "b"},
       nullptr, "duplicated primary key '20261216'."},
      {"P2",
       {{"a", "STRING"}, {"b", "INT32"}, {"v", "TEXT"}},
       {{"PRIMARY KEY", "k", 2, "a", "b"}},
       {{"x", "7", "a"}, {"x", "8", "b"}},
       {"x", "8", "c"},
       nullptr,
       "duplicated primary key 'x.8'."},
      {"B1", {{"v", "TEXT"}}, {}, {{"a"}}, {}, "nope", "B1 unknown field name 'nope'."},
      {"B2", {{"v", "TEXT"}}, {}, {{"a"}, {"boom"}}, {}, "v", "B2 word cutter failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    make(c.table, c.fields, {"v"}, c.constraints);
    for (const Record& r : c.before) {
      if (c.build == nullptr) ASSERT_EQ(insert(r), 0) << msg_;
      else store(r);
    }
    int32_t before = records();
    int rc = c.build == nullptr ? insert(c.inserted) : tins_batch_build_index(session_, table_, c.build);
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(records(), before) << "nothing stored";
    if (c.build == nullptr) expect_exact("the records before");
  }
}

// The duplicate-key check goes by the look-up's status alone: a look-up
// that fails refuses the insert, whether its key is taken or not and
// whatever its text says (texts that say "not found" or "not exists" once
// let a taken key in), and stores nothing. A look-up that works again
// admits a new key and refuses a taken one.
std::string g_lookup_failure;
int failing_lookup(int session, C_STORAGE_FILE*, const char*, int, int32_t*) {
  return sy_msg(session_message_buffer(session), "%s", g_lookup_failure.c_str());
}

TEST_F(Tins, TheKeyCheckGoesByTheLookUpsStatusNotItsText) {
  make("PK", {{"id", "STRING PRIMARY"}, {"v", "TEXT"}}, {"v"});
  ASSERT_EQ(insert({"k1", "a"}), 0) << msg_;
  tins_key_lookup_seam = failing_lookup;
  for (const char* failure : {"key 'k1' not exists.", "primary key 'k1' not found.", "trash box page 3 corrupt (tag)."}) {
    for (const char* key : {"k1", "k2"}) {
      SCOPED_TRACE(std::string(failure) + " / " + key);
      g_lookup_failure = failure;
      int32_t before = records();
      EXPECT_EQ(insert({key, "b"}), -1);
      EXPECT_STREQ(msg_, failure);
      EXPECT_EQ(records(), before);
    }
  }
  tins_key_lookup_seam = nullptr;
  EXPECT_EQ(insert({"k2", "c"}), 0) << msg_;
  EXPECT_EQ(insert({"k1", "d"}), -1);
  EXPECT_STREQ(msg_, "duplicated primary key 'k1'.");
  expect_exact("after the look-up works again");
}

// An insert that fails while posting takes its record and every term it
// posted out again, so the inverted files hold the other records' terms
// alone and the inserts after it go on (they used to fail on the record
// left behind, each retrying it). "body" fails part-way, after "name" was
// posted whole and "body" had handed over its first words; "tags" and
// "code" were never reached.
TEST_F(Tins, AFailedInsertLeavesNeitherItsRecordNorItsTerms) {
  make("U");
  for (int i = 0; i < 3; i++) ASSERT_EQ(insert(record(i)), 0) << msg_;
  int32_t live = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &live), 0) << msg_;
  int32_t failed = -1;
  EXPECT_EQ(insert({"lonely", "early words boom late", "t9", "c99", "x"}, &failed), -1);
  EXPECT_STREQ(msg_, "word cutter failed.");
  EXPECT_EQ(failed, 3);
  int32_t after = -1;
  ASSERT_EQ(ftbl_get_record_count(session_, table_, &after), 0) << msg_;
  EXPECT_EQ(after, live);
  expect_exact("after the failed insert");
  for (int i = 3; i < 6; i++) ASSERT_EQ(insert(record(i)), 0) << msg_;
  expect_exact("after the inserts that follow it");
  T_RECORD_ADDR addr;
  int state = -1;
  ASSERT_EQ(aclb_get_state(table_, session_, failed, &addr, &state), 0) << msg_;
  EXPECT_EQ(state, ACLB_WIPED);
}

TEST_F(Tins, BatchBuildGivesTheInvertedFilesOfRecordByRecordInserts) {
  // The same records inserted one by one...
  make("A");
  for (int i = 0; i < 12; i++) ASSERT_EQ(insert(record(i)), 0) << msg_;
  std::vector<IndexPosts> inserted;
  for (int f = 0; f < 5; f++) inserted.push_back(posts(f));
  // ...and stored without terms, then built: with the task on the caller's
  // thread, and with three on threads of their own.
  for (int tasks : {0, 3}) {
    SCOPED_TRACE(tasks);
    make(tasks ? "C" : "B");
    for (int i = 0; i < 12; i++) store(record(i));
    EXPECT_EQ(marks(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    if (tasks == 0) {
      ASSERT_EQ(tins_batch_build_index(session_, table_, "*"), 0) << msg_;
    } else {
      FakeAccel accel(tasks);
      int32_t fields[] = {0, 1, 2, 3};
      ASSERT_EQ(tins_build_fields(session_, table_, fields, 4, &accel.m), 0) << msg_;
    }
    for (int f = 0; f < 5; f++) EXPECT_EQ(posts(f), inserted[(size_t)f]) << schema()->fields[f].name;
    EXPECT_EQ(marks(), (std::vector<int32_t>{12, 12, 12, 12, 0}));
    expect_exact("built");
  }
}

// Tasks that meet the same new keyword at once: one creates the key while
// the others find it in the tree and add their posts. A post added while
// the key's first data were still being written used to be overwritten by
// them. Every record here shares its words with its neighbours, which the
// dispenser hands to different tasks, so each build has many such meetings;
// the race shows in most runs of a few builds.
TEST_F(Tins, TasksMeetingOnNewKeysLoseNoPost) {
  auto shared = [](int i) {
    const std::string group = std::to_string(i / 6);
    std::string body;
    for (int w = 0; w < 24; w++) body += "w" + group + "_" + std::to_string((w + i) % 24) + (w % 6 == 5 ? " w " : " ");
    return Record{"g" + group, body, "x" + group + ",y" + std::to_string(i / 3), "c" + std::to_string(i), "free"};
  };
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    make(("R" + std::to_string(round)).c_str());
    for (int i = 0; i < 48; i++) store(shared(i));
    FakeAccel accel(6);
    int32_t fields[] = {0, 1, 2, 3};
    ASSERT_EQ(tins_build_fields(session_, table_, fields, 4, &accel.m), 0) << msg_;
    accel.join();
    expect_exact("built on six tasks");
    if (HasFailure()) break;
  }
}

TEST_F(Tins, BatchBuildPassesOverWipedRecordsAndIndexesTrashedOnes) {
  make("T");
  for (int i = 0; i < 8; i++) store(record(i));
  trash(2);
  wipe(5);
  ts_conf()->trace_interval_indexing = 4;
  size_t before = log_text().size();
  ASSERT_EQ(tins_batch_build_index(session_, table_, nullptr), 0) << msg_;
  expect_exact("trashed kept, wiped passed over");
  EXPECT_EQ(marks(), (std::vector<int32_t>{8, 8, 8, 8, 0}));
  // Progress: records 0, 4 and the last of each field, then the keys.
  std::vector<std::string> fill = log_lines(before, "Processed");
  ASSERT_EQ(fill.size(), 4u * 4u) << log_text().substr(before);
  EXPECT_EQ(fill[0].substr(0, 17), "Processed  0/8 0:");
  EXPECT_EQ(fill[1].substr(0, 17), "Processed  4/8 0:");
  EXPECT_EQ(fill[2].substr(0, 17), "Processed  7/8 0:");
  EXPECT_EQ(fill[3].substr(0, 13), "Processed  4 ") << "name has four keys";
  EXPECT_EQ(log_lines(before, "START OF INDEXING (/vol/T)").size(), 1u);
  EXPECT_EQ(log_lines(before, "Started field  1 (body) indexing").size(), 1u);
  EXPECT_EQ(log_lines(before, "END OF INDEXING (/vol/T)").size(), 1u);
  EXPECT_EQ(log_lines(before, "Disk Space Used = ").size(), 1u);
  // Everything indexed already: a second build changes nothing, says nothing.
  before = log_text().size();
  ASSERT_EQ(tins_batch_build_index(session_, table_, "*"), 0) << msg_;
  expect_exact("built again");
  EXPECT_EQ(log_text().size(), before);
  // No records: nothing to do.
  make("E");
  before = log_text().size();
  ASSERT_EQ(tins_batch_build_index(session_, table_, "*"), 0) << msg_;
  EXPECT_EQ(marks(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(log_text().size(), before);
}

TEST_F(Tins, IncrementalRunBringsEachFieldUpFromItsMark) {
  make("T", {{"a", "TEXT"}, {"b", "STRING LIST"}}, {"a", "b"});
  auto rec = [](int i) { return Record{"word" + std::to_string(i % 3) + " all", "k" + std::to_string(i % 2)}; };
  for (int i = 0; i < 5; i++) ASSERT_EQ(insert(rec(i)), 0) << msg_;
  for (int i = 5; i < 10; i++) store(rec(i));
  // Field b has the terms of records 5 to 7 already.
  for (int32_t r = 5; r < 8; r++)
    ASSERT_EQ(tins_post_value(session_, table_, 1, records_[r][1].data(), (int32_t)records_[r][1].size(), 1, 1, r),
              0)
        << msg_;
  ASSERT_EQ(tins_set_indexed_mark(session_, table_, 1, 8), 0) << msg_;
  EXPECT_EQ(posts(0), model(0, 0, 5));
  size_t before = log_text().size();
  ASSERT_EQ(tins_batch_build_index(session_, table_, "a"), 0) << msg_;
  expect_exact("marks 5 and 8 brought to 10");
  EXPECT_EQ(marks(), (std::vector<int32_t>{10, 10}));
  EXPECT_EQ(log_lines(before, "Processed doc"),
            (std::vector<std::string>{"Processed doc        5/10", "Processed doc        9/10"}));
  EXPECT_EQ(log_lines(before, "START OF INCREMENTAL INDEXING (/vol/T)").size(), 1u);
  EXPECT_EQ(log_lines(before, "END OF INCREMENTAL INDEXING (/vol/T)").size(), 1u);
  // All marks at the record count: nothing happens, nothing is logged.
  before = log_text().size();
  ASSERT_EQ(tins_index_incrementally(session_, table_), 0) << msg_;
  EXPECT_EQ(log_text().size(), before);
  // With the log on the console the run writes no line to the log file
  // nor anywhere else.
  store(rec(10));
  const char* saved = ts_conf()->sys_log;
  ts_conf()->sys_log = "CONSOLE";
  testing::internal::CaptureStdout();
  ASSERT_EQ(tins_index_incrementally(session_, table_), 0) << msg_;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ts_conf()->sys_log = saved;
  EXPECT_EQ(log_text().size(), before);
  expect_exact("record 10 added");
}

TEST_F(Tins, ANewFieldIsBuiltInParallelAndAnOlderOneIncrementally) {
  make("T", {{"a", "TEXT"}, {"b", "STRING"}}, {"a"});
  for (int i = 0; i < 4; i++) ASSERT_EQ(insert(Record{"x" + std::to_string(i), "v" + std::to_string(i)}), 0) << msg_;
  for (int i = 4; i < 7; i++) store(Record{"x" + std::to_string(i), "v" + std::to_string(i)});
  const char* members[] = {"b"};
  ASSERT_EQ(tidx_create_index(table_, session_, "ix_b", members, 1), 0) << msg_;
  EXPECT_EQ(marks(), (std::vector<int32_t>{4, 0}));
  ASSERT_EQ(tins_batch_build_index(session_, table_, ""), 0) << msg_;
  expect_exact("b built, a caught up");
  EXPECT_EQ(marks(), (std::vector<int32_t>{7, 7}));
}

// Marks move only over rowids whose terms were posted.
TEST_F(Tins, MarksCoverOnlyPostedRecords) {
  // Records stored without terms below an insert are posted with it, so
  // the mark moving past the new record leaves none of them behind.
  make("T");
  for (int i = 0; i < 3; i++) store(record(i));
  ASSERT_EQ(insert(record(3)), 0) << msg_;
  expect_exact("caught up by the insert");
  EXPECT_EQ(marks(), (std::vector<int32_t>{4, 4, 4, 4, 0}));
  // A failing insert leaves the failing field's mark where it was.
  Record bad = record(4);
  bad[1] = "boom";
  EXPECT_EQ(insert(bad), -1);
  EXPECT_STREQ(msg_, "word cutter failed.");
  EXPECT_EQ(mark(1), 4);
  EXPECT_EQ(mark(0), 5) << "the field before it was posted";

  // A build that fails part-way leaves every mark as it was, also the one
  // of a field built before the failure.
  for (int tasks : {0, 2}) {
    SCOPED_TRACE(tasks);
    make(tasks ? "U" : "S");
    for (int i = 0; i < 6; i++) {
      Record r = record(i);
      if (i == 4) r[1] = "boom";
      store(r);
    }
    if (tasks == 0) {
      EXPECT_EQ(tins_batch_build_index(session_, table_, "*"), -1);
    } else {
      FakeAccel accel(tasks);
      int32_t fields[] = {0, 1, 2};
      EXPECT_EQ(tins_build_fields(session_, table_, fields, 3, &accel.m), -1);
      prefix_error_message(msg_, SY_MSG_SIZE, "U");
    }
    EXPECT_STREQ(msg_, tasks ? "U word cutter failed." : "S word cutter failed.");
    EXPECT_EQ(marks(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  }

  // An incremental run that fails leaves the marks too.
  make("V");
  for (int i = 0; i < 2; i++) ASSERT_EQ(insert(record(i)), 0) << msg_;
  Record r = record(2);
  r[1] = "boom";
  store(r);
  store(record(3));
  EXPECT_EQ(tins_batch_build_index(session_, table_, "body"), -1);
  EXPECT_STREQ(msg_, "V word cutter failed.");
  EXPECT_EQ(marks(), (std::vector<int32_t>{2, 2, 2, 2, 0}));
}

TEST_F(Tins, IncrementalRunPassesOverRecordsWipedForGood) {
  make("T");
  for (int i = 0; i < 3; i++) ASSERT_EQ(insert(record(i)), 0) << msg_;
  for (int i = 3; i < 8; i++) store(record(i));
  wipe(5);
  trash(6);
  ASSERT_EQ(tins_batch_build_index(session_, table_, "name"), 0) << msg_;
  expect_exact("wiped passed over, trashed indexed");
  EXPECT_EQ(marks(), (std::vector<int32_t>{8, 8, 8, 8, 0}));
  // The per-record worker says so.
  int32_t all[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(tins_index_record_fields(session_, table_, img(), 5, all), 1);
}

}  // namespace
