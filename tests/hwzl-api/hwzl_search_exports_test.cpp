// The search exports as a caller meets them: which failures come back with
// the table's name in front and which carry the worker's own text, which
// results pass unchanged, the match numbers of a page sign-extended (-1
// for none) and keywords of number and date indexes counted by their value.
// Public header only.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

// SHELF (rowid: id title num day)
//   0: 1 apple  7  20240105
//   1: 2 banana 42 20240105
//   2: 3 apple  42 20231231
class SearchExports : public VolumeFolder {
 protected:
  // An ASSERT inside a helper returns from that helper alone, so HasFatalFailure is checked after
  // the base SetUp and again after create_table. Without these checks the index and insert calls
  // would run on a table that was never opened.
  void SetUp() override {
    VolumeFolder::SetUp();
    if (HasFatalFailure()) return;
    create_table("SHELF", {{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"num", "INT32"}, {"day", "DATE"}});
    if (HasFatalFailure()) return;
    // The indexes are made while the table is still empty, so the inserts below have to fill them.
    // The title, num and day conditions and keyword counts in the tests rely on that.
    create_index("ix_title", {"title"});
    create_index("ix_num", {"num"});
    create_index("ix_day", {"day"});
    const std::vector<std::vector<std::string>> rows = {
        {"1", "apple", "7", "20240105"}, {"2", "banana", "42", "20240105"}, {"3", "apple", "42", "20231231"}};
    // The order of insertion fixes the record ids: the row with id 1 becomes record 0, and so on,
    // as the table above the class shows.
    for (const auto& r : rows) {
      Values v(r);
      ASSERT_EQ(ts_table_insert_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
    }
  }
};

// One failing call of an export: its result and the whole text it leaves.
struct Failure {
  // Label printed with a failed expectation, since the loop runs every case from the same two
  // lines.
  const char* what;
  // Makes the one export call under test with its own local buffers and returns the raw result.
  // The message goes to the buffer passed in, where the loop compares it.
  std::function<int(char* msg, int table)> call;
  int result;
  const char* text;  // exact
};

// Runs a table of failing calls on one open handle. The cases run in the order listed, so a new
// case must not leave a state, such as a loaded rank field or a begun walk, that would let a later
// one succeed.
TEST_F(SearchExports, EachExportFailsWithItsOwnFrame) {
  // These texts are static so that the lambdas, whose capture lists are empty, can still name
  // them. They are writable arrays because the exports take plain char pointers.
  static char apple[] = "apple", title[] = "title", nope[] = "nope", upper[] = "NUM";
  static char where[] = "title = 'apple'", none[] = "";
  const Failure cases[] = {
      // The query list's calls and the options: the worker's text alone.
      {"select method refused",
       [](char* m, int t) { return ts2_table_add_search_query(m, t, title, apple, none, 10, 0, 0, 0, 0, 0); }, -1,
       "function not support select method (C5660)"},
      {"index of no field",
       [](char* m, int t) { return ts2_table_add_search_query(m, t, nope, apple, none, 0, 0, 0, 0, 0, 0); }, -1,
       "cannot get index field type for 'nope' (C47922)"},
      {"not like with another condition",
       [](char* m, int t) {
         return ts2_table_add_select_query(m, t, (char*)"title not like 'a' AND title = 'b'", none);
       },
       -1, "'not like' can't be used with other select operation."},
      {"page before the first record",
       [](char* m, int t) {
         // The start of -1 is the fault being tested, and the message quotes start and count as
         // (-1,10). The count of 10 exceeds the four slots here, which is harmless only while the
         // call fails before it writes a page.
         int ids[4], returned = -1, total = -1, length = -1;
         unsigned int ranks[4];
         char keywords[16];
         return ts2_table_search(m, t, ids, ranks, -1, 10, &returned, &total, keywords, &length, 16);
       },
       -1, "out of record range: (-1,10) (C3234)"},
      {"rank values not loaded", [](char* m, int t) { return ts2_table_set_search_condition(m, t, -1, 2); }, -1,
       "rankvalue not loaded (C8531)"},
      {"rank value field of text", [](char* m, int t) { return ts2_table_load_page_rank_field(m, t, title); }, -1,
       "rankvalue field should be INT16 or INT32"},
      // Looked up by its exact name: another case names no field, and the
      // result alone says so.
      {"rank value field in another case",
       [](char* m, int t) { return ts2_table_load_page_rank_field(m, t, upper); }, -1, ""},
      {"rank value field of no name", [](char* m, int t) { return ts2_table_load_page_rank_field(m, t, nope); },
       -1, ""},
      {"relevant counts without values",
       [](char* m, int t) { return ts_table_control_relevant_keyword_count(m, t, nullptr, 1, 0); }, -1,
       "no relevant keyword counts given."},
      {"walk on no field",
       [](char* m, int t) {
         char* values[4];
         int lengths[4], count = -1;
         return ts2_table_get_first_record(m, t, nope, values, lengths, &count);
       },
       -1, "unknown field name 'nope'."},
      {"walk not begun",
       [](char* m, int t) {
         // The case before this one failed on its field name, so the handle still has no walk to
         // continue. A successful first-record call placed earlier in the table would break this
         // expectation.
         char* values[4];
         int lengths[4], count = -1;
         return ts2_table_get_next_record(m, t, values, lengths, &count);
       },
       -1, "no walk begun (C5675)"},
      {"primary key of no record",
       [](char* m, int t) {
         // The ids in SHELF run from 1 to 3, so 99 is a well-formed key that no record has, and
         // the message quotes it.
         char* keys[] = {(char*)"99"};
         char* values[4];
         int lengths[4], id = -1, count = -1;
         return ts2_table_read_record_by_primary_key(m, t, keys, 1, values, lengths, &id, &count);
       },
       -1, "primary key '99' not found."},
      {"frequency on no field",
       [](char* m, int t) {
         // A field that does not exist gives -1 with a message. A keyword that is merely absent
         // from an existing field gives 1, as the keyword counting test below expects.
         int posts = -1, occurrences = -1;
         return ts_table_get_document_frequency(m, t, nope, apple, &posts, &occurrences);
       },
       -1, "unknown field name 'nope'."},
      // Key listing, the query-expression calls and the statements: the
      // table's name in front.
      {"key listing without a place for the count",
       [](char* m, int t) {
         // The sizes passed agree with the arrays (one key of 8 bytes, a list of 2), which leaves
         // the null count pointer as the only thing to refuse.
         char key[8];
         char* keys[] = {key};
         int list[2];
         int* lists[] = {list};
         int counts[1];
         return ts2_table_select_entry(m, t, 1, 2, 8, keys, lists, nullptr, counts, 0);
       },
       -1, "SHELF no place for the key count."},
      {"query-expression page before the first record",
       [](char* m, int t) {
         // The same bad page as in the ts2_table_search case, with the same worker text. Only the
         // table name in front differs between the two exports.
         int ids[4], match[4], returned = -1, total = -1, found = -1;
         unsigned int ranks[4];
         return ts_table_qx_search(m, t, ids, ranks, match, &returned, &total, -1, 10, 0, nullptr, nullptr, &found,
                                   0);
       },
       -1, "SHELF out of record range: (-1,10) (C3234)"},
      {"statement keywords without their arrays",
       [](char* m, int t) {
         // Two keywords are asked for while both arrays are null. A count of 0 with null arrays is
         // accepted by the query-expression search in the last test.
         int ids[4], match[4], returned = -1, total = -1, found = -1;
         unsigned int ranks[4];
         return ts_table_qx_retrieve(m, t, ids, ranks, match, &returned, &total, 0, 4, 2, nullptr, nullptr, &found,
                                     16, where, none, 0, 0);
       },
       -1, "SHELF no place for the keywords."},
  };
  for (const Failure& c : cases) {
    // Filling the buffer first shows that a call really sets it. The cases that expect an empty
    // text pass only if the export clears "stale" itself.
    strcpy(msg_, "stale");
    EXPECT_EQ(c.call(msg_, table_), c.result) << c.what;
    EXPECT_STREQ(msg_, c.text) << c.what;
  }
}

// Uses a where text that breaks off after an opening parenthesis. Only the prefix is compared, so
// the evaluator may reword its syntax message without breaking this test.
TEST_F(SearchExports, StatementFailuresNameTheTable) {
  // The statement calls put the name in front of whatever the evaluator
  // says.
  static char bad[] = "title = 'apple' AND (", none[] = "";
  int ids[4], returned = -1, total = -1;
  unsigned int ranks[4];
  char keywords[32] = "x";
  EXPECT_EQ(ts_table_select(msg_, table_, bad, none, 0, 0, 0, ids, 4, &returned, &total, keywords, 32), -1);
  // Searching backwards from position 0 can match only at the very start, so the result is 0 when
  // the text begins with the name and npos otherwise.
  EXPECT_EQ(std::string(msg_).rfind("SHELF ", 0), 0u) << msg_;
  EXPECT_EQ(ts_table_retrieve(msg_, table_, bad, none, 0, 0, 0, ids, ranks, 4, &returned, &total, keywords, 32),
            -1);
  EXPECT_EQ(std::string(msg_).rfind("SHELF ", 0), 0u) << msg_;
}

TEST_F(SearchExports, MatchNumbersAreSignExtendedWithMinusOneForNone) {
  // A condition on a number field records no matching query: every
  // record's slot says none.
  static char where[] = "num = 42", none[] = "";
  // The slots start at -7 because -1 is the value expected for "none". An untouched slot therefore
  // cannot pass for a written one.
  int ids[4] = {-7, -7, -7, -7}, match[4] = {-7, -7, -7, -7}, lengths[2], returned = -1, total = -1, found = -1;
  unsigned int ranks[4];
  char k0[16], k1[16];
  char* keywords[] = {k0, k1};
  ASSERT_EQ(ts_table_qx_retrieve(msg_, table_, ids, ranks, match, &returned, &total, 0, 4, 2, keywords, lengths,
                                 &found, 16, where, none, 0, 0),
            0)
      << msg_;
  // Records 1 and 2 hold num 42, hence two results. This is an ASSERT because the loop below uses
  // the count to index the four-slot arrays.
  ASSERT_EQ(returned, 2);
  EXPECT_EQ(total, 2);
  for (int i = 0; i < returned; i++) EXPECT_EQ(match[i], -1) << "record " << ids[i];
  EXPECT_EQ(match[2], -7) << "only the returned slots are written";

  // The query list through the query-expression evaluator: the same values.
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, where, none), 0) << msg_;
  // Cleared so that the counts checked below must come from the second call and not from the
  // first.
  returned = total = found = -1;
  ASSERT_EQ(ts_table_qx_search(msg_, table_, ids, ranks, match, &returned, &total, 0, 4, 2, keywords, lengths,
                               &found, 16),
            0)
      << msg_;
  ASSERT_EQ(returned, 2);
  for (int i = 0; i < returned; i++) EXPECT_EQ(match[i], -1) << "record " << ids[i];
}

TEST_F(SearchExports, NumberAndDateKeywordsAreCountedByTheirValue) {
  struct {
    const char* field;
    const char* keyword;
    // 0 when the index holds the keyword and 1 when it does not. Text that is no number, such as
    // "forty" on num, also counts as absent and not as an error.
    int result;
    // Number of records with that value: num 42 is in the rows with ids 2 and 3, so 2, and day
    // 20231231 is only in the row with id 3, so 1.
    int posts;
  } cases[] = {
      {"num", "42", 0, 2},        {"num", "7", 0, 1},         {"num", "8", 1, 0},
      {"num", "forty", 1, 0},     {"day", "20240105", 0, 2},  {"day", "20231231", 0, 1},
      {"day", "20240106", 1, 0},  {"title", "apple", 0, 2},   {"title", "cherry", 1, 0},
  };
  for (const auto& c : cases) {
    // Copied into strings because the exports take non-const char pointers and the table holds
    // literals.
    std::string field = c.field, keyword = c.keyword;
    // Starting at -1 makes the 0 expected for an absent keyword proof that the call wrote it.
    int posts = -1, occurrences = -1;
    EXPECT_EQ(ts_table_get_document_frequency(msg_, table_, field.data(), keyword.data(), &posts, &occurrences),
              c.result)
        << c.field << " " << c.keyword << ": " << msg_;
    EXPECT_EQ(posts, c.posts) << c.field << " " << c.keyword;
    // The table reading export counts the same keys (its absent is -1).
    int by_size = -1, second = -1;
    EXPECT_EQ(ts_table_get_record_set_size(msg_, table_, field.data(), keyword.data(), &by_size, &second),
              c.result == 0 ? 0 : -1)
        << c.field << " " << c.keyword << ": " << msg_;
    // Checked for absent keys too: although the result is then -1, the size must still have been
    // set to 0.
    EXPECT_EQ(by_size, c.posts) << c.field << " " << c.keyword;
  }
}

// Compiling is part of this test, since the same call names must accept an unsigned array, an int
// array and a plain nullptr for the ranks. The condition matches records 0 and 2, so each call has
// to report two.
TEST_F(SearchExports, RanksGoToUnsignedOrIntArraysOrNowhere) {
  // The three paging calls take unsigned ranks, int ranks as they were
  // kept before, or none at all; the page is the same.
  static char where[] = "title = 'apple'", none[] = "";
  unsigned int uranks[4] = {0, 0, 0, 0};
  int iranks[4] = {0, 0, 0, 0}, ids[4], returned = -1, total = -1;
  char keywords[32];
  ASSERT_EQ(ts_table_retrieve(msg_, table_, where, none, 0, 0, 0, ids, uranks, 4, &returned, &total, keywords, 32),
            0)
      << msg_;
  EXPECT_EQ(returned, 2);
  ASSERT_EQ(ts_table_retrieve(msg_, table_, where, none, 0, 0, 0, ids, iranks, 4, &returned, &total, keywords, 32),
            0)
      << msg_;
  EXPECT_EQ(returned, 2);
  // The cast compares the two arrays bit for bit, so a rank too large for an int would still count
  // as equal.
  for (int i = 0; i < returned; i++) EXPECT_EQ((unsigned int)iranks[i], uranks[i]);
  ASSERT_EQ(
      ts_table_retrieve(msg_, table_, where, none, 0, 0, 0, ids, nullptr, 4, &returned, &total, keywords, 32), 0)
      << msg_;
  EXPECT_EQ(returned, 2);
  int length = -1, match[4], found = -1;
  // ts2_table_search and ts_table_qx_search take no where text and work from the handle's query
  // list, so a query is added before each of these calls.
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, where, none), 0) << msg_;
  EXPECT_EQ(ts2_table_search(msg_, table_, ids, iranks, 0, 4, &returned, &total, keywords, &length, 32), 0) << msg_;
  EXPECT_EQ(total, 2);
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, where, none), 0) << msg_;
  EXPECT_EQ(ts2_table_search(msg_, table_, ids, nullptr, 0, 4, &returned, &total, keywords, &length, 32), 0) << msg_;
  EXPECT_EQ(total, 2);
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, where, none), 0) << msg_;
  // No keywords are wanted here: the count and the keyword size are both 0, so the null keyword
  // and length arrays are allowed.
  EXPECT_EQ(ts_table_qx_search(msg_, table_, ids, iranks, match, &returned, &total, 0, 4, 0, nullptr, nullptr, &found,
                               0),
            0)
      << msg_;
  EXPECT_EQ(total, 2);
  ASSERT_EQ(ts2_table_add_select_query(msg_, table_, where, none), 0) << msg_;
  EXPECT_EQ(ts_table_qx_search(msg_, table_, ids, nullptr, match, &returned, &total, 0, 4, 0, nullptr, nullptr,
                               &found, 0),
            0)
      << msg_;
  EXPECT_EQ(total, 2);
}

}  // namespace
