// SYNONYM on key conditions: a key leaf reads its value's keys and those
// of each of its synonyms from the kernel's synonym dictionary (the
// product's thesaurus module, a small source of the test's own), and fast
// select gives the ids of the plain evaluation, on fixed cases and on
// random trees of such leaves; without a dictionary both fail alike.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tins.h"
#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/qx-expr-plan.h"
#include "src-ts2/qx-teva-eval.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// The s value of each record, id = index + 1.
const char* const kValues[] = {"car",  "auto", "automobile", "school", "academy", "pen",
                               "car",  "x",    "auto",       "y",      "school",  "carpet"};
constexpr int kRecords = (int)(sizeof kValues / sizeof kValues[0]);

// Builds one kernel folder per test with table SYNK over kValues and keeps a parser, a planner and
// an evaluator on its handle. run() passes a text through these three in turn, so they have to be
// initialised, and the records indexed, before a test body starts.
class SynonymKeys : public KernelFolder {
 protected:
  explicit SynonymKeys(bool with_dictionary = true) : with_dictionary_(with_dictionary) {}
  void SetUp() override {
    KernelFolder::SetUp();
    std::string data = dir_ + "/data", temp = dir_ + "/temp";
    mkdir(data.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TQV_DATA_DIR) + "/vrx018.mod", data + "/vrx018.mod", ec);
    ASSERT_FALSE(ec) << ec.message();
    // The two lines differ in reach. The comma line joins its words both ways, so car and
    // automobile each give 1 2 3 7 9. The colon line works from left to right only.
    write(dir_ + "/synonyms.txt", "car, auto, automobile\nschool: academy\n");
    std::string conf = "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                       data + "\"\nTEMP = \"" + temp + "\"\n";
    // Without the flag the section is left out altogether, and SYNONYM leaves then fail while
    // other leaves still work.
    if (with_dictionary_) conf += "[KOREAN]\nUSER_DIC_FOR_SYNONYM = \"" + dir_ + "/synonyms.txt\"\n";
    write(conf_, conf);
    int session = -1, volume = -1;
    ASSERT_TRUE(start_docs(msg_, &session, &volume)) << msg_;
    char* names[] = {(char*)"id", (char*)"s", (char*)"t"};
    char* types[] = {(char*)"INT32 PRIMARY", (char*)"STRING VERBATIM", (char*)"INT32"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume, (char*)"SYNK", names, types, 3, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume, (char*)"SYNK", &table_, &count), 0) << msg_;
    for (const char* f : {"s", "t"}) {
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)(std::string("ix_") + f).c_str(), members, 1), 0)
          << msg_;
    }
    for (int i = 0; i < kRecords; i++) {
      // t cycles through 0, 1, 2 by index, so t = 0 holds for ids 1, 4, 7 and 10. The expected ids
      // of the combined cases rest on this.
      std::string id = std::to_string(i + 1), s = kValues[i], t = std::to_string(i % 3);
      char* values[] = {id.data(), s.data(), t.data()};
      int lengths[] = {(int)id.size(), (int)s.size(), (int)t.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
    // The indexes were created while the table was empty. This step brings the stored records into
    // them, and it has to come before the first expression is run.
    ASSERT_EQ(tins_index_incrementally(h_->owner_session, h_->table), 0) << msg_;
    // All three objects get the same msg_, so run() can return the text of whichever stage failed.
    qxeva_parser_init(&parser_, msg_, h_);
    qxeva_planner_init(&planner_, msg_, h_);
    tbeva_init(&eva_, msg_, h_);
    ASSERT_EQ(tbeva_prepare(&eva_), 0);
    // Set last because a failed ASSERT leaves SetUp early while TearDown still runs. TearDown then
    // must not free objects that were never initialised.
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) {
      // Freed in the reverse order of their set-up, and before the table is closed, since all
      // three were given its handle.
      tbeva_free(&eva_);
      qxeva_planner_free(&planner_);
      qxeva_parser_free(&parser_);
    }
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  // Takes the mark off every node below n as well as n itself. With only the root cleared, a
  // marked child would remain in a tree that is meant to be evaluated plainly.
  static void clear_marks(T_COND_NODE* n) {
    if (n == nullptr) return;
    n->fast_select = 0;
    clear_marks(n->left);
    clear_marks(n->right);
  }

  // The record ids (1-based) the tree gives, fast or plain; "!" and the
  // message on failure. *marked tells whether the root was marked.
  std::string run(const std::string& text, bool plain, bool* marked = nullptr) {
    // Emptied first so that a failure returns the text of this run and not one left by an earlier
    // run.
    msg_[0] = 0;
    int r = parse_search_expr(&parser_, text.c_str());
    if (r == 0) r = qxeva_prepare(&planner_, msg_, parser_.root);
    if (r != 0) return std::string("!") + msg_;
    // Read before clear_marks, which would otherwise make each plain run report an unmarked root.
    if (marked) *marked = planner_.root->fast_select != 0;
    if (plain) clear_marks(planner_.root);
    // Korean, EUC-KR: the codes the interface puts for the defaults.
    r = tbeva_evaluate(&eva_, nullptr, -1, planner_.root, 0, nullptr, nullptr, nullptr, 0, 1, 1);
    if (r != 0) return std::string("!") + msg_;
    int32_t *ids = nullptr, count = 0;
    tbeva_take_result(&eva_, &ids, nullptr, nullptr, nullptr, &count);
    std::string out;
    // The evaluator numbers records from 0, so the first entry of kValues comes out as 1. No hits
    // give an empty string, which differs from a failure because that starts with "!".
    for (int32_t i = 0; i < count; i++) out += (i ? " " : "") + std::to_string(ids[i] + 1);
    // Taking the result makes the id array the caller's, so it is released here on the search
    // heap.
    srch_heap_free(ids);
    return out;
  }

  bool with_dictionary_;
  bool ready_ = false;
  char msg_[SY_MSG_SIZE] = "";
  int table_ = -1;
  C_TABLE_HANDLE* h_ = nullptr;
  C_QUERY_PARSER parser_;
  C_QUERY_PLANNER planner_;
  C_TABLE_EVA eva_;
};

TEST_F(SynonymKeys, ALeafReadsItsValueAndEachSynonymFastAndPlain) {
  struct Case {
    const char* text;
    const char* ids;
  } cases[] = {
      {"s = 'car'", "1 7"},
      {"s = 'car' SYNONYM", "1 2 3 7 9"},
      {"s = 'automobile' SYNONYM", "1 2 3 7 9"},
      // A directed entry: academy is school's synonym, not the other way.
      {"s = 'school' SYNONYM", "4 5 11"},
      {"s = 'academy' SYNONYM", "5"},
      // No synonyms: the value alone.
      {"s = 'pen' SYNONYM", "6"},
      {"s like 'car*' SYNONYM", "1 7 12"},
      {"s = 'car' SYNONYM AND t = 0", "1 7"},
      {"s = 'auto' SYNONYM ANDNOT t = 0", "2 3 9"},
      {"s = 'pen' SYNONYM OR s = 'school' SYNONYM", "4 5 6 11"},
  };
  // Worked through for car with its synonyms, 1 2 3 7 9, and t = 0, 1 4 7 10: AND leaves 1 7 and
  // ANDNOT leaves 2 3 9. The pattern car* finds car and carpet but gains no auto records.
  for (const Case& c : cases) {
    bool marked = false;
    EXPECT_EQ(run(c.text, false, &marked), c.ids) << c.text << " (fast)";
    // Without this check the fast run could silently take the plain path, and the two results
    // would agree without showing anything.
    EXPECT_TRUE(marked) << c.text;
    EXPECT_EQ(run(c.text, true), c.ids) << c.text << " (plain)";
  }
}

TEST_F(SynonymKeys, FastSelectEqualsThePlainEvaluationOnRandomTrees) {
  static const char* words[] = {"car", "auto", "school", "academy", "pen", "x", "none"};
  // The fixed seed repeats the same number sequence on each run, so a failing tree can be met
  // again.
  std::mt19937 rng(11);
  auto leaf = [&]() {
    // The word none is stored in no record, so some leaves match nothing. The 7 has to stay equal
    // to the number of words.
    std::string w = words[rng() % 7];
    switch (rng() % 3) {
      case 0:
        return "s = '" + w + "' SYNONYM";
      case 1:
        return "s = '" + w + "'";
      default:
        return "t = " + std::to_string(rng() % 3);
    }
  };
  // Depth 0 always ends in a leaf, and above it one draw in four ends early, which gives uneven
  // trees. The parentheses fix the grouping, so operator precedence plays no part.
  std::function<std::string(int)> tree = [&](int depth) {
    if (depth == 0 || rng() % 4 == 0) return leaf();
    static const char* cons[] = {" AND ", " OR ", " ANDNOT "};
    std::string l = tree(depth - 1);
    return "(" + l + cons[rng() % 3] + tree(depth - 1) + ")";
  };
  int nonempty = 0;
  for (int i = 0; i < 200; i++) {
    std::string text = tree(1 + (int)(rng() % 4));
    std::string fast = run(text, false), plain = run(text, true);
    ASSERT_EQ(fast, plain) << text;
    // Two runs failing with the same message would pass the comparison above. Since both strings
    // are equal here, looking at one is enough.
    ASSERT_NE(fast.substr(0, 1), "!") << text;
    if (!fast.empty()) nonempty++;
  }
  // Equality on empty results proves little, so more than 50 of the 200 trees must find records.
  EXPECT_GT(nonempty, 50);
}

class NoSynonymDictionary : public SynonymKeys {
 protected:
  NoSynonymDictionary() : SynonymKeys(false) {}
};

TEST_F(NoSynonymDictionary, ASynonymLeafFailsAlikeFastAndPlain) {
  EXPECT_EQ(run("s = 'car' SYNONYM", false), "!synonym dictionary not installed.");
  EXPECT_EQ(run("s = 'car' SYNONYM", true), "!synonym dictionary not installed.");
  // The same fixture answers a leaf without SYNONYM, so the missing dictionary affects only the
  // leaves that ask for it, and the parser, planner and evaluator still work after two failed
  // runs.
  EXPECT_EQ(run("s = 'car'", false), "1 7");
}

}  // namespace
