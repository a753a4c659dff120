// The page builder's steps that read a table: rank values from a META
// field's array, and the record lists of category keys from a field's index.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-parr.h"
#include "src-ts2/ts2-grst-category.h"
#include "src-ts2/ts2-grst-page.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

// The position of each entry is the field number used everywhere below, so a new field has to be
// added here and to the enum at the same place.
const std::vector<FieldDef> kFields = {
    {"rv32", "INT32 META"}, {"rv16", "INT16 META"}, {"topic", "STRING"}, {"body", "TEXT"}};
// Used to index schema()->fields and passed as field numbers, so the order must match kFields.
enum { kRv32, kRv16, kTopic, kBody };

// Fixture with a table of six records and a volume and table handle on it. The handle starts
// unattached: a test either calls ftbl_attach_handle or lets ranks_through_field set the table
// pointer alone.
class PageTable : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", kFields), 0) << msg_;
    ASSERT_EQ(open_table("docs"), 0) << msg_;
    // Six records cover the ids 0 to 5 that the tests store values for, post keys to or put in
    // result sets.
    for (int k = 0; k < 6; k++) {
      int32_t rowid = -1, stored = 0;
      ASSERT_EQ(aclb_insert(table_, session_, "rec", 3, nullptr, &rowid, &stored), 0) << msg_;
    }
    ASSERT_EQ(new_volume_handle(msg_, session_, &vh_), 0) << msg_;
    ASSERT_EQ(new_table_handle(msg_, session_, vh_, &th_), 0) << msg_;
    h_ = find_table_handle(msg_, th_);
    ASSERT_NE(h_, nullptr);
  }
  // Runs even when an assertion in SetUp failed, hence the guards on h_, th_ and vh_. The handle
  // lets go of the table first, then the table handle is freed before the volume handle it was
  // made from, and the base class comes last.
  void TearDown() override {
    if (h_ != nullptr && h_->state != nullptr) ftbl_detach_handle(h_);
    // ranks_through_field sets this pointer without an attach, so state can be null while table is
    // still set; the detach above does not cover that case.
    if (h_ != nullptr) h_->table = nullptr;
    if (th_ >= 0) hnd_free_table(msg_, th_);
    if (vh_ >= 0) hnd_free_volume(msg_, vh_);
    TableFiles::TearDown();
  }
  // Writes a value text into a field's meta value store, as record I/O does.
  void store_meta(int field, int32_t rowid, const char* text) {
    // The field's type flags decide the stored width. A failed assertion leaves only this helper,
    // and the calling test goes on.
    const T_FIELD_INFO& f = schema()->fields[field];
    uint8_t fixed[8];
    int width = 0;
    ASSERT_EQ(fval_text_to_fixed(msg_, f.type.flags, text, (int)strlen(text), fixed, 8, &width), 0) << msg_;
    int32_t at = -1;
    ASSERT_EQ(parr_append(session_, vol_, file_no_, f.meta_record, rowid, &at, fixed, width, nullptr), 0) << msg_;
  }
  // Posts a STRING key for a record and marks the field indexed.
  void post(int field, const std::string& key, int32_t rowid) {
    // Set by hand because kFields asks for no index. kBody is never posted to and so stays
    // unindexed, which the failing lookup in the category test relies on.
    schema()->fields[field].indexed = 1;
    ASSERT_EQ(ftbl_insert_internal_keyword_by_no(session_, table_, field, key.c_str(), rowid, nullptr, 0), 0)
        << msg_;
  }
  // Builds a page of every record with absolute ranks under the rank mode.
  std::vector<int32_t> ranks_through_field(int field, int32_t mode, const std::vector<uint32_t>& ranks) {
    h_->table = table_;
    C_RESULT_SET r;
    grst_init(&r, msg_, h_);
    T_PAGE_SETUP setup = {};
    setup.absolute_ranks = 1;
    // Without sorting, records come out in the order they were filled in, so out[k] is the rank of
    // record k.
    setup.rank_mode = mode | RANK_MODE_UNSORTED;
    setup.rank_field = field;
    grst_set_setup(&r, &setup, nullptr);
    const int32_t n = (int32_t)ranks.size();
    // Both blocks go to the result set through grst_fill and are not freed here.
    int32_t* ids = srch_alloc_int32("test", __LINE__, n);
    uint32_t* rk = srch_alloc_uint32("test", __LINE__, n);
    for (int32_t k = 0; k < n; k++) {
      ids[k] = k;
      rk[k] = ranks[k];
    }
    grst_fill(&r, ids, rk, nullptr, nullptr, n);
    // The filler -7 makes a slot the build did not write stand out in the comparisons.
    std::vector<int32_t> out((size_t)n, -7);
    int32_t total = 0, returned = 0;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(grst_build_page(&r, nullptr, out.data(), nullptr, &total, 0, n, &returned), 0) << msg_;
    EXPECT_EQ(returned, n);
    return out;
  }
  int vh_ = -1, th_ = -1;
  C_TABLE_HANDLE* h_ = nullptr;
};

TEST_F(PageTable, RankValuesComeFromTheFieldsMetaArray) {
  store_meta(kRv32, 0, "74565");  // 0x12345
  store_meta(kRv32, 1, "7");
  store_meta(kRv16, 0, "48879");  // 0xBEEF
  // By default the value goes into the low 16 bits and the upper bits of the rank stay. A 32-bit
  // value is first shifted right by 4: 0x12345 becomes 0x1234, which replaces the 0x0010 of
  // 0xA0000010.
  std::vector<int32_t> got = ranks_through_field(kRv32, RANK_MODE_VALUE, {0xA0000010u, 0x30000000u});
  EXPECT_EQ((uint32_t)got[0], 0xA0001234u);
  EXPECT_EQ((uint32_t)got[1], 0x30000000u);  // 7 >> 4
  // With RANK_MODE_WHOLE the unshifted value replaces the entire rank, so nothing of 0xA0000010 is
  // left.
  got = ranks_through_field(kRv32, RANK_MODE_VALUE | RANK_MODE_WHOLE, {0xA0000010u, 1});
  EXPECT_EQ(got, (std::vector<int32_t>{0x12345, 7}));
  // A 16-bit value already fits the low half and goes in without a shift.
  got = ranks_through_field(kRv16, RANK_MODE_VALUE, {0xA0000010u});
  EXPECT_EQ((uint32_t)got[0], 0xA000BEEFu);
  // A field that is neither 16- nor 32-bit leaves the ranks as they are.
  got = ranks_through_field(kBody, RANK_MODE_VALUE, {0xA0000010u});
  EXPECT_EQ((uint32_t)got[0], 0xA0000010u) << msg_;
}

TEST_F(PageTable, CategoryKeysGiveTheirRecordLists) {
  // Record 4 is posted before record 1, so the ascending list expected below cannot come from
  // posting order.
  post(kTopic, "sports", 4);
  post(kTopic, "sports", 1);
  post(kTopic, "news", 2);
  ASSERT_EQ(ftbl_attach_handle(h_, table_), 0) << msg_;
  int32_t* ids = nullptr;
  int32_t count = -1;
  ASSERT_EQ(grst_category_records_from_table(msg_, h_, kTopic, "sports", &ids, &count), 0) << msg_;
  ASSERT_EQ(count, 2);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 4);
  srch_heap_free(ids);
  // An unknown key is no error: the result is 1, not negative, and ids is reset to null, replacing
  // the pointer just freed.
  EXPECT_EQ(grst_category_records_from_table(msg_, h_, kTopic, "weather", &ids, &count), 1);
  EXPECT_EQ(ids, nullptr);
  // A field without an index cannot be selected: the step ends there.
  char mine[SY_MSG_SIZE] = "";
  EXPECT_LT(grst_category_records_from_table(mine, h_, kBody, "x", &ids, &count), 0);
  EXPECT_STREQ(mine, "no index defined for field body.");
}

// The build reads its options from the handle's search context.
TEST_F(PageTable, SetupComesFromTheHandlesSearchContext) {
  ASSERT_EQ(ftbl_attach_handle(h_, table_), 0) << msg_;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h_);
  ASSERT_NE(c, nullptr);
  C_RESULT_SET r;
  grst_init(&r, msg_, h_);
  // With the context untouched, -1 means no rank field; 0 would name the first field.
  EXPECT_EQ(r.setup.rank_field, -1);
  EXPECT_EQ(r.setup.absolute_ranks, 0);
  c->absolute_ranks = 1;
  c->rank_mode = RANK_MODE_UNSORTED;
  c->category_count = 1;
  c->category_fields[0] = kTopic;
  // grst_init reads the context when called, so each change to the context needs another init
  // before it shows in the setup.
  grst_init(&r, msg_, h_);
  EXPECT_EQ(r.setup.absolute_ranks, 1);
  EXPECT_EQ(r.setup.rank_mode, RANK_MODE_UNSORTED);
  // The setup points at the context's own array rather than a copy, so the context must outlive
  // its use.
  EXPECT_EQ(r.setup.category_fields, c->category_fields);
  c->category_count = 0;
  grst_init(&r, msg_, h_);
  int32_t* ids = srch_alloc_int32("test", __LINE__, 2);
  uint32_t* ranks = srch_alloc_uint32("test", __LINE__, 2);
  ids[0] = 3;
  ids[1] = 5;
  ranks[0] = 1;
  ranks[1] = 9;
  // The record with the lower rank comes first, so a sort by descending rank would swap the two
  // and be noticed.
  grst_fill(&r, ids, ranks, nullptr, nullptr, 2);
  int32_t out_ids[2], out_ranks[2], total = 0, returned = 0;
  ASSERT_EQ(grst_build_page(&r, out_ids, out_ranks, nullptr, &total, 0, 2, &returned), 0) << msg_;
  EXPECT_EQ(out_ids[0], 3);  // unsorted
  EXPECT_EQ(out_ranks[1], 9);  // absolute
}

}  // namespace
