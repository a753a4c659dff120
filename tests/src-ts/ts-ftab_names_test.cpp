/*
 * Checks the file table and the name directory of a volume by calling the disk functions and then
 * reading raw page bytes. Every test starts from the volume that SetUp creates. Entries and names
 * are changed through cached pages, so a test that looks at raw bytes calls reopen() first to have
 * them written back. Table entries are reached by file number, names by their text or by a
 * page-and-slot cursor.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "pagestore_fixture.h"
#include "src-ts/ts-ftab.h"
#include "sys/sy-bytes.h"

namespace {

class Tables : public PageStore {
 protected:
  void SetUp() override {
    PageStore::SetUp();
    create(0);
  }
  // Puts the file number into btree_root as 1000 + f, so an entry read from the wrong place shows;
  // the other page numbers are the same for all files.
  T_FILE_ENTRY entry(int f) {
    T_FILE_ENTRY e;
    memset(&e, 0, sizeof(e));
    e.file_no = f;
    e.btree_root = 1000 + f;
    e.table_page1 = 24;
    e.table_page3 = 36;
    e.first_record_page = 44;
    e.kind = 1;
    e.trash_page = 52;
    e.type_flags = 0x0800000000000001ull;
    return e;
  }
};

TEST_F(Tables, EntriesLieAtTheirPagesAndOffsets) {
  // An entry takes 72 bytes and a page holds 56, so file f lies on page 1 + f / 56 at (f % 56) *
  // 72. For 7999 that is page 1 + 142 and 47 * 72 = 3384.
  struct { int f, page, offset; } cases[] = {{1, 1, 72}, {55, 1, 55 * 72}, {56, 2, 0}, {7999, 143, 3384}};
  for (auto& k : cases) {
    T_FILE_ENTRY e = entry(k.f);
    ASSERT_EQ(disk_file_entry_io(&disk_, session_, &e, k.f, 1), 0) << msg_;
  }
  reopen();
  for (auto& k : cases) {
    std::vector<uint8_t> p = raw_page(k.page);
    const uint8_t* at = p.data() + k.offset;
    EXPECT_EQ((int)sy_get_le32(at), k.f);
    EXPECT_EQ((int)sy_get_le32(at + 4), 1000 + k.f);
    EXPECT_EQ((int)sy_get_le32(at + 24), 24);
    EXPECT_EQ((int)sy_get_le32(at + 36), 36);
    EXPECT_EQ((int)sy_get_le32(at + 44), 44);
    EXPECT_EQ(sy_get_le16(at + 48), 1);
    EXPECT_EQ((int)sy_get_le32(at + 52), 52);
    EXPECT_EQ(sy_get_le64(at + 56), 0x0800000000000001ull);
    T_FILE_ENTRY back;
    ASSERT_EQ(disk_file_entry_io(&disk_, session_, &back, k.f, 0), 0);
    EXPECT_EQ(back.btree_root, 1000 + k.f);
  }
}

// The last argument chooses the action: 0 reads, 1 writes and 2 deletes, which needs no entry.
// Valid numbers run from 1 to 7999.
TEST_F(Tables, EntryAccessRefusesBadNumbersAndDeletedFiles) {
  T_FILE_ENTRY e = entry(3);
  EXPECT_EQ(disk_file_entry_io(&disk_, session_, &e, 0, 0), -1);
  EXPECT_STREQ(msg_, "invalid file no 0 (C2342).");
  EXPECT_EQ(disk_file_entry_io(&disk_, session_, &e, 8000, 1), -1);
  EXPECT_STREQ(msg_, "invalid file no 8000 (C2342).");
  ASSERT_EQ(disk_file_entry_io(&disk_, session_, &e, 3, 1), 0);
  ASSERT_EQ(disk_file_entry_io(&disk_, session_, nullptr, 3, 2), 0);
  EXPECT_EQ(disk_file_entry_io(&disk_, session_, &e, 3, 0), -1);
  EXPECT_STREQ(msg_, "file 3 already deleted (1, -1).");
}

TEST_F(Tables, FileNumbersAreReusedAndBounded) {
  int f;
  ASSERT_EQ(disk_alloc_file_no(&disk_, session_, -1, &f), 0);
  EXPECT_EQ(f, 1);
  int page;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, f, -1, &page), 0);
  T_FILE_ENTRY e = entry(f);
  ASSERT_EQ(disk_file_entry_io(&disk_, session_, &e, f, 1), 0);
  ASSERT_EQ(disk_delete_file(&disk_, session_, f), 0) << msg_;
  int own;
  ASSERT_EQ(disk_page_owned(&disk_, session_, f, page, &own), 0);
  EXPECT_EQ(own, 0);
  // With -1 the call picks the number itself, and the deleted file's 1 comes back; any other value
  // asks for that very number.
  ASSERT_EQ(disk_alloc_file_no(&disk_, session_, -1, &f), 0);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(disk_alloc_file_no(&disk_, session_, 1, &f), -1);
  EXPECT_STREQ(msg_, "file 1 already exists.");
  ASSERT_EQ(disk_alloc_file_no(&disk_, session_, 7999, &f), 0);
  EXPECT_EQ(f, 7999);
  EXPECT_EQ(disk_alloc_file_no(&disk_, session_, 9000, &f), -1);
  // Count the header as full: 8000 numbers, number 0 included.
  C_BUFFER* h;
  ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &h, 1, 0, 0, 1), 0);
  // Just the numbers 1 and 7999 are in use here, so the refusal below must come from the header's
  // count and not from a search of the table.
  sy_put_le16(h->page + VH_FILES_IN_USE, 8000);
  buf_set_dirty(h, 1);
  bcache_unfix_page(&w_->bcache, session_, h);
  EXPECT_EQ(disk_alloc_file_no(&disk_, session_, -1, &f), -1);
  EXPECT_STREQ(msg_, "too many tables created (8000/8000).");
}

TEST_F(Tables, NamesAddFindRemove) {
  std::string longest(31, 'n'), too_long(32, 'n');
  ASSERT_EQ(disk_add_name(&disk_, session_, longest.c_str(), 12), 0);
  EXPECT_EQ(disk_add_name(&disk_, session_, too_long.c_str(), 13), -1);
  EXPECT_STREQ(msg_, "identifier too long (<= 31).");
  ASSERT_EQ(disk_add_name(&disk_, session_, "Docs", 5), 0);
  int f;
  ASSERT_EQ(disk_find_file_name(&disk_, session_, longest.c_str(), &f), 0);
  EXPECT_EQ(f, 12);
  EXPECT_EQ(disk_find_file_name(&disk_, session_, "docs", &f), 1);  // case matters
  EXPECT_EQ(disk_remove_name(&disk_, session_, "absent"), 1);
  EXPECT_EQ((int)sy_get_le32(raw_page(144).data()), 0);  // not yet written back
  reopen();
  // The two accepted names are counted; the one that was too long left nothing behind.
  EXPECT_EQ((int)sy_get_le32(raw_page(144).data()), 2);
  EXPECT_EQ((int)sy_get_le32(raw_page(144).data() + 4), 2);
  ASSERT_EQ(disk_remove_name(&disk_, session_, "Docs"), 0);
  EXPECT_EQ(disk_find_file_name(&disk_, session_, "Docs", &f), 1);
  reopen();
  EXPECT_EQ((int)sy_get_le32(raw_page(144).data()), 1);
}

TEST_F(Tables, ListingCrossesPagesAndSkipsEmptyOnes) {
  // Fill page 144, then two names on page 145.
  std::map<std::string, int> want;
  // A page takes 113 names, so t0 to t112 fill page 144 and t113 and t114 go to 145.
  for (int i = 0; i < 115; i++) {
    std::string n = "t" + std::to_string(i);
    ASSERT_EQ(disk_add_name(&disk_, session_, n.c_str(), 100 + i), 0);
    want[n] = 100 + i;
  }
  std::map<std::string, int> got;
  int j = 0, i = 0, steps = 0, at_112 = -1;
  char name[32];
  int f;
  // The cursor goes in by value and comes out through the pointers as the place to resume; j
  // counts pages from 144 and i is the slot.
  while (disk_next_name(&disk_, session_, name, &f, j, i, &j, &i) == 0) {
    got[name] = f;
    if (steps == 112) at_112 = j * 1000 + i;
    steps++;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(at_112, 1 * 1000 + 0);  // slot 112 of page 144 resumes at slot 0 of 145
  // A cursor on slot 5 of page 144 with nothing left there goes on to 145.
  for (int k = 0; k < 113; k++) ASSERT_EQ(disk_remove_name(&disk_, session_, ("t" + std::to_string(k)).c_str()), 0);
  ASSERT_EQ(disk_next_name(&disk_, session_, name, &f, 0, 5, &j, &i), 0);
  EXPECT_STREQ(name, "t113");
  EXPECT_EQ(disk_next_name(&disk_, session_, name, &f, 71, 0, &j, &i), 1);
  // Slot 113 is one past the last slot, so the listing ends with 1 although page 145 still holds
  // two names.
  EXPECT_EQ(disk_next_name(&disk_, session_, name, &f, 0, 113, &j, &i), 1);
}

}  // namespace
