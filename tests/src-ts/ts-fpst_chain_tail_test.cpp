#include <gtest/gtest.h>
#include <limits.h>

#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A buffer of n data areas plus a tail; area i starts with rowid 10 * i.
Bytes areas(int n, int tail) {
  Bytes b((size_t)n * FPST_AREA_SIZE + tail, 0xFF);
  for (int i = 0; i <= n; i++)
    if ((size_t)i * FPST_AREA_SIZE + 4 <= b.size()) sy_put_be32(&b[(size_t)i * FPST_AREA_SIZE], 0x80000000u | (10u * i));
  return b;
}

struct Tail : ::testing::Test {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  char msg[SY_MSG_SIZE] = "";

  T_POST_HEAD store(const Bytes& b) {
    T_POST_HEAD h{-1, 0};
    EXPECT_EQ(fpst_store_post_data(&ix.pages, msg, b.data(), (int)b.size(), &h), 0) << msg;
    return h;
  }
  int type(T_POST_HEAD h) {
    T_CHAIN_FORM form;
    EXPECT_EQ(fpst_chain_type(&ix.pages, msg, h, &form), 0) << msg;
    return form.type;
  }
  int length(T_RECORD_ADDR a) { return page_record_length(f.page(a.page_id), a.slot); }
  bool chain(T_RECORD_ADDR a) { return page_record_flags(f.page(a.page_id), a.slot, FPST_CHAIN_FLAG) != 0; }
};

// The two halves of a store: a single record (bare or as a chain record)
// and a list of chain pages, which wants at least one whole area.
TEST_F(Tail, StoreHalves) {
  Bytes d = areas(1, 30);
  T_RECORD_ADDR a;
  ASSERT_EQ(fpst_store_single_record(&ix.pages, msg, &a, d.data(), 100, 0), 0) << msg;
  EXPECT_EQ(length(a), 100);
  EXPECT_FALSE(chain(a));
  ASSERT_EQ(fpst_store_single_record(&ix.pages, msg, &a, d.data(), 40, 1), 0) << msg;
  EXPECT_TRUE(chain(a));
  EXPECT_EQ(fpst_store_single_record(&ix.pages, msg, &a, d.data(), 10, 1), -1);
  ASSERT_EQ(fpst_store_chain_pages(&ix.pages, msg, &a, d.data(), (int)d.size()), 0) << msg;
  EXPECT_EQ(type({a.page_id, a.slot}), 5);
  EXPECT_EQ(fpst_store_chain_pages(&ix.pages, msg, &a, d.data(), 4047), -1);
  EXPECT_EQ(f.fixed, 0);
}

// The room of a list's last record, for the packing of appended posts.
TEST_F(Tail, ChainRecordRoom) {
  struct Case {
    int length;
    int room;
  } cases[] = {{100, 3948}, {4047, 1}, {4048, 4048}, {4148, 3948}, {8096, 4048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    T_POST_HEAD h = store(areas(c.length / FPST_AREA_SIZE, c.length % FPST_AREA_SIZE));
    int room = -1;
    ASSERT_EQ(fpst_chain_record_room(&ix.pages, msg, {h.w0, (int16_t)h.w1}, &room), 0) << msg;
    EXPECT_EQ(room, c.room);
  }
  // A short self ring with an overflow record counts as full: appended
  // posts must come after the overflow's.
  T_POST_HEAD h = store(areas(1, 0));
  T_RECORD_ADDR ov;
  Bytes d(20, 0xFF);
  ASSERT_EQ(fpst_store_single_record(&ix.pages, msg, &ov, d.data(), 20, 0), 0);
  uint8_t* rec = page_record_ptr(f.page(h.w0), 0);
  T_CHAIN_HEADER ch;
  fpst_get_chain_header(rec, &ch);
  ch.overflow_page = ov.page_id;
  ch.overflow_slot = ov.slot;
  fpst_put_chain_header(rec, &ch);
  int room = -1;
  ASSERT_EQ(fpst_chain_record_room(&ix.pages, msg, {h.w0, 0}, &room), 0);
  EXPECT_EQ(room, FPST_AREA_SIZE);
  EXPECT_EQ(fpst_chain_record_room(&ix.pages, msg, {h.w0, 5}, &room), -1);
  EXPECT_EQ(std::string(msg), "page " + std::to_string(h.w0) + " slot range error 5/1.");
  EXPECT_EQ(f.fixed, 0);
}

// A page linked in after another takes its NEXT: the ring stays closed.
TEST_F(Tail, RingInsertAfter) {
  T_POST_HEAD h = store(areas(2, 0));  // type 6: first, last
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, h, &form), 0);
  T_POST_HEAD lone = store(areas(1, 0));  // a self ring page to move in
  ASSERT_EQ(fpst_ring_insert_after(&ix.pages, msg, lone.w0, form.first), 0) << msg;
  auto next = [&](int32_t p) { return (int32_t)sy_get_le32(page_record_ptr(f.page(p), 0)); };
  EXPECT_EQ(next(form.first), lone.w0);
  EXPECT_EQ(next(lone.w0), form.last);
  EXPECT_EQ(next(form.last), form.first);
  EXPECT_EQ(fpst_ring_insert_after(&ix.pages, msg, lone.w0, 0x7777), -1);
  EXPECT_EQ(next(lone.w0), form.last);
  EXPECT_EQ(f.fixed, 0);
}

// Tail records: stored fresh, resized in place where the reused record's
// page has room (the CHAIN flag follows the header), moved where it has
// not, written as overflow records with NEXT -1; an area or more refused.
TEST_F(Tail, PutAndWriteTailRecords) {
  Bytes d = areas(0, 3000);
  T_RECORD_ADDR a, b;
  ASSERT_EQ(fpst_put_tail_record(&ix, msg, d.data(), 100, 0x20005, -1, -1, &a), 0) << msg;
  EXPECT_EQ(length(a), 116);
  EXPECT_TRUE(chain(a));
  EXPECT_EQ((int32_t)sy_get_le32(page_record_ptr(f.page(a.page_id), a.slot)), 0x20005);
  // Reused in place, bare: the flag goes.
  ASSERT_EQ(fpst_put_tail_record(&ix, msg, d.data(), 200, -1, a.page_id, a.slot, &b), 0) << msg;
  EXPECT_EQ(b.page_id, a.page_id);
  EXPECT_EQ(b.slot, a.slot);
  EXPECT_EQ(length(b), 200);
  EXPECT_FALSE(chain(b));
  // A page filled by another record has no room to grow: the record moves.
  T_RECORD_ADDR other;
  int fill = page_free_space(f.page(a.page_id)) - 4 - 8;
  ASSERT_EQ(fpst_store_single_record(&ix.pages, msg, &other, Bytes((size_t)fill, 1).data(), fill, 0), 0);
  ASSERT_EQ(other.page_id, a.page_id);
  ASSERT_EQ(fpst_put_tail_record(&ix, msg, d.data(), 300, FPST_TAIL_OVERFLOW, a.page_id, a.slot, &b), 0) << msg;
  EXPECT_NE(b.page_id, a.page_id);
  EXPECT_EQ(page_record_ptr(f.page(a.page_id), a.slot), nullptr);
  EXPECT_TRUE(chain(b));
  T_CHAIN_HEADER h;
  fpst_get_chain_header(page_record_ptr(f.page(b.page_id), b.slot), &h);
  EXPECT_EQ(h.next, -1);
  EXPECT_EQ(h.skip, -1);
  EXPECT_EQ(h.overflow_page, -1);
  EXPECT_EQ(0, memcmp(page_record_ptr(f.page(b.page_id), b.slot) + 16, d.data(), 300));
  // The collector's last record is the one reused.
  C_CHAIN_PAGE_COLLECTOR c;
  chain_collect_init(&c);
  chain_collect_set_last(&c, msg, b);
  T_RECORD_ADDR t;
  ASSERT_EQ(fpst_write_tail_record(&ix, msg, &c, 0x20009, d.data(), 280, &t), 0) << msg;
  EXPECT_EQ(t.page_id, b.page_id);
  EXPECT_EQ(t.slot, b.slot);
  EXPECT_EQ(chain_collect_take_last(&c).page_id, -1);
  EXPECT_EQ(fpst_write_tail_record(&ix, msg, &c, 0x20009, areas(1, 0).data(), FPST_AREA_SIZE, &t), -1);
  EXPECT_STREQ(msg, "IDX C19724.");
  chain_collect_free(&c);
  EXPECT_EQ(f.fixed, 0);
}

// Seeking the record of a rowid over SKIP and NEXT links: a ring page
// found before the ring's end, else the tail or the last page.
TEST_F(Tail, SeekChainPage) {
  Bytes data = areas(131, 40);  // page i starts at rowid 10 i; the tail at 1310
  T_POST_HEAD head;
  ASSERT_EQ(fpst_write_runs(&ix.pages, nullptr, msg, data.data(), (int)data.size(), &head), 0) << msg;
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
  std::vector<int32_t> r;
  for (int32_t p = form.first; r.size() < 200; p = (int32_t)sy_get_le32(page_record_ptr(f.page(p), 0))) {
    r.push_back(p);
    if (p == form.last) break;
  }
  ASSERT_EQ(r.size(), 131u);
  struct Case {
    int32_t rowid;
    int ring;  // index in the ring, -1 none
    bool tail;
    int32_t lower, upper;  // -7: left as they were
  } cases[] = {{0, 0, false, 0, 9},       {645, 64, false, 640, 649}, {1299, 129, false, 1290, 1299},
               {1305, 130, false, -7, -7}, {1310, -1, true, -7, -7},    {99999, -1, true, -7, -7}};
  f.fail_fix = r[30];  // jumped over by SKIP
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowid);
    int32_t lo = -7, hi = -7, ring, last;
    T_RECORD_ADDR tail;
    int flag;
    ASSERT_EQ(fpst_seek_chain_page(&ix.pages, msg, head, c.rowid, &lo, &hi, &ring, &last, &tail, &flag), 0) << msg;
    EXPECT_EQ(ring, c.ring < 0 ? -1 : r[(size_t)c.ring]);
    EXPECT_EQ(last, form.last);
    EXPECT_EQ(tail.page_id, head.w0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(lo, c.lower);
    EXPECT_EQ(hi, c.upper);
  }
  f.fail_fix = -1;
  // Other forms: a single record, a one-page ring, a rowid below the
  // first page of a ring with a tail, and no list at all.
  int32_t lo, hi, ring, last;
  T_RECORD_ADDR tail;
  int flag;
  T_POST_HEAD single = store(areas(0, 50));
  ASSERT_EQ(fpst_seek_chain_page(&ix.pages, msg, single, 5, &lo, &hi, &ring, &last, &tail, &flag), 0);
  EXPECT_EQ(tail.page_id, single.w0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, INT_MAX);
  Bytes one = areas(1, 0);
  sy_put_be32(one.data(), 0x80000000u | 50);
  T_POST_HEAD self = store(one);
  ASSERT_EQ(fpst_seek_chain_page(&ix.pages, msg, self, 5, &lo, &hi, &ring, &last, &tail, &flag), 0);
  EXPECT_EQ(ring, -1);
  EXPECT_EQ(last, self.w0);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, INT_MAX);
  Bytes two = areas(1, 20);
  sy_put_be32(two.data(), 0x80000000u | 50);
  T_POST_HEAD with_tail = store(two);
  ASSERT_EQ(fpst_seek_chain_page(&ix.pages, msg, with_tail, 5, &lo, &hi, &ring, &last, &tail, &flag), 0);
  EXPECT_NE(ring, -1);
  EXPECT_EQ(ring, last);
  EXPECT_EQ(fpst_seek_chain_page(&ix.pages, msg, {-1, 0}, 5, &lo, &hi, &ring, &last, &tail, &flag), 1);
  EXPECT_EQ(fpst_seek_chain_page(&ix.pages, msg, {(int32_t)0x80000005, 0}, 5, &lo, &hi, &ring, &last, &tail, &flag),
            1);
  EXPECT_EQ(f.fixed, 0);
}

// The record-address and slot helpers of the record forms.
TEST(RecordForms, AddressAndFlagHelpers) {
  T_RECORD_ADDR a;
  raddr_fill(&a, 0x20003, 7);
  EXPECT_EQ(a.page_id, 0x20003);
  EXPECT_EQ(a.slot, 7);
  EXPECT_EQ(raddr_page_is_not(&a, -1), 1);
  EXPECT_EQ(raddr_page_is_not(&a, 0x20003), 0);
  uint8_t b[8] = {0, 0, 0, 0, 0, 0, 9, 9};
  raddr_pack_fill(b, -1);
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9}));
  C_PAGE_IMAGE page;
  rpage_init(page.page, 7, 0x20003);
  char msg[SY_MSG_SIZE];
  int slot;
  ASSERT_EQ(rpage_add_record2(msg, page.page, "abc", 3, "de", 2, &slot), 0);
  EXPECT_EQ(rpage_used_slot_count(page.page), 1);
  page_set_record_flags(page.page, slot, RPAGE_FLAG_HIGH);
  ASSERT_EQ(rpage_clear_record_flags(page.page, slot, RPAGE_FLAG_HIGH), 0);
  EXPECT_EQ(page_record_flags(page.page, slot, 0xFFFF), 0);
  EXPECT_EQ(page_record_length(page.page, slot), 5);
  EXPECT_EQ(rpage_clear_record_flags(page.page, 3, RPAGE_FLAG_HIGH), -1);
}

}  // namespace

namespace {

// The data areas of a list in reading order, joined.
int join_area(void* ctx, char*, const uint8_t* area, int length) {
  ((Bytes*)ctx)->insert(((Bytes*)ctx)->end(), area, area + length);
  return 0;
}

// The list at nh holds base followed by add, and no page is left fixed.
void expect_appended(Tail* t, T_POST_HEAD nh, const Bytes& base, const Bytes& add) {
  Bytes got;
  ASSERT_EQ(fpst_walk_areas(&t->ix.pages, t->msg, nh, join_area, &got), 0) << t->msg;
  Bytes want = base;
  want.insert(want.end(), add.begin(), add.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(t->f.fixed, 0);
}

struct AppendCase {
  int first;       // bytes stored first
  int add;         // bytes appended (first piece sized by the room)
  int type_after;  // chain type after the append
  int in_place;    // the end record grows where it is
};
// A single record grows in place only while it stays below a whole area
// (3000 + 1048 would fill one) and its page has room.
const AppendCase kAppendCases[] = {{100, 16, 3, 1},    {3000, 1048, 4, 0}, {3000, 3000, 5, 0},
                                   {4100, 3996, 6, 0}, {4100, 5000, 7, 0}, {4048, 4048, 6, 0}};

// Appends sized by the end record's room keep the list's bytes in order,
// whatever form the end takes; a single record never reaches a whole area.
TEST_F(Tail, AppendPostData) {
  for (const AppendCase& c : kAppendCases) {
    SCOPED_TRACE(c.first * 10000 + c.add);
    Bytes base = areas(c.first / FPST_AREA_SIZE, c.first % FPST_AREA_SIZE);
    T_POST_HEAD h = store(base);
    Bytes add((size_t)c.add);
    for (size_t i = 0; i < add.size(); i++) add[i] = (uint8_t)(i * 7 + 1);
    T_POST_HEAD nh;
    ASSERT_EQ(fpst_append_post_data(&ix.pages, msg, 0, h, add.data(), c.add, &nh), 0) << msg;
    EXPECT_EQ(type(nh), c.type_after);
    ASSERT_NO_FATAL_FAILURE(expect_appended(this, nh, base, add));
  }
  // A single record of 3000 bytes in a page with room for 1048 more stays
  // no single record of a whole area: it becomes a full page.
  T_POST_HEAD h = store(areas(0, 3000));
  Bytes add(1048, 0xAB);
  T_POST_HEAD nh;
  ASSERT_EQ(fpst_append_post_data(&ix.pages, msg, 0, h, add.data(), 1048, &nh), 0) << msg;
  EXPECT_EQ(type(nh), 4);
  // A failed write leaves the old end record and its bytes.
  T_POST_HEAD t = store(areas(1, 100));
  f.new_pages_left = 0;
  Bytes more(3948 + 100, 0x11);
  EXPECT_EQ(fpst_append_post_data(&ix.pages, msg, 0, t, more.data(), (int)more.size(), &nh), -1);
  f.new_pages_left = -1;
  Bytes got;
  ASSERT_EQ(fpst_walk_areas(&ix.pages, msg, t, join_area, &got), 0) << msg;
  EXPECT_EQ(got, areas(1, 100));
  EXPECT_EQ(f.fixed, 0);
}

// The held end record: its room is the room of fpst_chain_record_room, and
// it grows in the same fix exactly where fpst_append_post_data would grow
// it in place; elsewhere it leaves the list alone for that call, and the
// two steps together give the list fpst_append_post_data gives.
TEST_F(Tail, AppendThroughTheHeldEndRecord) {
  for (const AppendCase& c : kAppendCases) {
    SCOPED_TRACE(c.first * 10000 + c.add);
    Bytes base = areas(c.first / FPST_AREA_SIZE, c.first % FPST_AREA_SIZE);
    T_POST_HEAD h = store(base);
    Bytes add((size_t)c.add);
    for (size_t i = 0; i < add.size(); i++) add[i] = (uint8_t)(i * 5 + 3);
    int room = 0;
    ASSERT_EQ(fpst_chain_record_room(&ix.pages, msg, {h.w0, (int16_t)h.w1}, &room), 0) << msg;
    T_CHAIN_END end;
    ASSERT_EQ(fpst_chain_end_fix(&ix.pages, msg, {h.w0, (int16_t)h.w1}, &end), 0) << msg;
    EXPECT_EQ(end.room, room);
    int grown = fpst_chain_end_grow(&ix.pages, msg, &end, add.data(), c.add);
    fpst_chain_end_unfix(&ix.pages, &end);
    EXPECT_EQ(f.fixed, 0);
    ASSERT_EQ(grown, c.in_place) << msg;
    T_POST_HEAD nh = h;
    if (!grown) {
      Bytes got;
      ASSERT_EQ(fpst_walk_areas(&ix.pages, msg, h, join_area, &got), 0) << msg;
      EXPECT_EQ(got, base);
      ASSERT_EQ(fpst_append_post_data(&ix.pages, msg, 0, h, add.data(), c.add, &nh), 0) << msg;
    }
    EXPECT_EQ(type(nh), c.type_after);
    ASSERT_NO_FATAL_FAILURE(expect_appended(this, nh, base, add));
  }
}

}  // namespace
