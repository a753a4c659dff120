#include "src-ts/ts-fpst-chain.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A buffer packed by data areas: each 4048-byte piece starts with a full
// rowid part whose rowid names the piece; the rest is a byte pattern.
Bytes post_buffer(int length) {
  Bytes b(length);
  for (int i = 0; i < length; i++) b[i] = (uint8_t)(i * 7 + 1);
  for (int at = 0; at < length; at += FPST_AREA_SIZE)
    if (length - at >= 4) sy_put_be32(&b[at], 0x80000000u | (uint32_t)(1000 + at / FPST_AREA_SIZE));
  return b;
}

Bytes record(FpstMemFile& f, int32_t page, int slot) {
  uint8_t* p = f.page(page);
  uint8_t* r = page_record_ptr(p, slot);
  return Bytes(r, r + page_record_length(p, slot));
}


TEST(FpstChainType, HeadsWithoutRecords) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  char msg[SY_MSG_SIZE] = "";
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, {-1, 12345}, &form), 0);
  EXPECT_EQ(form.type, 1);
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, {(int32_t)0x80000005, 0}, &form), 0);
  EXPECT_EQ(form.type, 2);
  Bytes data = post_buffer(100);
  T_POST_HEAD head;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), 100, &head), 0);
  EXPECT_EQ(fpst_chain_type(&ix.pages, msg, {head.w0, 9}, &form), -1);
  EXPECT_STREQ(msg, ("page " + std::to_string(head.w0) + " slot range error 9/1.").c_str());
  EXPECT_EQ(f.fixed, 0);
}

struct Collect {
  std::vector<Bytes> areas;
  static int fn(void* c, char*, const uint8_t* a, int n) {
    ((Collect*)c)->areas.push_back(Bytes(a, a + n));
    return 0;
  }
};

TEST(FpstWalk, AreasInReadingOrderAndFailedReads) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  char msg[SY_MSG_SIZE] = "";
  Bytes data = post_buffer(3 * 4048 + 10);
  T_POST_HEAD head;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), (int)data.size(), &head), 0);
  Collect c;
  ASSERT_EQ(fpst_walk_areas(&ix.pages, msg, head, Collect::fn, &c), 0) << msg;
  Bytes joined;
  for (auto& a : c.areas) joined.insert(joined.end(), a.begin(), a.end());
  EXPECT_EQ(c.areas.size(), 4u);
  EXPECT_EQ(joined, data);
  T_CHAIN_FORM form;
  fpst_chain_type(&ix.pages, msg, head, &form);
  f.fail_fix = sy_get_le32(page_record_ptr(f.page(form.first), 0));  // the second ring page
  Collect d;
  EXPECT_EQ(fpst_walk_areas(&ix.pages, msg, head, Collect::fn, &d), -1);
  EXPECT_EQ(f.fixed, 0);
}

TEST(FpstFree, PagesBackOtherRecordsStay) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  char msg[SY_MSG_SIZE] = "";
  Bytes other = post_buffer(200);
  T_POST_HEAD oh;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, other.data(), 200, &oh), 0);
  Bytes data = post_buffer(2 * 4048 + 300);
  T_POST_HEAD head;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), (int)data.size(), &head), 0);
  EXPECT_EQ(head.w0, oh.w0);  // the tail shares the other key's page
  // An overflow record of the first ring page in that shared page as well.
  T_CHAIN_FORM form;
  fpst_chain_type(&ix.pages, msg, head, &form);
  uint8_t ov[16 + 8];
  T_CHAIN_HEADER oh2 = {-1, -1, -1, -1};
  fpst_put_chain_header(ov, &oh2);
  memset(ov + 16, 0xFF, 8);
  int slot;
  ASSERT_EQ(rpage_add_record(msg, f.page(oh.w0), ov, sizeof ov, &slot, nullptr), 0);
  page_set_record_flags(f.page(oh.w0), slot, FPST_CHAIN_FLAG);
  uint8_t* first = page_record_ptr(f.page(form.first), 0);
  T_CHAIN_HEADER fh;
  fpst_get_chain_header(first, &fh);
  fh.overflow_page = oh.w0;
  fh.overflow_slot = (int16_t)slot;
  fpst_put_chain_header(first, &fh);

  ASSERT_EQ(fpst_free_key_chain(&ix.pages, msg, head, 0), 0) << msg;
  EXPECT_EQ(f.pages.size(), 1u);  // both full pages gone, the shared page stays
  EXPECT_EQ(page_rid_count(f.page(oh.w0)), 1);
  EXPECT_EQ(record(f, oh.w0, oh.w1), other);
  ASSERT_EQ(fpst_free_key_chain(&ix.pages, msg, oh, 0), 0);
  EXPECT_TRUE(f.pages.empty());
  EXPECT_EQ(f.fixed, 0);
}

// New full pages join the ring only once the tail behind them stands: a
// tail that cannot be written leaves the ring, its pages and its head as
// they were (they used to be linked in first, so the ring then started at
// an orphan page).
TEST(FpstPieces, FailedTailLeavesTheRing) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  char msg[SY_MSG_SIZE] = "";
  Bytes data = post_buffer(2 * 4048);
  T_POST_HEAD head;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), (int)data.size(), &head), 0);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
  Bytes first_rec = record(f, form.first, 0), last_rec = record(f, form.last, 0);
  size_t pages = f.pages.size();
  Bytes more = post_buffer(4048 + 3000);
  f.new_pages_left = 1;  // the full page, but no page for the tail
  T_POST_HEAD fresh;
  EXPECT_EQ(fpst_write_chain_pieces(&ix.pages, msg, form.first, form.last, more.data(), (int)more.size(), &fresh), -1);
  EXPECT_STREQ(msg, "volume full.");
  EXPECT_EQ(f.pages.size(), pages);
  EXPECT_EQ(record(f, form.first, 0), first_rec);
  EXPECT_EQ(record(f, form.last, 0), last_rec);
  EXPECT_EQ(f.fixed, 0);
  f.new_pages_left = -1;
  ASSERT_EQ(fpst_write_chain_pieces(&ix.pages, msg, form.first, form.last, more.data(), (int)more.size(), &fresh), 0);
  Collect c;
  ASSERT_EQ(fpst_walk_areas(&ix.pages, msg, fresh, Collect::fn, &c), 0) << msg;
  Bytes joined;
  for (auto& a : c.areas) joined.insert(joined.end(), a.begin(), a.end());
  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(joined, data);
}

}  // namespace
