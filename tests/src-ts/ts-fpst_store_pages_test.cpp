#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

class StorePages : public FpstStore {
 protected:
  // The full pages of a chain, from its first page along NEXT.
  std::vector<int32_t> ring_pages(T_POST_HEAD head) {
    T_FPST_INDEX ix = index();
    T_CHAIN_FORM form;
    EXPECT_EQ(fpst_chain_type(&ix.pages, msg_, head, &form), 0) << msg_;
    std::vector<int32_t> out;
    for (int32_t p = form.first; p >= 0 && out.size() < 10000;) {
      out.push_back(p);
      if (p == form.last) break;
      p = (int32_t)sy_get_le32(page(index_no_, p).data());
    }
    return out;
  }
  Rowids read(int32_t k) {
    T_FPST_INDEX ix = index();
    Rowids out(key(k).post_count + 1);
    int n = -1;
    EXPECT_EQ(fpst_read_posts_set(&ix, msg_, k, (int)out.size(), nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), 0)
        << msg_;
    out.resize(n < 0 ? 0 : n);
    return out;
  }
};

// Post buffers around one data area take the forms of the chain table, and
// the bytes on disk after a sync are the record-page and chain-header forms.
TEST_F(StorePages, BufferSizesGiveTheChainFormsOnDisk) {
  struct Case {
    int length;
    int type;
    int full_pages;
    int tail_bytes;  // data bytes of the end record
  } cases[] = {{4047, 3, 0, 4047}, {4048, 4, 1, 0}, {4049, 5, 1, 1}, {8096, 6, 2, 0}, {12145, 7, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    T_FPST_INDEX ix = index();
    std::vector<uint8_t> data((size_t)c.length);
    for (int i = 0; i < c.length; i++) data[(size_t)i] = (uint8_t)(i * 31 + 7);
    T_POST_HEAD head;
    ASSERT_EQ(fpst_store_post_data(&ix.pages, msg_, data.data(), c.length, &head), 0) << msg_;
    T_CHAIN_FORM form;
    ASSERT_EQ(fpst_chain_type(&ix.pages, msg_, head, &form), 0) << msg_;
    EXPECT_EQ(form.type, c.type);
    sync();
    std::vector<int32_t> ring = c.full_pages ? ring_pages(head) : std::vector<int32_t>{};
    ASSERT_EQ((int)ring.size(), c.full_pages);
    for (int i = 0; i < c.full_pages; i++) {
      std::vector<uint8_t> p = raw_page(ring[(size_t)i]);
      EXPECT_EQ(sy_get_le16(p.data() + 4064), 0);                 // slot 0 at offset 0
      EXPECT_EQ(sy_get_le16(p.data() + 4066), 0x8000 | 4064);     // CHAIN flag, 4064 bytes
      EXPECT_EQ(sy_get_le16(p.data() + 4068), 1);                 // one slot
      EXPECT_EQ((int32_t)sy_get_le32(p.data() + 4084), index_no_);
      EXPECT_EQ((int32_t)sy_get_le32(p.data() + 4092), ring[(size_t)i]);
      EXPECT_EQ((int32_t)sy_get_le32(p.data()), ring[(size_t)(i + 1) % ring.size()]);  // NEXT closes the ring
      EXPECT_EQ((int32_t)sy_get_le32(p.data() + 4), -1);                               // SKIP
      for (int b = 8; b < 14; b++) EXPECT_EQ(p[(size_t)b], 0xFF);                      // no OVERFLOW
      EXPECT_EQ(0, memcmp(p.data() + 16, data.data() + 4048 * i, 4048));
    }
    if (c.tail_bytes) {
      std::vector<uint8_t> p = raw_page(head.w0);
      int slot = head.w1 & 0xFFFF;
      int off = (int16_t)sy_get_le16(p.data() + 4064 - 4 * slot);
      int lw = sy_get_le16(p.data() + 4066 - 4 * slot);
      bool chain = c.type != 3;
      EXPECT_EQ(lw, (chain ? 0x8000 : 0) | (c.tail_bytes + (chain ? 16 : 0)));
      const uint8_t* rec = p.data() + off;
      if (chain) {
        EXPECT_EQ((int32_t)sy_get_le32(rec), ring.back());  // a tail's NEXT is the last full page
        rec += 16;
      }
      EXPECT_EQ(0, memcmp(rec, data.data() + 4048 * c.full_pages, (size_t)c.tail_bytes));
    }
    ASSERT_EQ(fpst_free_key_chain(&ix.pages, msg_, head, 0), 0) << msg_;
  }
}

// Freeing a chain gives its full pages back to the volume and takes them
// off the free-size list; the records of other keys in shared pages stay.
TEST_F(StorePages, FreeChainReturnsPagesAndKeepsOtherKeys) {
  add_keys(4);
  T_FPST_INDEX ix = index();
  Rowids big, small1, small2;
  for (int i = 0; i < 9000; i++) big.push_back(3 + 5 * i);
  for (int i = 0; i < 40; i++) small1.push_back(2 * i), small2.push_back(100000 + 9 * i);
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 1, small1.data(), (int)small1.size()), 0) << msg_;
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 0, big.data(), (int)big.size()), 0) << msg_;
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 2, small2.data(), (int)small2.size()), 0) << msg_;
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg_, key(0).head, &form), 0) << msg_;
  ASSERT_GE(form.type, 5);
  std::vector<int32_t> ring = ring_pages(key(0).head);
  ASSERT_GE(ring.size(), 2u);
  int64_t free_before = volume_free_pages();
  reopen_volume();  // the chain is read back from disk, not from frames
  ix = index();
  ASSERT_EQ(fpst_release_key_posts(&ix, msg_, 0), 0) << msg_;
  EXPECT_EQ(key(0).head.w0, -1);
  EXPECT_EQ(key(0).post_count, 0);
  EXPECT_GE(volume_free_pages(), free_before + (int64_t)ring.size());
  std::set<int32_t> listed = listed_pages();
  for (int32_t p : ring) EXPECT_EQ(listed.count(p), 0u) << p;
  EXPECT_EQ(read(1), small1);
  EXPECT_EQ(read(2), small2);
  // The pages serve the next lists.
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 3, big.data(), (int)big.size()), 0) << msg_;
  EXPECT_EQ(read(3), big);
  EXPECT_EQ(read(1), small1);
}

// A list of more than 64 full pages is written in runs: its first block
// takes one extent of the volume (64 consecutive pages from an extent
// boundary) with a SKIP link to the next run; rewriting and releasing it
// give every page back.
TEST_F(StorePages, LongListsTakeWholeExtents) {
  add_keys(2);
  int64_t free_before = volume_free_pages();
  T_FPST_INDEX ix = index();
  Rowids big;
  for (int i = 0; i < 140000; i++) big.push_back(10 + 3 * i);
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 0, big.data(), (int)big.size()), 0) << msg_;
  std::vector<int32_t> ring = ring_pages(key(0).head);
  ASSERT_GE(ring.size(), 65u);
  EXPECT_EQ(ring[0] % DISK_EXTENT_PAGES, 0);
  for (int i = 1; i < 64; i++) EXPECT_EQ(ring[(size_t)i], ring[0] + i);
  EXPECT_EQ((int32_t)sy_get_le32(page(index_no_, ring[0]).data() + 4), ring[64]);  // SKIP
  reopen_volume();
  ix = index();
  EXPECT_EQ(read(0), big);
  // An out-of-order rowid rewrites the list, reusing or replacing its pages.
  Rowids more = {11, 5};
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 0, more.data(), 2), 0) << msg_;
  Rowids want = big;
  want.insert(want.begin(), 5);
  want.insert(want.begin() + 2, 11);
  EXPECT_EQ(read(0), want);
  ASSERT_EQ(fpst_release_key_posts(&ix, msg_, 0), 0) << msg_;
  int64_t free_after = volume_free_pages();
  EXPECT_GE(free_after, free_before);
  EXPECT_LE(free_after, free_before + 1);  // the file's first record page may go too
  EXPECT_EQ(fixed_frames(), 0);
}

// A post head or link that names a page of another structure of the file,
// or no page at all, fails cleanly: the posting code never reads a B-tree
// or free-size page as a record page.
TEST_F(StorePages, ForeignPagesAreCorrupt) {
  add_keys(1);
  T_FPST_INDEX ix = index();
  struct Case {
    int32_t page;
    const char* text;
  } cases[] = {
      {file_->entry.btree_root, ""},
      {file_->entry.free_size_page, "slot range error"},  // reads as a page without records
      {0, "corrupt (page id out of range)"},
      {5, "corrupt (page id out of range)"},  // the volume's header segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    T_CHAIN_FORM form;
    EXPECT_EQ(fpst_chain_type(&ix.pages, msg_, {c.page, 0}, &form), -1);
    EXPECT_NE(strstr(msg_, c.text), nullptr) << msg_;
    EXPECT_EQ(fixed_frames(), 0);
  }
  // A page of another file.
  int other = new_file();
  C_STORAGE_FILE* of = sfpool_get(&pool_, session_, vol_, other);
  ASSERT_NE(of, nullptr);
  T_CHAIN_FORM form;
  EXPECT_EQ(fpst_chain_type(&ix.pages, msg_, {of->entry.first_record_page, 0}, &form), -1);
  EXPECT_NE(strstr(msg_, "corrupt (file number)"), nullptr) << msg_;
  sfpool_release(&pool_, session_, of);
}

}  // namespace
