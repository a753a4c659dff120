// Meta value arrays: numeric values loaded from a field's meta value store,
// STRING texts built from a field's index, the first use, the reload by
// volume age and after a patch, growth by record writes while a reader
// holds the array, and the text pool given back by compaction.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-tdel.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

// Seven fields with a fixed-width meta store come first. The others cover what differs from them:
// a TEXT, two STRINGs whose texts come from an index, and an INT32 without META, which has no
// store.
const std::vector<FieldDef> kFields = {
    {"tiny", "INT8 META"},     {"small", "INT16 META"},        {"n", "INT32 META"},  {"big", "INT64 META"},
    {"day", "DATE META"},      {"longday", "DATE LONG META"},  {"stamp", "TIME META"}, {"body", "TEXT"},
    {"tag", "STRING"},         {"code", "STRING UNIQUE"},      {"plain", "INT32"},
};
// The values index both kFields and the schema's fields, so their order has to follow the list
// above; a field added there needs its constant at the same place.
enum { kTiny, kSmall, kN, kBig, kDay, kLongDay, kStamp, kBody, kTag, kCode, kPlain };

// Each test works on one open table. The helpers put in separately what a load reads: rowids
// through add_record, fixed values through store_meta and index keys through post. Tests then
// load, reload or change an array and look at the generation in current and the replaced ones in
// retired.
class MetaArrays : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", kFields), 0) << msg_;
    ASSERT_EQ(open_table("docs"), 0) << msg_;
  }
  // The record's content doesn't fit the definition and is not meant to be parsed. It is there for
  // its rowid, because a load makes one value per rowid: three records of an INT32 field give 12
  // bytes.
  int32_t add_record() {
    int32_t rowid = -1, stored = 0;
    EXPECT_EQ(aclb_insert(table_, session_, "rec", 3, nullptr, &rowid, &stored), 0) << msg_;
    return rowid;
  }
  // Writes a value text into a field's meta value store, as record I/O does.
  void store_meta(int field, int32_t rowid, const char* text) {
    const T_FIELD_INFO& f = schema()->fields[field];
    // Eight bytes hold the widest fixed types, INT64 and TIME. The width actually used comes back
    // from the conversion.
    uint8_t fixed[8];
    int width = 0;
    ASSERT_EQ(fval_text_to_fixed(msg_, f.type.flags, text, (int)strlen(text), fixed, 8, &width), 0) << msg_;
    int32_t at = -1;
    ASSERT_EQ(parr_append(session_, vol_, file_no_, f.meta_record, rowid, &at, fixed, width, nullptr), 0) << msg_;
  }
  std::string text_of(int field, const void* values, int32_t rowid) {
    const T_FIELD_INFO& f = schema()->fields[field];
    int width = ftbl_meta_value_width(f.type.flags, 0);
    char out[FVAL_TEXT_SIZE];
    // The value starts at rowid times width, so rowid 2 of an INT32 field is at byte 8. Nothing
    // checks the range here; the caller has to stay below the number of values.
    EXPECT_GE(fval_fixed_to_text(msg_, f.type.flags, (const uint8_t*)values + rowid * width, width, out, sizeof out),
              0)
        << msg_;
    return out;
  }
  C_META_ARRAY* array(int field) { return schema()->meta_arrays[field]; }
  int32_t age() {
    int32_t a = 0;
    EXPECT_EQ(vol_get_age(&disk_, session_, &a), 0) << msg_;
    return a;
  }
  // Posts a STRING key for a record and marks the field indexed.
  void post(int field, const std::string& key, int32_t rowid) {
    // Without this mark a load takes the texts from the records and not from the index, and the
    // records made here can't supply them.
    schema()->fields[field].indexed = 1;
    ASSERT_EQ(ftbl_insert_internal_keyword_by_no(session_, table_, field, key.c_str(), rowid, nullptr, 0), 0)
        << msg_;
  }
  // A STRING array holds one text pointer per rowid, unlike the packed values that text_of reads.
  const char* text_at(const void* values, int32_t rowid) { return ((const char* const*)values)[rowid]; }
};

TEST_F(MetaArrays, WidthsAndLoadedValuesOfEveryFixedType) {
  // The four integer values are above the signed maximum of their width, such as 200 for one byte,
  // so they come back unchanged only if the types are read as unsigned.
  struct {
    int field;
    int width;
    const char* value;
  } cases[] = {
      {kTiny, 1, "200"},          {kSmall, 2, "60000"},        {kN, 4, "4000000000"},
      {kBig, 8, "18000000000000000000"}, {kDay, 2, "20261215"}, {kLongDay, 4, "99991231"},
      {kStamp, 8, "22110101120000"},
  };
  for (int i = 0; i < 3; i++) add_record();
  for (auto& c : cases) {
    SCOPED_TRACE(kFields[c.field].name);
    const T_FIELD_INFO& f = schema()->fields[c.field];
    EXPECT_EQ(ftbl_meta_value_width(f.type.flags, f.type.second), c.width);
    // The value goes to the middle rowid with zeros on both sides, so a wrong width or offset
    // would show in the text read back.
    for (int32_t id = 0; id < 3; id++) store_meta(c.field, id, id == 1 ? c.value : "0");
    void* values = nullptr;
    int32_t bytes = -1;
    ASSERT_EQ(ftbl_load_meta_values(session_, table_, c.field, &values, &bytes), 0) << msg_;
    EXPECT_EQ(bytes, 3 * c.width);
    EXPECT_EQ(text_of(c.field, values, 1), c.value);
  }
  // These types have no fixed width. STRING fields can still be loaded, as an array of pointers.
  EXPECT_EQ(ftbl_meta_value_width(FT_TEXT, 0), -1);
  EXPECT_EQ(ftbl_meta_value_width(FT_STRING, 0), -1);
}

TEST_F(MetaArrays, EmptyTablesLoadNothingAndFieldsWithoutAStoreAreRefused) {
  // Starts as a pointer that is not null, so that the null checked below must have been written by
  // the call.
  void* values = (void*)1;
  int32_t bytes = -1;
  ASSERT_EQ(ftbl_load_meta_values(session_, table_, kN, &values, &bytes), 0) << msg_;
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(bytes, 0);
  // An empty table is a success with no array, so callers have to check the pointer as well as the
  // result.
  ASSERT_EQ(ftbl_get_meta_field_array(session_, table_, kN, &values), 0) << msg_;
  EXPECT_EQ(values, nullptr);
  // A later use tries again.
  add_record();
  store_meta(kN, 0, "77");
  ASSERT_EQ(ftbl_get_meta_field_array(session_, table_, kN, &values), 0) << msg_;
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(text_of(kN, values, 0), "77");

  for (int field : {kBody, kPlain}) {
    EXPECT_EQ(ftbl_load_meta_values(session_, table_, field, &values, &bytes), -1);
    EXPECT_EQ(std::string(msg_), "field '" + std::string(kFields[field].name) + "' not meta-typed.");
  }
  // Lending the field a store gets it past the first check, so the second one, on the type, is
  // reached and gives its own message. The loan is taken back below.
  schema()->fields[kBody].meta_record = schema()->fields[kN].meta_record;
  EXPECT_EQ(ftbl_load_meta_values(session_, table_, kBody, &values, &bytes), -1);
  EXPECT_STREQ(msg_, "meta not supported for field 'body'.");
  schema()->fields[kBody].meta_record = -1;
  EXPECT_EQ(ftbl_load_meta_field_data(session_, table_, "nope", &values), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nope'.");
}

TEST_F(MetaArrays, ReloadFollowsTheVolumeAgeAndAPatchReloadsLoadedFieldsOnly) {
  for (int i = 0; i < 2; i++) add_record();
  store_meta(kN, 0, "1");
  store_meta(kN, 1, "2");
  store_meta(kSmall, 1, "5");
  void* values = nullptr;
  array(kN)->load_stamp = age();  // as if reloaded at this age before
  ASSERT_EQ(ftbl_reload_meta_field_array(session_, table_, kN, &values), 0) << msg_;
  EXPECT_EQ(values, nullptr);  // never loaded: none
  int32_t now = 0;
  // Moving the age on makes it differ from the stamp, and that is what lets the reload do its
  // work. The stamp then takes the new age.
  ASSERT_EQ(disk_advance_age(&disk_, session_, 1, &now), 0) << msg_;
  ASSERT_EQ(ftbl_reload_meta_field_array(session_, table_, kN, &values), 0) << msg_;
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(array(kN)->load_stamp, now);
  EXPECT_EQ(text_of(kN, values, 1), "2");
  store_meta(kN, 1, "3");
  void* again = nullptr;
  // The field is named "n" but asked for as "N", so the lookup by name ignores case.
  ASSERT_EQ(ftbl_reload_meta_field_data(session_, table_, "N", &again), 0) << msg_;
  EXPECT_EQ(again, values);  // same age: unchanged
  EXPECT_EQ(text_of(kN, again, 1), "2");

  // A patch refreshes the loaded array, leaves the others unloaded and the
  // stamp alone, and has the trash box read again.
  sfile_get_trash_box(table_)->reload = 0;
  // This call goes by whether an array is loaded and not by the age, so it picks up the 3 that the
  // reload before had left out.
  ftbl_reload_loaded_meta_fields(session_, table_);
  // A hold keeps the generation from being freed while it is read. Each one needs its own drop, or
  // a replaced generation would stay on the retired list.
  const T_META_VALUES* g = meta_array_hold(array(kN));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(text_of(kN, g->values, 1), "3");
  meta_array_drop(array(kN));
  EXPECT_EQ(array(kSmall)->current.load(), nullptr);
  EXPECT_EQ(array(kN)->load_stamp, now);
  EXPECT_EQ(sfile_get_trash_box(table_)->reload, 1);
  // The old values handed out stay readable until the table closes.
  EXPECT_EQ(text_of(kN, values, 1), "2");
}

TEST_F(MetaArrays, EachReloadGivesBackTheValuesItReplaces) {
  for (int i = 0; i < 3; i++) add_record();
  store_meta(kN, 2, "9");
  post(kTag, "apple", 1);
  C_META_ARRAY* a = array(kN);
  for (int field : {kN, kTag}) {
    for (int round = 0; round < 4; round++) {
      int32_t now = 0;
      // Without a new age the reload would hand back the same values, and no generation would be
      // replaced.
      ASSERT_EQ(disk_advance_age(&disk_, session_, 1, &now), 0) << msg_;
      void* values = nullptr;
      ASSERT_EQ(ftbl_reload_meta_field_array(session_, table_, field, &values), 0) << msg_;
      ASSERT_NE(values, nullptr);
      // Only the generation just handed out is left; a reader's hold keeps
      // a replaced one until it drops.
      EXPECT_EQ(array(field)->retired, nullptr) << field << " " << round;
    }
  }
  // The hold is taken before the reload, so the replaced generation moves to retired and stays
  // readable. The drop at the end is the last one and frees it.
  const T_META_VALUES* held = meta_array_hold(a);
  int32_t now = 0;
  ASSERT_EQ(disk_advance_age(&disk_, session_, 1, &now), 0) << msg_;
  void* values = nullptr;
  ASSERT_EQ(ftbl_reload_meta_field_array(session_, table_, kN, &values), 0) << msg_;
  EXPECT_EQ(a->retired, held);
  EXPECT_EQ(text_of(kN, held->values, 2), "9");
  meta_array_drop(a);
  EXPECT_EQ(a->retired, nullptr);
}

TEST_F(MetaArrays, DeletedRecordsGiveTheirTextsBack) {
  const int kRecords = 200;
  for (int i = 0; i < kRecords; i++) {
    add_record();
    // The number at the end keeps the keys distinct, as the letters repeat after 26 records.
    post(kTag, std::string(500, (char)('a' + i % 26)) + std::to_string(i), i);
  }
  void* values = nullptr;
  int32_t bytes = 0;
  ASSERT_EQ(ftbl_load_meta_values(session_, table_, kTag, &values, &bytes), 0) << msg_;
  C_META_ARRAY* a = array(kTag);
  int32_t full = a->current.load()->text_bytes;
  std::vector<int32_t> ids;
  // One more than half: 101 of 200 texts go and 99 stay. That is about 49,800 of 100,500
  // characters, just under the half checked below.
  for (int i = 0; i < kRecords / 2 + 1; i++) ids.push_back(i);
  int done = 0;
  ASSERT_EQ(tdel_delete_records(session_, table_, ids.data(), (int)ids.size(), 1, &done), 0) << msg_;
  EXPECT_EQ(done, (int)ids.size());
  const T_META_VALUES* g = meta_array_hold(a);
  EXPECT_LT(g->text_bytes, full / 2);
  // A cleared entry points to the shared empty text and is not null, so readers can use it as a
  // string. The test compares addresses, not contents.
  EXPECT_EQ(((const char* const*)g->values)[0], META_EMPTY_TEXT);
  EXPECT_NE(((const char* const*)g->values)[kRecords - 1], META_EMPTY_TEXT);
  meta_array_drop(a);
}

TEST_F(MetaArrays, GrowthByRecordWritesNeverMovesValuesUnderAReader) {
  add_record();
  store_meta(kN, 0, "0");
  void* first = nullptr;
  ASSERT_EQ(ftbl_get_meta_field_array(session_, table_, kN, &first), 0) << msg_;
  C_META_ARRAY* a = array(kN);
  // A value past the end grows the array; the values handed out before
  // stay where they were.
  uint32_t v = 1234;
  // The array has one value, and setting rowid 9 grows it to ten. Rowids 1 to 8 were never written
  // and read as 0.
  ASSERT_EQ(meta_array_set_value(session_, a, 9, &v, 4), 0) << msg_;
  const T_META_VALUES* g = meta_array_hold(a);
  EXPECT_EQ(g->count.load(), 10);
  EXPECT_EQ(text_of(kN, g->values, 9), "1234");
  EXPECT_EQ(text_of(kN, g->values, 5), "0");
  meta_array_drop(a);
  EXPECT_EQ(text_of(kN, first, 0), "0");
  // The width has to match the field's: eight bytes are refused for a four-byte value.
  EXPECT_EQ(meta_array_set_value(session_, a, 3, &v, 8), -1);

  // A reader walks the values while a writer appends past the end, each
  // value its own rowid: every value below the count it sees is written.
  const int32_t kLast = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<int64_t> reads{0};
  std::thread reader([&] {
    do {
      const T_META_VALUES* h = meta_array_hold(a);
      // The count is read with acquire ordering before any value, so the values below it are
      // already written when the reader gets to them. The walk goes no further than this count,
      // even if the writer has moved on.
      int32_t n = h->count.load(std::memory_order_acquire);
      // Starts at 10 because the lower rowids hold values from the steps above, such as 1234 at 9,
      // and not their own number.
      for (int32_t i = 10; i < n; i++) {
        uint32_t x;
        memcpy(&x, h->values + 4 * i, 4);
        if (x != (uint32_t)i) bad++;
      }
      reads++;
      meta_array_drop(a);
    } while (!done.load());
  });
  // The writer starts once the reader is inside its walk.
  while (reads.load() == 0) std::this_thread::yield();
  for (int32_t id = 10; id <= kLast; id++) {
    uint32_t x = (uint32_t)id;
    ASSERT_EQ(meta_array_set_value(session_, a, id, &x, 4), 0) << msg_;
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  g = meta_array_hold(a);
  // The last rowid written is 20000, so the count is one more.
  EXPECT_EQ(g->count.load(), kLast + 1);
  EXPECT_GE(g->capacity, kLast + 1);
  meta_array_drop(a);
  // Every generation it outgrew went with the last reader, but the one
  // handed out as a pointer.
  int kept = 0;
  // The list can be walked without a hold because the reader has been joined. The one left is the
  // generation behind first, which was handed out as a plain pointer and has no drop to end its
  // use.
  for (T_META_VALUES* r = a->retired; r != nullptr; r = r->next_retired) kept++;
  EXPECT_EQ(kept, 1);
}

TEST_F(MetaArrays, StringTextsFromTheIndex) {
  for (int i = 0; i < 5; i++) add_record();
  post(kTag, "apple", 0);
  post(kTag, "pear", 1);
  post(kTag, "plum", 1);  // a later key: its text wins
  post(kTag, "fig", 3);
  // The record is trashed after its key was posted. The key is still in the index, so the load
  // itself has to leave out the texts of trashed records.
  ASSERT_EQ(tbox_put(sfile_get_trash_box(table_), session_, 3), 0) << msg_;
  void* values = nullptr;
  int32_t bytes = 0;
  ASSERT_EQ(ftbl_load_meta_values(session_, table_, kTag, &values, &bytes), 0) << msg_;
  EXPECT_EQ(bytes, 5 * META_TEXT_REF_SIZE);
  EXPECT_STREQ(text_at(values, 0), "apple");
  EXPECT_STREQ(text_at(values, 1), "plum");
  EXPECT_EQ(text_at(values, 2), META_EMPTY_TEXT);  // posted under no key
  EXPECT_EQ(text_at(values, 3), META_EMPTY_TEXT);  // trashed
  EXPECT_EQ(text_at(values, 4), META_EMPTY_TEXT);

  // The same load for a UNIQUE field, again with a rowid left out between the two that have keys.
  post(kCode, "c-one", 0);
  post(kCode, "c-two", 2);
  ASSERT_EQ(ftbl_load_meta_values(session_, table_, kCode, &values, &bytes), 0) << msg_;
  EXPECT_STREQ(text_at(values, 0), "c-one");
  EXPECT_STREQ(text_at(values, 2), "c-two");
  EXPECT_EQ(text_at(values, 1), META_EMPTY_TEXT);

  // Without an index the texts come from the records.
  schema()->fields[kTag].indexed = 0;
  EXPECT_EQ(ftbl_load_meta_values(session_, table_, kTag, &values, &bytes), -1);
  EXPECT_NE(strstr(msg_, "docs"), nullptr) << msg_;
  // The failed load leaves no array at all, not even the one loaded earlier for this field.
  EXPECT_EQ(array(kTag)->current.load(), nullptr);
}

TEST_F(MetaArrays, ClearedTextsAreGivenBackByCompaction) {
  const int kRecords = 200;
  for (int i = 0; i < kRecords; i++) add_record();
  std::vector<std::string> keys;
  for (int i = 0; i < kRecords; i++) {
    keys.push_back(std::string(500, (char)('a' + i % 26)) + std::to_string(i));
    post(kTag, keys.back(), i);
  }
  void* values = nullptr;
  int32_t bytes = 0;
  ASSERT_EQ(ftbl_load_meta_values(session_, table_, kTag, &values, &bytes), 0) << msg_;
  C_META_ARRAY* a = array(kTag);
  // Taken without a hold, so it may be read only until the texts are cleared. Afterwards it serves
  // only as an address, to show that another generation took its place.
  T_META_VALUES* before = a->current.load();
  int32_t full = before->text_bytes;
  ASSERT_GT(full, META_TEXT_BLOCK / 2);
  // Clearing 101 of the 200 texts leaves less than half in use, so the remaining ones are moved to
  // a new, smaller pool.
  for (int i = 0; i < kRecords / 2 + 1; i++) ASSERT_EQ(meta_array_clear_text(session_, a, i), 0) << msg_;
  const T_META_VALUES* g = meta_array_hold(a);
  EXPECT_NE(g, before);
  EXPECT_LT(g->text_bytes, full / 2);
  EXPECT_EQ(((const char* const*)g->values)[0], META_EMPTY_TEXT);
  EXPECT_EQ(std::string(((const char* const*)g->values)[kRecords - 1]), keys[kRecords - 1]);
  meta_array_drop(a);
  EXPECT_EQ(a->retired, nullptr);  // nobody held the old pool: it is gone
}

TEST_F(MetaArrays, LoadExportsThroughATableHandle) {
  add_record();
  store_meta(kDay, 0, "20260101");
  int vh = -1, th = -1;
  ASSERT_EQ(new_volume_handle(msg_, session_, &vh), 0) << msg_;
  ASSERT_EQ(new_table_handle(msg_, session_, vh, &th), 0) << msg_;
  // Binds the handle directly to the fixture's open table and not through ftbl_open_table, so the
  // exported call runs on the same schema and arrays as the helpers.
  find_table_handle(msg_, th)->table = table_;
  char* array = nullptr;
  ASSERT_EQ(ts_table_load_meta_field_data(msg_, th, (char*)"day", &array), 0) << msg_;
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(text_of(kDay, array, 0), "20260101");
  EXPECT_EQ(ts_table_load_meta_field_data(msg_, th, (char*)"body", &array), -1);
  EXPECT_STREQ(msg_, "field 'body' not meta-typed.");
  // The table handle was made under the volume handle, so it is freed first.
  ASSERT_EQ(hnd_free_table(msg_, th), 0) << msg_;
  ASSERT_EQ(hnd_free_volume(msg_, vh), 0) << msg_;
}

}  // namespace
