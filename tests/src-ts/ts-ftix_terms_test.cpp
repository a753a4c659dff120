// Index terms of field values: what each field type yields (a table of
// cases: empty, longest and at-the-limit values), and the same terms
// posted into the fields' inverted files and read back.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftix0.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_read_back.h"
#include "tests/src-ts/ts-ftix_index_model.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-ftix_word_cutter.h"

namespace {

// Makes a field description without a table, enough for the indexer to run on. The posting type is
// derived from the parsed flags, and the name 'f' is the one that the expected messages quote.
T_FIELD_INFO field_of(const char* type) {
  T_FIELD_INFO f = {};
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(ftype_parse(msg, type, &f.type), 0) << type;
  strcpy(f.name, "f");
  f.post_type = ftbl_post_type(f.type.flags);
  return f;
}

// Runs the indexer on single values and records what reaches the sinks, with nothing posted. The
// tests change settings in the shared configuration, so the members take their values at
// construction and TearDown puts them back for the tests that follow.
class Terms : public TableFiles {
 protected:
  void TearDown() override {
    ts_conf()->data_validation_level = saved_level_;
    ts_conf()->rlimit_cpu = saved_rlimit_;
    TableFiles::TearDown();
  }
  int index(const char* type, const std::string& value, std::vector<std::string>* calls) {
    T_FIELD_INFO f = field_of(type);
    Recorder r;
    T_TERM_SINKS s = r.sinks();
    // Cleared so that a message left by an earlier case cannot satisfy the check of this one.
    msg_[0] = 0;
    int rc = ftix_index_field(session_, &f, value.data(), (int)value.size(), 1, 1, &s);
    *calls = r.calls;
    return rc;
  }
  int8_t saved_level_ = ts_conf()->data_validation_level;
  int32_t saved_rlimit_ = ts_conf()->rlimit_cpu;
  PlainWordCutter cutter_;
};

// Exactly as long as a key may be, so it must come through whole.
const std::string kLongestKey(BTR_MAX_KEY_LEN, 'z');
// Longer than the tokenizer's word buffer, so it comes back cut to TOK_WORD_SIZE - 1 characters.
const std::string kLongWord(3000, 'w');

TEST_F(Terms, WhatEachTypeYields) {
  ts_conf()->data_validation_level = 0;
  std::string items;
  std::vector<std::string> item_keys;
  for (int i = 0; i < 70; i++) {
    items += "i" + std::to_string(i) + (i % 2 ? ";" : ", ");
    item_keys.push_back("k:i" + std::to_string(i));
  }
  item_keys.push_back("k:i3");
  // A second i3 at the end of the list: an item the value repeats yields its key once, so the
  // expected keys stay at 70, k:i0 to k:i69.
  items += "i3";
  item_keys.pop_back();
  std::string para(3000, 'A');
  // Numbers become base-64 digits from blank (0) to '_' (63), at a fixed width for the type: INT8
  // 255 is 3 * 64 + 63, hence "#_". Dates count 31 days to each month and 372 to a year: DATE
  // 20331231 is 133 * 372 + 11 * 31 + 30 = 49847, counted from 1900, while DATE LONG counts from
  // year 0. TIME counts seconds on the same days from 1900; a count beyond ten digits gets a ':'
  // in front, which follows '9' in ASCII.
  struct Case {
    const char* type;
    std::string value;
    // 0 when the value was taken, even if it yields no term (BLOB); 1 for an empty value of a NULL
    // field; -1 when it is refused.
    int result;
    std::vector<std::string> calls;
    const char* message;  // for failures
  } cases[] = {
      {"TEXT", "", -1, {}, "value '' not valid at field 'f'."},
      {"TEXT", "alpha beta, alpha", 0, {"w:alpha@1,3", "w:beta@2"}, nullptr},
      {"TEXT", kLongestKey, 0, {"w:" + kLongestKey + "@1"}, nullptr},
      {"TEXT NULL", "", 1, {}, nullptr},
      {"TEXT LINE", "a b\nb c", 0, {"w:a@1", "w:b@2", "w:b@3", "w:c@4"}, nullptr},
      {"TEXT LINK", "1/10/2/news\n2/4/1/news", 0, {"w:news@1"}, nullptr},
      {"TEXT LINK", "1/1/0/skipped\nno numbers\n", 0, {}, nullptr},
      {"TEXT LINK NULL", "", 1, {}, nullptr},
      {"STRING", "hello world", 0, {"k:hello"}, nullptr},
      {"STRING", "", -1, {}, "value '' not valid at field 'f'."},
      {"STRING", kLongWord, 0, {"k:" + kLongWord.substr(0, TOK_WORD_SIZE - 1)}, nullptr},
      {"STRING VERBATIM", "hello world", 0, {"k:hello world"}, nullptr},
      {"STRING VERBATIM NULL", "", 1, {}, nullptr},
      {"STRING VERBATIM", kLongestKey, 0, {"k:" + kLongestKey}, nullptr},
      {"STRING UNIQUE", " x y", 0, {"u:x"}, nullptr},
      {"STRING LIST", "a, b;a|c", 0, {"k:a", "k:b", "k:c"}, nullptr},
      {"STRING LIST", " ,;", -1, {}, "null value not allowed for field 'f'(STRING LIST)."},
      {"STRING LIST NULL", "", 1, {}, nullptr},
      {"STRING LIST", items, 0, item_keys, nullptr},
      {"STRING PARA", "Hello, World", 0, {"k:helloworld"}, nullptr},
      {"STRING PARA UNIQUE", " ;", -1, {}, "value '' not valid at field 'f'."},
      {"STRING PARA", para, 0, {"k:" + std::string(3000, 'a')}, nullptr},
      {"INT8", "255", 0, {"k:#_"}, nullptr},
      {"INT8", "256", -1, {}, "value '256' not valid at field 'f'."},
      {"INT8 NULL", "", 1, {}, nullptr},
      {"INT16", "65535", 0, {"k:/__"}, nullptr},
      {"INT16", "0", 0, {"k:   "}, nullptr},
      {"INT16", "", -1, {}, "value '' not valid at field 'f'."},
      {"INT32", " 42 xyz", 0, {"k:     J"}, nullptr},
      {"INT32 UNIQUE", "4294967295", 0, {"u:#_____"}, nullptr},
      {"INT32 NULL", "  ", 1, {}, nullptr},
      {"INT64", "18446744073709551615", 0, {"k:/__________"}, nullptr},
      {"INT64", "", -1, {}, "value '' not valid at field 'f'."},
      {"INT64", "0", 0, {"k:" + std::string(11, ' ')}, nullptr},
      {"DATE", "20331231", 0, {"k:49847"}, nullptr},
      {"DATE", "19000101", 0, {"k:00000"}, nullptr},
      {"DATE NULL", "", 1, {}, nullptr},
      {"DATE LONG", "99991231", 0, {"k:0003719999"}, nullptr},
      {"DATE LONG", "00000101", 0, {"k:0000000000"}, nullptr},
      {"DATE LONG", "", -1, {}, "value '' not valid at field 'f'."},
      {"TIME", "99991231235959", 0, {"k::260340479999"}, nullptr},
      {"TIME UNIQUE", "19000101000000", 0, {"u:0000000000"}, nullptr},
      {"TIME NULL", "", 1, {}, nullptr},
      {"BLOB", "bytes", 0, {}, nullptr},
      {"IMAGE", "x.jpg", -1, {}, "image module not installed."},
  };
  for (const Case& c : cases) {
    // Some values are thousands of characters long, so the trace shows just their start.
    SCOPED_TRACE(std::string(c.type) + " '" + c.value.substr(0, 40) + "'");
    std::vector<std::string> calls;
    EXPECT_EQ(index(c.type, c.value, &calls), c.result);
    // Compared for refused values too: these must not have handed anything to a sink.
    EXPECT_EQ(calls, c.calls);
    if (c.message != nullptr) {
      EXPECT_STREQ(msg_, c.message);
    }
  }
  // The LINK texts are told apart over both lengths: a text and its prefix
  // are two texts, each with its own count.
  std::vector<std::string> calls;
  // The location of a LINK text is its rank by count: ab occurs three times and gets 1, news twice
  // and gets 2, newsroom once and gets 3.
  ASSERT_EQ(index("TEXT LINK", "0/0/1/newsroom\n0/0/1/news\n0/0/1/news\n0/0/1/ab\n0/0/1/ab\n0/0/1/ab", &calls), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"w:ab@1", "w:news@2", "w:newsroom@3"}));
  // Here the longer text leads with two occurrences against one, which shows that the order
  // follows the counts and not the alphabet.
  ASSERT_EQ(index("TEXT LINK", "0/0/1/news\n0/0/1/newsroom\n0/0/1/newsroom", &calls), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"w:newsroom@1", "w:news@2"}));
}

TEST_F(Terms, TokenizerLimits) {
  std::string text = "  " + kLongWord + " next";
  C_WORD_TOKENIZER t;
  tok_init(&t, text.data(), (int)text.size(), TOK_CASE_UPPER);
  const char* w = nullptr;
  int n = 0;
  ASSERT_EQ(tok_next_word(&t, &w, &n), 0);
  EXPECT_EQ(n, TOK_WORD_SIZE - 1);
  // The rest of the cut word is skipped: the next call gives NEXT, not the remaining w's.
  ASSERT_EQ(tok_next_word(&t, &w, &n), 0);
  EXPECT_STREQ(w, "NEXT");
  EXPECT_EQ(tok_next_word(&t, &w, &n), 1);
  // Items: CP949 separators in front of an item, ASCII ones end it.
  std::string list = "\xA1\xA1" "a\xA3\xAC" "b,\xA3\xBB" "c";
  tok_init(&t, list.data(), (int)list.size(), TOK_CASE_NONE);
  std::vector<std::string> items;
  int start = 0;
  while (tok_next_list_item(&t, &w, &n, &start) == 0) items.push_back(std::string(w, (size_t)n) + "@" + std::to_string(start));
  // The number is the item's byte offset: two separator bytes precede a, so it starts at 2, and c
  // follows nine bytes. Between a and b the CP949 separator stays part of the item. The literal is
  // split because a 'b' right after \xAC would be read as another hex digit.
  EXPECT_EQ(items, (std::vector<std::string>{"a\xA3\xAC" "b@2", "c@9"}));
  char key[8];
  int kn = 0;
  // The first word has eight characters, which leaves no room for the terminating null in the
  // eight bytes of key.
  EXPECT_EQ(ftix_first_word_key(msg_, "f", FT_STRING, "abcdefgh ij", 11, key, sizeof key, &kn), -1);
  // 7 is encoded as a blank for the high digit and an apostrophe (32 + 7 = 39) for the low one.
  EXPECT_EQ(ftix_first_word_key(msg_, "f", FT_INT8, " 7 x", 4, key, sizeof key, &kn), 0) << msg_;
  EXPECT_EQ(std::string(key, (size_t)kn), " '");
  ts_conf()->data_validation_level = 2;
  // At this level a word that is not a number is accepted, and what comes back is the plain text
  // "0", not the encoded key, which for INT16 would be three blanks.
  EXPECT_EQ(ftix_check_first_word(msg_, "f", FT_INT16, " x9 y", 5, key, sizeof key, &kn), 0) << msg_;
  EXPECT_STREQ(key, "0");
  EXPECT_EQ(ftix_check_first_word(msg_, "f", FT_INT16 | FT_NULL, "  ", 2, key, sizeof key, &kn), 1);
}

// Adds a real table, so that terms go through the inverted files of its fields and are read back
// from there.
class PostedTerms : public Terms {
 protected:
  // A table of the given fields, open, with three records' rowids.
  void make(const std::vector<FieldDef>& fields) {
    ASSERT_EQ(define("T", fields), 0) << msg_;
    ASSERT_EQ(open_table("T"), 0) << msg_;
    // The records' contents do not matter; they make rowids 0 to 2 exist, and a post for rowid 3
    // is refused as out of range.
    for (int i = 0; i < 3; i++) {
      int32_t rowid = -1, stored = -1;
      ASSERT_EQ(aclb_insert(table_, session_, "r", 1, nullptr, &rowid, &stored), 0) << msg_;
    }
  }
  C_STORAGE_FILE* index_file(int field) { return schema()->index_files[field]; }
  const T_FIELD_INFO* field(int n) { return &schema()->fields[n]; }
  // Takes the value by copy because the insert works in the caller's buffer and may blank markup
  // there; the default restore flag has it put back.
  int insert(int f, std::string value, int32_t rowid, int restore = 1) {
    return ftix_insert_terms(session_, index_file(f), field(f), value.data(), (int)value.size(), restore, 1, 1, rowid);
  }
};

TEST_F(PostedTerms, PostedKeysAndLocationsReadBackAsYielded) {
  const std::vector<FieldDef> fields = {
      {"body", "TEXT"},        {"tags", "TEXT LIST"},   {"name", "STRING"},       {"code", "STRING UNIQUE"},
      {"items", "STRING LIST"}, {"para", "STRING PARA"}, {"n", "INT32"},            {"day", "DATE LONG"},
      {"at", "TIME UNIQUE"},   {"v", "STRING VERBATIM"}, {"sz", "INT64 NULL"},
  };
  make(fields);
  // One row per field, in the order of the fields above, and one value per rowid. The UNIQUE
  // fields need three different keys, while others repeat some on purpose: for n, the key of
  // 4294967295 ends up with posts 0 and 2.
  const std::vector<std::string> values[] = {
      {"one two one", "two three", kLongestKey},
      {"x y", "y z", "x"},
      {"alpha beta", "alpha", kLongWord},
      {"c1", "c2", kLongestKey},
      {"a,b,a", "b;c", "c|d"},
      {"Hello, World", "HELLO WORLD!", "x"},
      {"4294967295", "0", "4294967295"},
      {"99991231", "00000101", "20240315"},
      {"99991231235959", "19000101000000", "20380119031408"},
      {"two words", " ", kLongestKey},
      {"", "18446744073709551615", "0"},
  };
  for (size_t f = 0; f < fields.size(); f++) {
    SCOPED_TRACE(fields[f].type);
    // What the indexer yields for the three records...
    std::map<std::string, std::vector<std::string>> want;
    for (int32_t rowid = 0; rowid < 3; rowid++) {
      std::string v = values[f][(size_t)rowid];
      // Not compared with 0, since the empty value of the NULL field sz yields 1 here; the insert
      // below reports 0 for it.
      ASSERT_GE(model_add_value(session_, field((int)f), v, rowid, &want), 0) << rowid << ": " << msg_;
      // ...is what the insert set posts.
      ASSERT_EQ(insert((int)f, v, rowid), 0) << msg_;
    }
    EXPECT_EQ(read_index(index_file((int)f), session_, msg_), want);
  }
}

TEST_F(PostedTerms, MarkupSteersTheTextPosts) {
  make({{"body", "TEXT"}});
  std::string value = "<tm>see <em2>big</em> <vt>New York</vt><!-- not --></tm>";
  std::string copy = value;
  ASSERT_EQ(ftix_insert_terms(session_, index_file(0), field(0), copy.data(), (int)copy.size(), 1, 1, 1, 0), 0)
      << msg_;
  EXPECT_EQ(copy, value) << "the restore flag puts the markup back";
  // Posts read rowid:class:locations. The em2 tag gives big class 2, the vt tag keeps New York
  // together as one key with one location, and the comment yields nothing.
  std::map<std::string, std::vector<std::string>> want = {
      {"see", {"0:0:1"}}, {"big", {"0:2:2"}}, {"New York", {"0:0:3"}}};
  EXPECT_EQ(read_index(index_file(0), session_, msg_), want);
  // A fresh copy for rowid 1, this time with the restore flag off.
  copy = value;
  ASSERT_EQ(ftix_insert_terms(session_, index_file(0), field(0), copy.data(), (int)copy.size(), 0, 1, 1, 1), 0);
  EXPECT_NE(copy, value) << "without it the value stays blanked";
  EXPECT_EQ(copy.size(), value.size());
}

TEST_F(PostedTerms, AddAndDeleteSetsAndSingleKeywords) {
  make({{"body", "TEXT"}, {"code", "STRING UNIQUE"}, {"tags", "STRING LIST"}});
  // The add and delete calls take a set of rowids and apply one value's terms to each of them.
  int32_t both[] = {1, 2};
  std::string v = "red blue";
  ASSERT_EQ(ftix_add_terms(session_, index_file(0), field(0), v.data(), (int)v.size(), 1, 1, both, 2), 0) << msg_;
  v = "a,b";
  ASSERT_EQ(ftix_add_terms(session_, index_file(2), field(2), v.data(), (int)v.size(), 1, 1, both, 2), 0) << msg_;
  std::map<std::string, std::vector<std::string>> want = {{"red", {"1:0:1", "2:0:1"}}, {"blue", {"1:0:2", "2:0:2"}}};
  EXPECT_EQ(read_index(index_file(0), session_, msg_), want);
  v = "k1";
  // One key cannot stand for two rowids in a unique file, so the set is refused before any k1
  // exists.
  EXPECT_EQ(ftix_add_terms(session_, index_file(1), field(1), v.data(), (int)v.size(), 1, 1, both, 2), -1);
  EXPECT_STREQ(msg_, "key 'k1' must be unique (C214-2).");
  ASSERT_EQ(insert(1, "k1", 0), 0) << msg_;
  // The key is just the first word, so "k1 more" collides with the k1 posted for rowid 0.
  EXPECT_EQ(insert(1, "k1 more", 1), -1);
  EXPECT_NE(strstr(msg_, "duplicated key 'k1'"), nullptr) << msg_;

  int32_t one[] = {1};
  v = "red";
  ASSERT_EQ(ftix_delete_terms(session_, index_file(0), field(0), v.data(), (int)v.size(), 1, 1, one, 1), 0) << msg_;
  v = "b";
  ASSERT_EQ(ftix_delete_terms(session_, index_file(2), field(2), v.data(), (int)v.size(), 1, 1, both, 2), 0) << msg_;
  v = "k1";
  // k1 was posted for rowid 0 while the set names rowid 1, yet the file is expected to be empty
  // afterwards: here the key decides, not the rowid.
  ASSERT_EQ(ftix_delete_terms(session_, index_file(1), field(1), v.data(), (int)v.size(), 1, 1, one, 1), 0) << msg_;
  // red loses its post for rowid 1 and keeps the one for rowid 2; blue was not in the deleted
  // value and stays as it was.
  want = {{"red", {"2:0:1"}}, {"blue", {"1:0:2", "2:0:2"}}};
  EXPECT_EQ(read_index(index_file(0), session_, msg_), want);
  EXPECT_EQ(read_index(index_file(1), session_, msg_).size(), 0u);
  EXPECT_EQ(read_index(index_file(2), session_, msg_), (std::map<std::string, std::vector<std::string>>{{"a", {"1", "2"}}}));

  uint16_t locs[] = {4, 9};
  // Posts one key directly, without the indexer, so the caller supplies the locations. Text posts
  // must have at least one; the list field below takes none.
  ASSERT_EQ(ftix_insert_keyword(session_, index_file(0), FT_TEXT, "green", 0, locs, 2), 0) << msg_;
  EXPECT_EQ(ftix_insert_keyword(session_, index_file(0), FT_TEXT, "green", 3, locs, 2), -1);
  EXPECT_STREQ(msg_, "rowid 3 out of range.");
  EXPECT_EQ(ftix_insert_keyword(session_, index_file(0), FT_TEXT, "green", 1, locs, 0), -1);
  EXPECT_STREQ(msg_, "no location data.");
  ASSERT_EQ(ftix_insert_keyword(session_, index_file(2), FT_STRING | FT_LIST, "z", 2, nullptr, 0), 0) << msg_;
  auto posts = read_index(index_file(0), session_, msg_);
  // The two refused calls left no trace: only the post for rowid 0 is there.
  EXPECT_EQ(posts["green"], (std::vector<std::string>{"0:0:4,9"}));
  int32_t zero[] = {0};
  ASSERT_EQ(ftix_delete_keyword(session_, index_file(0), FT_TEXT, "green", zero, 1), 0) << msg_;
  // both + 1 with a count of 1 is the set {2}, the rowid z was posted for.
  ASSERT_EQ(ftix_delete_keyword(session_, index_file(2), FT_STRING | FT_LIST, "z", both + 1, 1), 0) << msg_;
  EXPECT_EQ(read_index(index_file(0), session_, msg_).count("green"), 0u);
  EXPECT_EQ(read_index(index_file(2), session_, msg_).count("z"), 0u);
}

TEST_F(PostedTerms, ImageKeys) {
  std::vector<std::string> keys;
  auto emit = [](const char* k, void* ctx) { ((std::vector<std::string>*)ctx)->push_back(k); };
  const uint8_t a[] = {1, 254};
  // A key is one digit for the image part, two for the position and three for the value. Each
  // value also yields its neighbours up to 2 away, clipped to 0..255: 1 gives 000 to 003, and 254
  // gives 252 to 255.
  ftix_image_keys(0, a, 2, emit, &keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"000000", "000001", "000002", "000003", "001252", "001253", "001254",
                                             "001255"}));
  keys.clear();
  // The value at index 100 is the first whose position needs three digits; it wraps to 00, so the
  // last key is 1, 00 and 128 + 2 = 130.
  std::vector<uint8_t> many(101, 128);
  ftix_image_keys(1, many.data(), 101, emit, &keys);
  EXPECT_EQ(keys.back(), "100130") << "positions past 99 repeat";
}

TEST_F(PostedTerms, CpuYieldFollowsTheLimit) {
  SyClockSpeedScope fast(1000);
  struct Case {
    // Limits from 1 to 9999 are active; zero, negative values and 10000 upwards switch the
    // counting off.
    int32_t limit;
    int steps;
  } cases[] = {{3, 30}, {7, 20}, {1, 5}, {0, 30}, {-5, 30}, {10000, 30}, {20000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ts_conf()->rlimit_cpu = c.limit;
    // The counters run on across cases and tests, so only their differences are compared.
    int64_t s0 = 0, z0 = 0, s1 = 0, z1 = 0;
    ftix_cpu_yield_counts(&s0, &z0);
    for (int i = 0; i < c.steps; i++) ftix_cpu_yield();
    ftix_cpu_yield_counts(&s1, &z1);
    bool active = c.limit > 0 && c.limit < 10000;
    EXPECT_EQ(s1 - s0, active ? c.steps : 0);
    // A yield falls on each multiple of the limit in the running total, not in this case's own
    // steps: with 30 steps counted before, limit 7 and 20 more steps give 50 / 7 - 30 / 7 = 7 - 4
    // = 3.
    int64_t want = active ? (s0 + c.steps) / c.limit - s0 / c.limit : 0;
    EXPECT_EQ(z1 - z0, want);
  }
  // Every sink call is one step: one for a text's words, one per list item.
  make({{"body", "TEXT"}, {"tags", "STRING LIST"}});
  // An active limit is needed here, as steps are not counted otherwise and the last case left
  // 20000 set.
  ts_conf()->rlimit_cpu = 5000;
  int64_t s0 = 0, s1 = 0, z = 0;
  ftix_cpu_yield_counts(&s0, &z);
  ASSERT_EQ(insert(0, "a b c", 0), 0) << msg_;
  ASSERT_EQ(insert(1, "a,b,c", 0), 0) << msg_;
  ftix_cpu_yield_counts(&s1, &z);
  EXPECT_EQ(s1 - s0, 4);
}

}  // namespace
