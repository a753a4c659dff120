/*
 * Checks the trash box as it lies on disk: a chain of 4096-byte pages with ascending rowids, 1018
 * to a page, and the total of the whole chain in the first page. The fixture formats one page
 * through the buffer cache and opens a box on it; the tests change the box with the tbox calls and
 * read the pages back as raw bytes. The last test works on a page in plain memory, without a
 * volume.
 */
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-tbox.h"
#include "ts-sfile_fixture.h"

namespace {

class TrashBox : public StorageFiles {
 protected:
  // The base set-up comes first, since the session and the cache used here come from it. The new
  // page is marked dirty while it is still fixed.
  void SetUp() override {
    StorageFiles::SetUp();
    no_ = new_file();
    ASSERT_EQ(disk_alloc_page(&disk_, session_, no_, -1, &first_), 0) << msg_;
    C_BUFFER* f = nullptr;
    ASSERT_EQ(bcache_new_page(&w_->bcache, session_, &f, vol_, no_, first_), 0) << msg_;
    memset(f->page, 0, 4096);
    tbox_format_page(f->page);
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
    tbox_init(&box_, vol_, no_, first_);
  }
  void TearDown() override {
    tbox_destroy(&box_);
    StorageFiles::TearDown();
  }
  // The chain's page ids.
  std::vector<int32_t> chain() {
    std::vector<int32_t> out;
    // Stopping at 100 pages keeps a chain that loops back on itself from hanging the test.
    for (int32_t id = first_; id != -1 && out.size() < 100;) {
      out.push_back(id);
      std::vector<uint8_t> p = page(no_, id);
      EXPECT_EQ(memcmp(p.data(), "ROWID PG", 8), 0);
      id = (int32_t)sy_get_le32(p.data() + TBOX_NEXT);
    }
    return out;
  }
  int32_t word(int32_t id, int at) { return (int32_t)sy_get_le32(page(no_, id).data() + at); }

  int no_ = -1;
  int32_t first_ = -1;
  C_TRASH_BOX box_;
};

TEST_F(TrashBox, EveryWrittenPageGetsASuccessor) {
  EXPECT_EQ(chain().size(), 1u);
  ASSERT_EQ(tbox_put(&box_, session_, 5), 0) << msg_;
  // A rowid that is there already gives 1 and leaves the total alone.
  EXPECT_EQ(tbox_put(&box_, session_, 5), 1);
  auto c = chain();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(word(c[0], TBOX_TOTAL), 1);
  EXPECT_EQ(word(c[1], TBOX_TOTAL), 0);
  // Rowids 1000..2017: 1018 in all, the first page full, still two pages.
  for (int i = 1000; i < 2017; i++) ASSERT_EQ(tbox_put(&box_, session_, i), 0) << msg_;
  EXPECT_EQ(chain().size(), 2u);
  // The 1019th rowid goes into the second page and links a third.
  ASSERT_EQ(tbox_put(&box_, session_, 3000), 0) << msg_;
  c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(word(c[0], TBOX_TOTAL), 1019);
  EXPECT_EQ(word(c[1], TBOX_ROWIDS), 3000);
  EXPECT_EQ(word(c[0], TBOX_ROWIDS), 5);
  EXPECT_EQ(tbox_contains(&box_, session_, 1500), 0);
  EXPECT_EQ(tbox_contains(&box_, session_, 4), 1);
}

TEST_F(TrashBox, RemoveEmptyAndReload) {
  EXPECT_EQ(tbox_remove(&box_, session_, 9), 1);
  // Multiples of 7 up to 17493 go in, so 8 is absent and its removal gives 1; taking 7 out leaves
  // 2499.
  for (int i = 0; i < 2500; i++) ASSERT_EQ(tbox_put(&box_, session_, 7 * i), 0) << msg_;
  EXPECT_EQ(tbox_remove(&box_, session_, 8), 1);
  ASSERT_EQ(tbox_remove(&box_, session_, 7), 0);
  // A second box over the same pages reads what the first wrote.
  sync();
  C_TRASH_BOX other;
  tbox_init(&other, vol_, no_, first_);
  int32_t n = -1;
  ASSERT_EQ(tbox_get_count(&other, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 2499);
  EXPECT_EQ(tbox_contains(&other, session_, 7), 1);
  EXPECT_EQ(tbox_contains(&other, session_, 14), 0);
  EXPECT_EQ(tbox_contains(&other, session_, 7 * 2499), 0);
  tbox_destroy(&other);
  size_t pages = chain().size();
  // Taking the count sets the total to 0 but leaves the pages linked.
  ASSERT_EQ(tbox_take_count(&box_, session_, &n), 0);
  EXPECT_EQ(n, 2499);
  EXPECT_EQ(chain().size(), pages);
  EXPECT_EQ(word(first_, TBOX_TOTAL), 0);
}

TEST_F(TrashBox, WarningAtEveryTenThousand) {
  for (int i = 0; i < 10001; i++) {
    ASSERT_EQ(tbox_put(&box_, session_, i), 0) << msg_;
    // i = 9998 stores the 9999th rowid, one short of the warning.
    if (i == 9998) {
      EXPECT_EQ(log_text().find("trash box full"), std::string::npos);
    }
  }
  std::string log = log_text();
  EXPECT_NE(log.find("Warning: trash box full (10000)\n"), std::string::npos);
  EXPECT_EQ(log.find("trash box full (10001)"), std::string::npos);
}

// A change rewrites the pages from the first one whose rowids changed and
// the first page's total; the pages before stay clean. The images are those
// of a rewrite of the whole chain.
TEST_F(TrashBox, ChangesRewriteOnlyTheirPages) {
  // 3000 rowids fill two pages (2036) and put 964 into a third; the empty successor makes four.
  for (int i = 0; i < 3000; i++) ASSERT_EQ(tbox_put(&box_, session_, 2 * i), 0) << msg_;
  auto c = chain();
  ASSERT_EQ(c.size(), 4u);
  sync();
  ASSERT_EQ(tbox_put(&box_, session_, 100000), 0);  // lands in the third page
  EXPECT_TRUE(page_dirty(no_, c[0]));               // its total
  EXPECT_FALSE(page_dirty(no_, c[1]));
  EXPECT_TRUE(page_dirty(no_, c[2]));
  sync();
  // Rowid 3000 is entry 1500, and the second page holds entries 1018 to 2035. Closing the gap
  // pulls an entry over from the third page, so that one changes too.
  ASSERT_EQ(tbox_remove(&box_, session_, 2 * 1500), 0);  // in the second page
  EXPECT_FALSE(page_dirty(no_, c[3]));
  EXPECT_TRUE(page_dirty(no_, c[1]));
  EXPECT_TRUE(page_dirty(no_, c[2]));
  // Same bytes as a whole rewrite: 3000 rowids, ascending, 1018 a page.
  std::vector<int32_t> want;
  for (int i = 0; i < 3000; i++)
    if (i != 1500) want.push_back(2 * i);
  want.push_back(100000);
  EXPECT_EQ(word(c[0], TBOX_TOTAL), 3000);
  // Entry i is slot i % 1018 of page i / 1018: the last, 2999, is slot 963 of the third page.
  for (size_t i = 0; i < want.size(); i++)
    ASSERT_EQ(word(c[i / 1018], TBOX_ROWIDS + 4 * (int)(i % 1018)), want[i]) << i;
  for (int k = 1; k < 4; k++) EXPECT_EQ(word(c[k], TBOX_TOTAL), 0);
}

TEST(TrashBoxPage, SinglePageOperations) {
  // Filled with 0xAB, so that the checks see what formatting itself writes.
  std::vector<uint8_t> p(4096, 0xAB);
  tbox_format_page(p.data());
  EXPECT_EQ(memcmp(p.data(), "ROWID PG", 8), 0);
  EXPECT_EQ((int32_t)sy_get_le32(p.data() + TBOX_NEXT), -1);
  EXPECT_EQ(tbox_page_insert(p.data(), 9), 0);
  EXPECT_EQ(tbox_page_insert(p.data(), 3), 0);
  EXPECT_EQ(tbox_page_insert(p.data(), 3), -1);
  EXPECT_EQ(tbox_page_remove(p.data(), 4), -1);
  int32_t out[4];
  EXPECT_EQ(tbox_page_take_last(p.data(), 4, out), 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 9);
  // 3 and 9 go in again without a duplicate error, so the call above did take them out; 1018
  // rowids fill the page and the next gets 1.
  for (int i = 0; i < 1018; i++) ASSERT_EQ(tbox_page_insert(p.data(), i), 0);
  EXPECT_EQ(tbox_page_insert(p.data(), 5000), 1);
}

}  // namespace
