// The table handle: term specs, select conditions on fields of each kind of
// key, the key walk, and the posts of a key with the trash box and the
// rowid count left out.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-tbox.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

TEST(TermSpec, FormsGiveTheirKindsAndCounts) {
  struct Case {
    const char* pattern;
    int mode, kind;
    const char *key, *key2;
    int count1, count2;
  } cases[] = {
      {"ab", 0, FIND_EXACT, "ab", nullptr, 0, 0},
      {"ab*", 0x1, FIND_R_TRUNC, "ab", nullptr, -1, 0},
      {"ab??", 0x1, FIND_R_TRUNC, "ab", nullptr, 2, 0},
      {"ab*cd", 0x10, FIND_M_TRUNC, "ab", "cd", -1, 0},
      {"ab??cd", 0x10, FIND_M_TRUNC, "ab", "cd", 2, 0},
      {"*ab", 0x100, FIND_L_TRUNC, "ab", nullptr, -1, 0},
      {"??ab", 0x100, FIND_L_TRUNC, "ab", nullptr, 2, 0},
      {"*ab*", 0x101, FIND_LR_TRUNC, "ab", nullptr, -1, -1},
      {"*ab??", 0x101, FIND_LR_TRUNC, "ab", nullptr, -1, 2},
      {"??ab*", 0x101, FIND_LR_TRUNC, "ab", nullptr, 2, -1},
      {"??ab???", 0x101, FIND_LR_TRUNC, "ab", nullptr, 2, 3},
      {"*", 0x111, FIND_ALL, nullptr, nullptr, -1, 0},
      {"???", 0x111, FIND_ALL, nullptr, nullptr, 3, 0},
  };
  char msg[SY_MSG_SIZE];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    T_TERM_SPEC t;
    ASSERT_EQ(term_spec_parse(msg, c.pattern, (int)strlen(c.pattern), &t), 0) << msg;
    EXPECT_EQ(t.mode, c.mode);
    EXPECT_EQ(term_spec_kind(msg, t.mode), c.kind);
    // Keys are read by their length, and a null key is replaced by "" because std::string must not
    // be built from a null pointer.
    EXPECT_EQ(std::string(t.key ? t.key : "", (size_t)t.key_length), c.key ? c.key : "");
    EXPECT_EQ(std::string(t.key2 ? t.key2 : "", (size_t)t.key2_length), c.key2 ? c.key2 : "");
    EXPECT_EQ(t.count1, c.count1);
    EXPECT_EQ(t.count2, c.count2);
  }
}

TEST(TermSpec, IllFormedSpecsGiveTheirMessages) {
  struct Case {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"", "empty term spec."},
      {"**", "illegal expression '**'."},
      {"*?", "illegal expression '*?'."},
      {"*a*x", "illegal expression '*a*x'."},
      {"*a?x", "illegal expression '*a?x'."},
      {"?*", "illegal expression '?*'."},
      {"?a*x", "illegal expression '?a*x'."},
      {"?a?x", "illegal expression '?a?x'."},
      {"a**", "illegal expression 'a**'."},
      {"a*?", "illegal expression 'a*?'."},
      {"a*a*", "illegal expression 'a*a*'."},
      {"a*a?", "illegal expression 'a*a?'."},
      {"a?*", "illegal expression 'a?*'."},
      {"a?a*", "illegal expression 'a?a*'."},
      {"a?a?", "illegal expression 'a?a?'."},
  };
  char msg[SY_MSG_SIZE];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    T_TERM_SPEC t;
    EXPECT_EQ(term_spec_parse(msg, c.pattern, (int)strlen(c.pattern), &t), -1);
    EXPECT_STREQ(msg, c.message);
  }
  // 0x11 would be middle and right together, a combination for which no kind exists.
  EXPECT_EQ(term_spec_kind(msg, 0x11), -1);
  EXPECT_STREQ(msg, "unknown search mode 0x11");
}

// Gives each test an open table T whose first four fields are indexed and whose fifth, "plain", is
// not. Tests fill the index files directly through post and text_post, so an index entry can exist
// without a matching record; tests that read posts call rows first to create the records.
class TableHandle : public TableFiles {
 protected:
  void SetUp() override {
    // The base fixture goes first because session_ and vol_ are used by the calls below.
    TableFiles::SetUp();
    const char* names[] = {"num", "title", "tag", "body", "plain"};
    const char* types[] = {"INT32", "STRING", "STRING PARA", "TEXT", "STRING"};
    ASSERT_EQ(ftbl_create_table(session_, vol_, "T", names, types, 5, nullptr, 0), 0) << msg_;
    int th = -1;
    ASSERT_EQ(new_table_handle(msg_, session_, -1, &th), 0) << msg_;
    h_ = find_table_handle(msg_, th);
    ASSERT_EQ(ftbl_open_table(vol_, h_, "T", nullptr), 0) << msg_;
    // Indexes over the first four fields, as an index creation marks them.
    for (int i = 0; i < 4; i++) ftbl_schema(h_->table)->fields[i].indexed = 1;
  }
  void TearDown() override {
    // Closes the table before the base class tears down the session and volume it was opened with.
    // h_ is still null when SetUp stopped before finding the handle, and gtest calls TearDown in
    // that case too.
    if (h_ != nullptr) ftbl_close_table(h_);
    TableFiles::TearDown();
  }
  C_POST_DESC* desc(int field) { return fpst_descriptor(ftbl_schema(h_->table)->index_files[field]); }
  // Stores the value in the field's key form, so 7 in "num" goes in as five spaces and an
  // apostrophe, the same form a condition on that field is encoded to. A failed ASSERT leaves only
  // this helper; the test body goes on.
  void post(int field, const std::string& value, int32_t rowid) {
    char kb[FVAL_KEY_SIZE];
    const char* key = nullptr;
    int n = 0;
    fval_encode_key(ftbl_schema(h_->table)->fields[field].type.flags, value.data(), (int)value.size(), kb, &key, &n);
    ASSERT_EQ(fpst_insert_posts_of_keyword(desc(field), session_, key, n, rowid), 0) << msg_;
  }
  // Adds one post with word locations to the "body" index. The order matters: the store is bound
  // to the index file and fills ix, then the writer is bound to ix, and only then can it insert.
  // The word is passed as it stands, without going through fval_encode_key.
  void text_post(const std::string& word, std::vector<uint16_t> locs, int32_t rowid) {
    C_POST_DESC* d = desc(3);
    T_FPST_STORE store;
    T_FPST_INDEX ix;
    ASSERT_EQ(fpst_store_bind(&store, d->file, session_, &ix), 0) << msg_;
    T_FPST_DESC_WRITER dw;
    fpst_writer_bind(&dw, &ix, d, session_);
    ASSERT_EQ(fpst_insert_post(&dw.w, msg_, word.data(), (int)word.size(), (int)locs.size(), 0, locs.data(), rowid),
              0)
        << msg_;
  }
  // On a fresh table the records get rowids 0 to n - 1, which the tests use as literal numbers.
  void rows(int n) {
    for (int i = 0; i < n; i++) {
      int32_t rowid = -1, stored = 0;
      ASSERT_EQ(aclb_insert(h_->table, session_, "r", 1, nullptr, &rowid, &stored), 0) << msg_;
    }
  }
  // Every key the walk gives, forwards or backwards.
  std::vector<std::string> walk(bool backwards = false) {
    // The select calls return 0 with a key, 1 at the end and -1 on failure. The loop stops on both
    // of the last two, so the check for 1 after it is what tells a finished walk from a broken
    // one. An empty result also ends with 1, on the very first call.
    std::vector<std::string> out;
    char key[BTR_MAX_KEY_LEN + 1];
    int no = -1;
    int r = backwards ? ftbl_select_last(h_, key, sizeof key, &no) : ftbl_select_first(h_, key, sizeof key, &no);
    while (r == 0) {
      out.push_back(key);
      r = backwards ? ftbl_select_prev(h_, key, sizeof key, &no) : ftbl_select_next(h_, key, sizeof key, &no);
    }
    EXPECT_EQ(r, 1) << msg_;
    return out;
  }
  int cond(const char* field, int kind, const char* key, const char* lower = nullptr, int lower_kind = 0,
           const char* upper = nullptr, int upper_kind = 0) {
    // Each text is followed by its length, and -1 marks a text that ends at its NUL. The third
    // pair, a second key, stays empty, so patterns with a middle truncation have to go through
    // ftbl_set_select_condition_by_term.
    T_SELECT_VALUES v = {lower, -1, key, -1, nullptr, -1, upper, -1};
    return ftbl_set_select_condition_by_name(h_, field, kind, &v, lower_kind, -1, 0, upper_kind);
  }

  C_TABLE_HANDLE* h_ = nullptr;
};

// Field names in conditions are matched with their case, so "NUM" is unknown here, whereas the key
// count and key number calls accept "TITLE" and "Title". The index is required whether the field
// is given by name, by number or through a term.
TEST_F(TableHandle, ConditionsNeedAnIndexedFieldOfThatExactName) {
  EXPECT_EQ(cond("plain", FIND_ALL, nullptr), -1);
  EXPECT_STREQ(msg_, "no index defined for field plain.");
  EXPECT_EQ(cond("NUM", FIND_ALL, nullptr), -1);
  EXPECT_STREQ(msg_, "unknown field name 'NUM'.");
  T_SELECT_VALUES v = {};
  EXPECT_EQ(ftbl_set_select_condition(h_, 4, FIND_ALL, &v, 0, -1, 0, 0), -1);
  EXPECT_STREQ(msg_, "no index defined for field plain.");
  EXPECT_EQ(ftbl_set_select_condition_by_term(h_, "plain", "a*", 2), -1);
  EXPECT_STREQ(msg_, "no index defined for field plain.");
  EXPECT_EQ(ftbl_set_select_condition_by_term(h_, "title", "a**", 3), -1);
  EXPECT_STREQ(msg_, "illegal expression 'a**'.");
  char key[64];
  // None of the refused conditions above may leave anything behind, so the walk still finds no
  // condition to work with.
  EXPECT_EQ(ftbl_select_first(h_, key, sizeof key, nullptr), -1);
  EXPECT_STREQ(msg_, "no select condition set.");
}

// The values are posted out of order and must come back sorted by number. Plain decimal text would
// put "12" before "3"; the fixed-width key does not. The text handed out is the decoded key,
// padded to ten digits.
TEST_F(TableHandle, NumberKeysWalkInOrderAsZeroPaddedText) {
  for (int v : {7, 30, 3, 12, 25}) post(0, std::to_string(v), v);
  ASSERT_EQ(cond("num", FIND_ALL, nullptr), 0) << msg_;
  std::vector<std::string> all = {"0000000003", "0000000007", "0000000012", "0000000025", "0000000030"};
  EXPECT_EQ(walk(), all);
  EXPECT_EQ(walk(true), std::vector<std::string>(all.rbegin(), all.rend()));
  // Bounds are values of the field's type, encoded before use.
  ASSERT_EQ(cond("num", FIND_ALL, nullptr, "7", KCOND_BOUND_INCLUSIVE, "25", KCOND_BOUND_EXCLUSIVE), 0) << msg_;
  EXPECT_EQ(walk(), (std::vector<std::string>{"0000000007", "0000000012"}));
  ASSERT_EQ(cond("num", FIND_EXACT, "12"), 0) << msg_;
  EXPECT_EQ(walk(), (std::vector<std::string>{"0000000012"}));
  // The key is checked as an INT32 value, so a word is refused when the condition is set instead
  // of giving an empty walk.
  EXPECT_EQ(cond("num", FIND_EXACT, "twelve"), -1);
}

// A condition is set long before the walk uses it, so the handle must own its copy of the key or
// pattern.
TEST_F(TableHandle, TheConditionOutlivesTheCallersTexts) {
  for (const char* w : {"apple", "apricot", "banana", "apex"}) post(1, w, 1);
  {
    std::string key = "ap";
    std::string pattern = "ap*";
    ASSERT_EQ(ftbl_set_select_condition_by_term(h_, "title", pattern.data(), (int)pattern.size()), 0) << msg_;
    key.assign(key.size(), 'z');
    // Overwriting with a text of the same length changes the caller's buffer in place. A handle
    // that had kept the pointer would now look for "zzz" and the walk below would miss the three
    // words.
    pattern.assign(pattern.size(), 'z');
  }
  EXPECT_EQ(walk(), (std::vector<std::string>{"apex", "apple", "apricot"}));
  {
    std::string key = "banana";
    ASSERT_EQ(cond("title", FIND_EXACT, key.c_str()), 0) << msg_;
    key.assign(key.size(), 'z');
  }
  EXPECT_EQ(walk(), (std::vector<std::string>{"banana"}));
  ASSERT_EQ(ftbl_set_select_condition_by_term(h_, "title", "*an*", 4), 0) << msg_;
  EXPECT_EQ(walk(), (std::vector<std::string>{"banana"}));
  ASSERT_EQ(ftbl_set_select_condition_by_term(h_, "title", "a??le", 5), 0) << msg_;
  EXPECT_EQ(walk(), (std::vector<std::string>{"apple"}));
}

// For a PARA field the search text is compacted first: "Hello, World" loses its comma and space,
// becomes lower case and meets the stored "helloworld". On "title" the same text is looked up
// unchanged and finds nothing, although the same key is posted there.
TEST_F(TableHandle, StringParaValuesAreCompactedBeforeTheyAreLookedUp) {
  post(2, "helloworld", 1);
  post(2, "other", 2);
  ASSERT_EQ(cond("tag", FIND_EXACT, "Hello, World"), 0) << msg_;
  EXPECT_EQ(walk(), (std::vector<std::string>{"helloworld"}));
  // A field without PARA takes the text as it is.
  post(1, "helloworld", 1);
  ASSERT_EQ(cond("title", FIND_EXACT, "Hello, World"), 0) << msg_;
  EXPECT_EQ(walk(), std::vector<std::string>{});
}

// The key number that ftbl_select_first returns identifies a key within its index, so it can be
// used later to fetch the text or to select the key again.
TEST_F(TableHandle, KeysByNumberAndTheirCount) {
  for (const char* w : {"one", "two", "three"}) post(1, w, 1);
  int32_t n = -1;
  ASSERT_EQ(ftbl_get_key_count(h_, "TITLE", &n), 0) << msg_;
  EXPECT_EQ(n, 3);
  ASSERT_EQ(cond("title", FIND_EXACT, "two"), 0) << msg_;
  char key[BTR_MAX_KEY_LEN + 1];
  int no = -1;
  ASSERT_EQ(ftbl_select_first(h_, key, sizeof key, &no), 0) << msg_;
  char text[64];
  ASSERT_EQ(ftbl_get_key_value(h_, "title", no, text, sizeof text), 0) << msg_;
  EXPECT_STREQ(text, "two");
  ASSERT_EQ(ftbl_select_by_key_no(h_, "Title", no, key, sizeof key), 0) << msg_;
  EXPECT_STREQ(key, "two");
  // Selecting by number also makes the named field current; 1 is the position of "title".
  EXPECT_EQ(h_->state->current_field, 1);
  EXPECT_EQ(ftbl_get_key_count(h_, "none", &n), -1);
  EXPECT_STREQ(msg_, "unknown field name 'none'.");
}

// Posts of records in the trash box, and of rowids the table never gave
// out, are not read.
TEST_F(TableHandle, PostReadsLeaveOutTrashedAndUnknownRecords) {
  // Creates rowids 0 to 4, so the post for 6 refers to a record that was never inserted. With 2 in
  // the trash box, the five posts leave 0, 1 and 3.
  rows(5);
  for (int32_t r : {0, 1, 2, 3, 6}) post(1, "k", r);
  ASSERT_EQ(tbox_put(sfile_get_trash_box(h_->table), session_, 2), 0) << msg_;
  ASSERT_EQ(cond("title", FIND_EXACT, "k"), 0) << msg_;
  char key[BTR_MAX_KEY_LEN + 1];
  int no = -1;
  ASSERT_EQ(ftbl_select_first(h_, key, sizeof key, &no), 0) << msg_;
  int32_t ids[8];
  int read = -1;
  ASSERT_EQ(ftbl_read_post_data(h_, no, 0, 8, ids, nullptr, nullptr, nullptr, nullptr, 0, &read), 0) << msg_;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + read), (std::vector<int32_t>{0, 1, 3}));
  // A start of 1 leaves out record 0, and the trashed and unknown records stay out as before.
  ASSERT_EQ(ftbl_read_post_data(h_, no, 1, 8, ids, nullptr, nullptr, nullptr, nullptr, 0, &read), 0) << msg_;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + read), (std::vector<int32_t>{1, 3}));
  int records = -1, copied = -1;
  uint8_t counts[8];
  int32_t offsets[8];
  // With no locations array and a capacity of 0 the call still delivers the rowids; only the
  // copied count is 0.
  ASSERT_EQ(ftbl_read_curr_record_set(h_, no, 8, 0, nullptr, 0, ids, counts, offsets, &records, &copied), 0) << msg_;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + records), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(copied, 0);
}

// Locations of all delivered records lie one after another in a single array, and offsets[j] with
// counts[j] marks the slice of record j. Three locations for record 0 and two for record 1 give
// the offsets 0, 3 and 5. Record 2 is in the trash box, so its location 7 takes no room.
TEST_F(TableHandle, LocationsAreLaidOutFlatAndCutAtTheCapacity) {
  rows(4);
  text_post("word", {1, 5, 9}, 0);
  text_post("word", {2, 4}, 1);
  text_post("word", {7}, 2);
  text_post("word", {3, 8}, 3);
  ASSERT_EQ(tbox_put(sfile_get_trash_box(h_->table), session_, 2), 0) << msg_;
  ASSERT_EQ(cond("body", FIND_EXACT, "word"), 0) << msg_;
  int no = -1;
  char key[BTR_MAX_KEY_LEN + 1];
  ASSERT_EQ(ftbl_select_first(h_, key, sizeof key, &no), 0) << msg_;
  int32_t ids[8], offsets[8];
  uint8_t counts[8];
  uint16_t locs[16];
  int records = -1, copied = -1;
  ASSERT_EQ(ftbl_read_curr_record_set(h_, no, 8, 16, locs, 16, ids, counts, offsets, &records, &copied), 0) << msg_;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + records), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(std::vector<int32_t>(offsets, offsets + records), (std::vector<int32_t>{0, 3, 5}));
  EXPECT_EQ(std::vector<uint16_t>(locs, locs + copied), (std::vector<uint16_t>{1, 5, 9, 2, 4, 3, 8}));
  EXPECT_EQ(std::vector<uint8_t>(counts, counts + records), (std::vector<uint8_t>{3, 2, 2}));
  // Room for four: the second record is cut, the third gets none, and the
  // counts say what was copied (the full counts sent a caller that walks
  // by them past its array).
  ASSERT_EQ(ftbl_read_curr_record_set(h_, no, 8, 16, locs, 4, ids, counts, offsets, &records, &copied), 0) << msg_;
  EXPECT_EQ(records, 3);
  EXPECT_EQ(copied, 4);
  EXPECT_EQ(std::vector<uint16_t>(locs, locs + copied), (std::vector<uint16_t>{1, 5, 9, 2}));
  EXPECT_EQ(std::vector<uint8_t>(counts, counts + records), (std::vector<uint8_t>{3, 1, 0}));
  int walked = 0;
  // After the loop walked holds the end of the last slice. That record has a count of 0, so the
  // check makes sure its offset too stays within the capacity of 4.
  for (int j = 0; j < records; j++) walked = offsets[j] + counts[j];
  EXPECT_LE(walked, 4);
  // Without a locations array nothing is copied, and every count is 0.
  ASSERT_EQ(ftbl_read_curr_record_set(h_, no, 8, 16, nullptr, 0, ids, counts, offsets, &records, &copied), 0)
      << msg_;
  EXPECT_EQ(std::vector<uint8_t>(counts, counts + records), (std::vector<uint8_t>{0, 0, 0}));
  // The post data read hands pointers into the caller's array.
  uint8_t values[8];
  uint16_t* lists[8];
  int read = -1;
  // lists[j] points into locs, so the lists are valid only as long as locs is neither reused nor
  // gone. Index 1 is the second record delivered, with the locations 2 and 4.
  ASSERT_EQ(ftbl_read_post_data(h_, no, 0, 8, ids, counts, values, lists, locs, 16, &read), 0) << msg_;
  ASSERT_EQ(read, 3);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(lists[1][0], 2);
  EXPECT_EQ(lists[1][1], 4);
}

// Item names are accepted in any case. An empty table has -1 as its last rowid; after three
// inserts it is 2. The record count leaves out the trash box, so three records with one trashed
// give 2.
TEST_F(TableHandle, InfoItemsAndPostingCounters) {
  int32_t v = 0;
  ASSERT_EQ(ftbl_get_info_int32(h_, "last rowid", &v), 0) << msg_;
  EXPECT_EQ(v, -1);
  rows(3);
  ASSERT_EQ(tbox_put(sfile_get_trash_box(h_->table), session_, 1), 0) << msg_;
  ASSERT_EQ(ftbl_get_info_int32(h_, "LAST ROWID", &v), 0) << msg_;
  EXPECT_EQ(v, 2);
  ASSERT_EQ(ftbl_get_info_int32(h_, "Record Count", &v), 0) << msg_;
  EXPECT_EQ(v, 2);
  EXPECT_EQ(ftbl_get_info_int32(h_, "SIZE", &v), -1);
  EXPECT_STREQ(msg_, "no info item 'SIZE'.");
  for (int32_t r : {0, 2}) post(1, "k", r);
  int32_t posts = -1, occ = -1;
  // The size by name and key needs no select condition. A key that is not in the index is no
  // error: the call returns 1 and sets posts to 0.
  ASSERT_EQ(ftbl_get_record_set_size(h_, "title", "k", 1, &posts, &occ), 0) << msg_;
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(ftbl_get_record_set_size(h_, "title", "absent", 6, &posts, &occ), 1);
  EXPECT_EQ(posts, 0);
  ASSERT_EQ(cond("title", FIND_EXACT, "k"), 0) << msg_;
  int no = -1;
  char key[BTR_MAX_KEY_LEN + 1];
  ASSERT_EQ(ftbl_select_first(h_, key, sizeof key, &no), 0) << msg_;
  // Here the key is given by its number, so the field comes from the condition set just before;
  // without one there would be no index to look in.
  ASSERT_EQ(ftbl_get_curr_record_set_size(h_, no, &posts, &occ), 0) << msg_;
  EXPECT_EQ(posts, 2);
}

// The field list is separated by spaces, and n receives how many fields were bound. One unknown
// name fails the whole call. "*" takes all five fields, including "plain", since binding does not
// depend on an index.
TEST_F(TableHandle, BindingTheRecordImagesFields) {
  int n = -1;
  ASSERT_EQ(ftbl_bind_field(h_, "title num", &n), 0) << msg_;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ftbl_bind_field(h_, "title nothing", &n), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  ASSERT_EQ(ftbl_bind_field(h_, "*", &n), 0) << msg_;
  EXPECT_EQ(n, 5);
}

}  // namespace
