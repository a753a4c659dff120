// Document storing: a tree of tagged documents stored through the product's
// tagged-record parser on the accelerator's threads gives the same records
// on 4 threads, on 1 and on the caller's thread; the name patterns, the
// record limit, the answers of a walk that matches nothing, links that
// would make the walk loop, and a worker that never starts, which the walk
// waits for only a bounded time before it fails.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl7-pattern.h"
#include "src-ts/ts-ftbl7-store.h"
#include "src-ts/ts-ftbl7-wstack.h"
#include "src-ts/ts-mod-fat.h"
#include "src-ts/ts-mod-fml.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-mod-xml.h"
#include "src-ts/ts-tidx.h"
#include "src-ts/ts-tins-import.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/tqv-test-scratch.h"

namespace {

using Row = std::tuple<std::string, std::string, std::string>;
using Rows = std::multiset<Row>;

TEST(NamePattern, MatchesAsTheKindsSay) {
  struct Case {
    const char* pattern;
    const char* name;
    int match;
  };
  const Case cases[] = {
      {"*.txt", "A.TXT", 1}, {"*.txt", "b.txt", 1},  {"*.txt", "txt", 0},    {"a*", "abc", 1},
      {"a*", "A", 1},        {"a*", "ba", 0},        {"a*c", "abc", 1},      {"a*c", "ac", 1},
      {"a*c", "abd", 0},     {"*mid*", "xMIDy", 1},  {"*mid*", "xmiy", 0},   {"*", "anything", 1},
      {"", "anything", 1},   {"***", "x", 1},        {"ab*bc", "abc", 1},    {"ab*bc", "ab", 0},
      {"report.doc", "REPORT.DOC", 1}, {"report.doc", "report.docx", 0}, {"a?c", "abc", 0},
      {"a?c", "a?c", 1},     {"**x", "ax", 1},       {"*a*b", "xxaQ", 1},    {"a*b*c", "ab*c", 1},
      {"a*b*c", "abc", 0},
  };
  for (const Case& c : cases) {
    T_NAME_PATTERN p;
    name_pattern_compile(&p, c.pattern);
    EXPECT_EQ(name_pattern_match(&p, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// Pushed past the first buffer and popped back in reverse; what a push
// that cannot grow leaves.
TEST(WordStack, GrowsInStepsAndPopsInReverse) {
  C_WORD_STACK s;
  ASSERT_EQ(word_stack_init(&s, 3, nullptr), 0);
  EXPECT_EQ(s.capacity, WORD_STACK_STEP);
  int32_t w = -1;
  EXPECT_EQ(word_stack_pop(&s, &w), -1);
  const int32_t n = WORD_STACK_BUFFER_SIZE / 4 + 100;  // beyond one 64 KB buffer
  for (int32_t i = 0; i < n; i++) ASSERT_EQ(word_stack_push(&s, i * 7), 0) << i;
  EXPECT_EQ(s.capacity % WORD_STACK_STEP, 0);
  for (int32_t i = n - 1; i >= n - 40; i--) {
    ASSERT_EQ(word_stack_pop(&s, &w), 0);
    EXPECT_EQ(w, i * 7);
  }
  word_stack_clear(&s);
  EXPECT_EQ(word_stack_pop(&s, &w), -1);
  ASSERT_EQ(word_stack_push(&s, 5), 0);
  ASSERT_EQ(word_stack_pop(&s, &w), 0);
  EXPECT_EQ(w, 5);
  word_stack_free(&s);
  EXPECT_EQ(word_stack_push(&s, 1), -2);
  EXPECT_EQ(word_stack_pop(&s, &w), -1);
}

// A document tree of the test's own in a scratch folder.
class Tree {
 public:
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::path p = std::filesystem::path(root_.path()) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  const std::string& root() const { return root_.path(); }

 private:
  TqvScratchDir root_{"store"};
};

// The records of document i: one, and a second in every seventh file.
std::string document(int i, Rows* rows) {
  std::string text;
  for (int r = 0; r < (i % 7 == 0 ? 2 : 1); r++) {
    std::string title = "title " + std::to_string(i) + "." + std::to_string(r);
    std::string body = "body of " + std::to_string(i) + "\nsecond line";
    std::string tag = "t" + std::to_string(i % 13);
    text += "TI " + title + "\nAB " + body + "\n  \nTG " + tag + "\n";
    rows->insert({title, body, tag});
  }
  return text;
}

class Storing : public TableFiles {
 protected:
  // The kernel's heap, which the parsers and the workers' images share as
  // they do in a started kernel; it outlives everything of the test.
  void SetUp() override {
    C_WORKSPACE* w = wsp_current();
    if (!w->heap_built) {
      char m[SY_MSG_SIZE] = "";
      ASSERT_EQ(sy_heap_init(m, &w->heap, 8, 4 << 20, 1024, 0), 0) << m;
      w->heap_built = 1;
      own_heap_ = true;
    }
    // The module table checks the charsets of every language.
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    TableFiles::SetUp();
    saved_modules_ = wsp_current()->modules;
  }
  void TearDown() override {
    free_image();
    wsp_current()->modules = saved_modules_;
    modtab_free(&modules_);
    TableFiles::TearDown();
    conf_finalize();
    if (own_heap_) {
      C_WORKSPACE* w = wsp_current();
      EXPECT_EQ(sy_heap_check_empty(&w->heap), 0) << "something was left on the kernel's heap";
      sy_heap_finalize(&w->heap);
      w->heap_built = 0;
    }
  }
  bool own_heap_ = false;
  bool marc_ = true;  // the data location holds the MARC parser
  // The module table over a data location with the parser and the named
  // accelerator build (none: no accelerator).
  void modules(const char* accelerator) {
    wsp_current()->modules = saved_modules_;
    modtab_free(&modules_);
    dir_.reset(new ModuleDir());
    dir_->install_product(FML_MODULE_FILE);
    dir_->install_product(FAT_MODULE_FILE);
    dir_->install_fixture("xml_lines", XML_MODULE_FILE);
    if (marc_) dir_->install_fixture("marc_lines", MARC_MODULE_FILE);
    if (accelerator != nullptr) dir_->install_product(accelerator);
    ASSERT_EQ(modtab_create(msg_, &modules_, dir_->path(), 8, wsp_heap()), 0) << msg_;
    wsp_current()->modules = modules_;
  }
  void table(const char* name) {
    free_image();
    close_table();
    ASSERT_EQ(define(name, {{"title", "STRING NULL"}, {"body", "TEXT NULL"}, {"tag", "STRING NULL"}}), 0) << msg_;
    ASSERT_EQ(open_table(name), 0) << msg_;
    ASSERT_EQ(trec_init_record_image(&img_, msg_, schema(), wsp_heap()), 0) << msg_;
    image_ = true;
    int n = 0;
    ASSERT_EQ(trec_bind_fields_text(&img_, msg_, "title body tag", &n), 0) << msg_;
  }
  void free_image() {
    if (image_) trec_free_record_image(&img_);
    image_ = false;
  }
  int store(const std::string& dir, const char* pattern, int limit = 0, C_ACCEL_MODULE* accel = nullptr,
            int kind = 0) {
    static const int32_t marks[] = {0, 1, 2};
    static const char* const tags[] = {"TI ", "AB ", "TG "};
    static const char* const variables[] = {"$FILE.NAME", "$FILE.BODY", "$FILE.SIZE"};
    static const char* const parts[] = {"$XML.NAME", "$XML.BODY", "$XML.LEVEL"};
    static const char* const marc_tags[] = {"245", "520", "650"};
    static const char* const ends[] = {"", "", ""};
    static const int32_t kinds[] = {0, 0, 0};
    T_STORING_ARGS a = {dir.c_str(), pattern, marks, 3,     kind == 4 ? variables : kind == 5 ? parts : kind == 6 ? marc_tags : tags, ends, kinds, 3, kind,
                        limit,       1,       1,     "STORE"};
    msg_[0] = 0;
    C_ACCEL_MODULE* use = accel != nullptr ? accel : (modules_ != nullptr ? &modules_->accel : nullptr);
    return ftbl_store_documents(session_, table_, &img_, &a, use);
  }
  Rows rows() {
    Rows out;
    int32_t hwm = 0;
    EXPECT_EQ(sfile_rowid_count(table_, session_, &hwm), 0) << msg_;
    const char* v[3];
    int32_t n[3];
    for (int32_t id = 0; id < hwm; id++) {
      int language = 0, charset = 0;
      EXPECT_EQ(trio_read_row(session_, table_, &img_, id, v, n, &language, &charset), 0) << msg_;
      out.insert({std::string(v[0], (size_t)n[0]), std::string(v[1], (size_t)n[1]), std::string(v[2], (size_t)n[2])});
    }
    return out;
  }

  std::unique_ptr<ModuleDir> dir_;
  C_MODULE_TABLE* modules_ = nullptr;
  C_MODULE_TABLE* saved_modules_ = nullptr;
  C_RECORD_IMAGE img_;
  bool image_ = false;
};

TEST_F(Storing, FourThreadsStoreTheSameRecordsAsOneAndAsTheCallersThread) {
  Tree tree;
  Rows expected;
  for (int i = 0; i < 1000; i++)
    tree.write("d" + std::to_string(i % 10) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
               document(i, &expected));
  tree.write("d0/skip.dat", "TI not stored\n");
  struct Run {
    const char* name;
    const char* build;  // null: no accelerator module
    int threads;
  };
  const Run runs[] = {{"four", "vrx013.mod", 4}, {"one", "vrx011.mod", 1}, {"caller", nullptr, 1}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    AccelConf conf(r.threads, true);
    modules(r.build);
    table(r.name);
    int threads = 0;
    if (r.build != nullptr) {
      ASSERT_EQ(mod_accel_thread_count(msg_, &modules_->accel, &threads), 0) << msg_;
      EXPECT_EQ(threads, r.threads);
    }
    ASSERT_EQ(store(tree.root(), "*.TXT"), 0) << msg_;
    Rows got = rows();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST_F(Storing, TheRecordLimitStopsEveryWorker) {
  Tree tree;
  Rows all;
  for (int i = 1; i <= 10; i++) tree.write("f" + std::to_string(i) + ".txt", document(i, &all));
  AccelConf conf(4, true);
  modules("vrx013.mod");
  table("limited");
  ASSERT_EQ(store(tree.root(), "*.txt", 3), 0) << msg_;
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Storing, AWalkThatMatchesNothingAnswersByItsPattern) {
  Tree tree;
  Rows all;
  tree.write("a/b.txt", document(1, &all));
  tree.write("a/blank.txt", "TI x\nAB \n \t\n");
  // A link back up the tree is not followed.
  std::filesystem::create_directory_symlink(tree.root(), tree.root() + "/a/loop");
  AccelConf conf(4, true);
  modules("vrx013.mod");
  table("answers");
  EXPECT_EQ(store(tree.root(), "*.doc"), 0) << msg_;
  EXPECT_EQ(store(tree.root(), "report.doc"), -1);
  EXPECT_STREQ(msg_, "cannot access 'report.doc'.");
  EXPECT_EQ(store(tree.root() + "/none", "*.txt"), -1);
  EXPECT_EQ(std::string(msg_).rfind("cannot access '", 0), 0u) << msg_;
  EXPECT_EQ(rows().size(), 0u);
  ASSERT_EQ(store(tree.root(), "blank.txt"), 0) << msg_;
  Rows blank = {{"x", "", ""}};
  EXPECT_TRUE(rows() == blank);
  ASSERT_EQ(store(tree.root() + "/", "b*"), 0) << msg_;
  EXPECT_EQ(rows().size(), 3u);  // b.txt and blank.txt once more
}

TEST_F(Storing, EachFileIsOneRecordOfItsAttributes) {
  Tree tree;
  Rows expected;
  for (int i = 0; i < 12; i++) {
    std::string body = std::string((size_t)i, 'x') + "\n";
    tree.write("s" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dat", body);
    expected.insert({"f" + std::to_string(i) + ".dat", body, std::to_string(body.size())});
  }
  AccelConf conf(4, true);
  modules("vrx013.mod");
  table("attributes");
  ASSERT_EQ(store(tree.root(), "*.dat", 0, nullptr, 4), 0) << msg_;
  EXPECT_TRUE(rows() == expected);
}

// Each item of an XML file is a record of its parts, as the parser gives
// them (the stand-in module reads "level|name|attr|attv|body|path" lines).
TEST_F(Storing, EachXmlItemIsOneRecordOfItsParts) {
  Tree tree;
  Rows expected;
  for (int i = 0; i < 9; i++) {
    std::string text;
    for (int j = 1; j <= 2; j++) {
      std::string name = "item" + std::to_string(i), body = " body " + std::to_string(i * 10 + j) + " ";
      text += std::to_string(j) + "|" + name + "|a|v|" + body + "|/r/" + name + "\n";
      expected.insert({name, body, std::to_string(j)});
    }
    tree.write("x" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".xml", text);
  }
  AccelConf conf(4, true);
  modules("vrx013.mod");
  table("items");
  ASSERT_EQ(store(tree.root(), "*.xml", 0, nullptr, 5), 0) << msg_;
  EXPECT_TRUE(rows() == expected);
  EXPECT_EQ(store(tree.root(), "*.xml", 0, nullptr, 7), -1);
  EXPECT_STREQ(msg_, "format kind 7 not supported in this version.");
}

// Each record of a MARC file is a record of the fields the gateway's tags
// name, as the parser gives them (the stand-in module reads one record a
// line of "tag=value" parts); a record the parser refuses fails the job
// with its message.
TEST_F(Storing, EachMarcRecordIsOneRecordOfTheTaggedFields) {
  Tree tree;
  Rows expected;
  for (int i = 0; i < 9; i++) {
    std::string text;
    for (int j = 1; j <= 2; j++) {
      std::string title = "title " + std::to_string(i) + "." + std::to_string(j);
      std::string note = j == 2 ? "" : " note " + std::to_string(i) + " ";
      // Tags in another order than the gateway's, one the gateway lacks,
      // and in every second record no note at all.
      text += "650=subject " + std::to_string(i) + "|001=ignored|245=" + title + (note.empty() ? "" : "|520=" + note) +
              "\n";
      expected.insert({title, note, "subject " + std::to_string(i)});
    }
    tree.write("m" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".mrc", text);
  }
  AccelConf conf(4, true);
  modules("vrx013.mod");
  table("books");
  ASSERT_EQ(store(tree.root(), "*.mrc", 0, nullptr, 6), 0) << msg_;
  EXPECT_TRUE(rows() == expected);
  table("refused");
  tree.write("bad/z.mrc", "245=fine\nBAD\n");
  EXPECT_LT(store(tree.root() + "/bad", "*.mrc", 0, nullptr, 6), 0);
  EXPECT_STREQ(msg_, "bad marc record");
}

TEST_F(Storing, WithoutTheMarcParserAMarcTreeIsRefused) {
  marc_ = false;
  Tree tree;
  tree.write("a.mrc", "245=title\n");
  modules(nullptr);
  table("books");
  EXPECT_EQ(store(tree.root(), "*.mrc", 0, nullptr, 6), -1);
  EXPECT_STREQ(msg_, "marc parser module not installed.");
  EXPECT_TRUE(rows().empty());
}

// The import: stored on the four threads, then every index built on the
// same threads in one batch.
TEST_F(Storing, TheImportStoresAndThenIndexesOnTheSameThreads) {
  Tree tree;
  Rows all;
  for (int i = 0; i < 30; i++) tree.write("f" + std::to_string(i) + ".txt", document(i, &all));
  AccelConf conf(4, true);
  modules("vrx013.mod");
  table("imported");
  const char* members[] = {"tag"};
  ASSERT_EQ(tidx_create_index(table_, session_, "tags", members, 1), 0) << msg_;
  static const int32_t marks[] = {0, 1, 2};
  static const char* const starts[] = {"TI ", "AB ", "TG "};
  static const char* const ends[] = {"", "", ""};
  static const int32_t kinds[] = {0, 0, 0};
  T_STORING_ARGS a = {tree.root().c_str(), "*.txt", marks, 3, starts, ends, kinds, 3, 0, 0, 1, 1, "update"};
  EXPECT_EQ(tins_import_documents(session_, table_, &img_, &a), -1);
  EXPECT_STREQ(msg_, "not supported in this version.");
  a.operation = "insert";
  // The batch build's rendezvous poll with sleeps of the engine clock; a
  // tenfold clock still gives the storing workers 200 ms to get ready.
  SyClockSpeedScope fast(10);
  ASSERT_EQ(tins_import_documents(session_, table_, &img_, &a), 0) << msg_;
  EXPECT_TRUE(rows() == all);
  int32_t mark = -1;
  ASSERT_EQ(tins_get_indexed_mark(session_, table_, 2, &mark), 0) << msg_;
  EXPECT_EQ(mark, (int32_t)all.size());
}

// An accelerator whose last thread starts only when the test lets it: the
// walk gives up after its rounds and fails; the late worker then leaves
// without touching the table.
struct LateAccel {
  static LateAccel*& current() {
    static LateAccel* a = nullptr;
    return a;
  }
  static int run(char*, T_ACCEL_JOB job, void* argument) {
    LateAccel* a = current();
    a->job = job;
    a->argument = argument;
    for (int i = 0; i < a->n - 1; i++) a->threads.emplace_back(job, i, argument);
    return 0;
  }
  explicit LateAccel(int count) : n(count) {
    current() = this;
    mod_accel_init(&m, "");
    m.thread_count.store(n);
    m.accel_use_turbo_engine = run;
  }
  void start_late() { threads.emplace_back(job, n - 1, argument); }
  ~LateAccel() {
    for (std::thread& t : threads) t.join();
    current() = nullptr;
  }
  int n;
  C_ACCEL_MODULE m;
  T_ACCEL_JOB job = nullptr;
  void* argument = nullptr;
  std::vector<std::thread> threads;
};

TEST_F(Storing, AWorkerThatNeverStartsMakesTheWalkFailInsteadOfWaitingForEver) {
  Tree tree;
  Rows all;
  tree.write("f.txt", document(1, &all));
  modules(nullptr);
  table("late");
  {
    // The walk gives up once its rounds pass with no worker getting ready,
    // so each of the three that do start must get ready before they run
    // out: at twice the real speed that is a second, which a loaded machine
    // still gives a starting thread (a hundredfold clock left 20 ms, and
    // under load the walk gave up with none of them ready).
    SyClockSpeedScope fast(2);
    LateAccel accel(4);
    int64_t start = sy_clock_ms();
    EXPECT_EQ(store(tree.root(), "*.txt", 0, &accel.m), -1);
    EXPECT_STREQ(msg_, "document storing workers not ready (3 of 4).");
    EXPECT_GE(sy_clock_ms() - start, STORING_READY_ROUNDS * STORING_ROUND_MS);
    accel.start_late();
  }
  EXPECT_EQ(rows().size(), 0u);
}

}  // namespace
