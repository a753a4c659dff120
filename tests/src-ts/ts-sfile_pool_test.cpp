/*
 * Exercises the storage-file pool through the life of a file: creating it, taking an object for
 * it, sharing that object by use count, and releasing or destroying it. A file lives on the
 * volume, whereas a pool object only stands for it while someone holds it, so each successful get
 * needs its own release. The tests also cover a full partition, lookup by name, the refusal to
 * destroy a held file, and index files whose open tree is shared by their holders. Failures are
 * checked by return value and, in places, by the text left in msg_.
 */
#include <string.h>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-rpage.h"
#include "ts-sfile_fixture.h"

namespace {

using Pool = StorageFiles;

TEST_F(Pool, FreshFileHasOneListPageWithItsEmptyRecordPage) {
  int no = new_file();
  C_STORAGE_FILE* f = sfpool_get(&pool_, session_, vol_, no);
  ASSERT_NE(f, nullptr) << msg_;
  EXPECT_EQ(f->use_count, 1);
  EXPECT_EQ(f->entry.btree_root, -1);
  EXPECT_EQ(f->entry.kind, 0);
  auto list = free_list(f);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, f->entry.first_record_page);
  // The list records 4 bytes less than page_free_space reports for the same empty page: 4064
  // against 4068.
  EXPECT_EQ(list[0].second, 4064);
  std::vector<uint8_t> lp = page(no, f->entry.free_size_page);
  EXPECT_EQ((int32_t)sy_get_le32(lp.data() + FSL_NEXT), -1);
  EXPECT_EQ((int)sy_get_le32(lp.data() + FSL_FILE_NO), no);
  EXPECT_EQ((int32_t)sy_get_le32(lp.data() + FSL_OWN_ID), f->entry.free_size_page);
  std::vector<uint8_t> rp = page(no, f->entry.first_record_page);
  EXPECT_EQ(page_free_space(rp.data()), 4068);
  EXPECT_EQ(page_file_no(rp.data()), no);
  sfpool_release(&pool_, session_, f);
}

// Two gets of one file return the same object with a count of 2, and only the last release empties
// it.
TEST_F(Pool, SharingAndPartitions) {
  int a = new_file();
  C_STORAGE_FILE* f1 = sfpool_get(&pool_, session_, vol_, a);
  C_STORAGE_FILE* f2 = sfpool_get(&pool_, session_, vol_, a);
  ASSERT_NE(f1, nullptr) << msg_;
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(f1->use_count, 2);
  sfpool_release(&pool_, session_, f2);
  sfpool_release(&pool_, session_, f1);
  // Reading f1 after its last release works because the object belongs to the pool, not to the
  // holder. Both ids are back at -1, so it no longer stands for a file.
  EXPECT_EQ(f1->use_count, 0);
  EXPECT_EQ(f1->entry.file_no, -1);
  EXPECT_EQ(f1->volume_id, -1);
}

TEST_F(Pool, ThirtyThirdFileOfOnePartitionFailsWhileOthersAreEmpty) {
  // 8000 objects in partitions of 32 would need 250 partitions; the pool has 256.
  EXPECT_EQ(pool_.count, 256);
  EXPECT_EQ(pool_.parts[0].count, 32);
  // 2048 objects: 64 partitions of 32; files 5, 69, 133, ... share one.
  C_STORAGE_FILE_POOL small;
  ASSERT_EQ(sfpool_init_sized(&small, msg_, nullptr, 2048, 32), 0) << msg_;
  ASSERT_EQ(small.count, 64);
  std::vector<C_STORAGE_FILE*> held;
  // Numbers run from 5 in steps of 64, so all of them fall into one partition. The first 32, up to
  // 1989, fill it with held objects, and the get for 2053 fails although the other 63 partitions
  // are unused.
  for (int i = 0; i < 33; i++) {
    int no = -1;
    // Creating the file succeeds even in the last round, when its partition is full; only the get
    // that follows needs a lasting object.
    ASSERT_EQ(sfile_create_by_no(&small, session_, vol_, 5 + 64 * i, &no), 0) << msg_;
    ASSERT_EQ(no, 5 + 64 * i);
    C_STORAGE_FILE* f = sfpool_get(&small, session_, vol_, no);
    if (i < 32) {
      ASSERT_NE(f, nullptr) << msg_;
      held.push_back(f);
    } else {
      EXPECT_EQ(f, nullptr);
      EXPECT_STREQ(msg_, "too many open tables or short of storage files.");
    }
  }
  // Created through pool_ but opened through small, which works because both pools address the
  // same volume.
  int other = new_file();
  C_STORAGE_FILE* g = sfpool_get(&small, session_, vol_, other);
  EXPECT_NE(g, nullptr) << msg_;
  sfpool_release(&small, session_, g);
  // The held objects are given back before their pool is finalized.
  for (C_STORAGE_FILE* f : held) sfpool_release(&small, session_, f);
  sfpool_finalize(&small);
}

TEST_F(Pool, NamesAndTheReservedName) {
  // The reserved name is file 1 and never enters the name table.
  int one = -1, flag = -1, kind = 77;
  ASSERT_EQ(sfile_create(&pool_, session_, vol_, 1, SFILE_RESERVED_NAME, &one), 0) << msg_;
  EXPECT_EQ(one, 1);
  // The name check answers 0 even though file 1 now exists, yet sfpool_get_by_name still finds it
  // under this name.
  ASSERT_EQ(sfile_name_exists(&pool_, session_, vol_, SFILE_RESERVED_NAME, &flag), 0);
  EXPECT_EQ(flag, 0);
  C_STORAGE_FILE* f = sfpool_get_by_name(&pool_, session_, vol_, SFILE_RESERVED_NAME);
  ASSERT_NE(f, nullptr) << msg_;
  EXPECT_EQ(f->entry.file_no, 1);
  sfpool_release(&pool_, session_, f);
  int no = -1;
  ASSERT_EQ(sfile_create(&pool_, session_, vol_, -1, "docs", &no), 0) << msg_;
  EXPECT_EQ(sfile_create(&pool_, session_, vol_, -1, "docs", &no), -1);
  EXPECT_STREQ(msg_, "'docs' already exists.");
  ASSERT_EQ(sfile_name_exists(&pool_, session_, vol_, "docs", &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(sfile_name_exists(&pool_, session_, vol_, "none", &flag), 0);
  EXPECT_EQ(flag, 0);
  // An unknown name answers 1 rather than a negative error and leaves kind as it was, hence the
  // starting value 77.
  EXPECT_EQ(sfile_read_entry_by_name(&pool_, session_, vol_, "none", &kind), 1);
  EXPECT_EQ(kind, 77);
  EXPECT_EQ(sfile_read_entry_by_name(&pool_, session_, vol_, "docs", &kind), 0);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(sfpool_get_by_name(&pool_, session_, vol_, "none"), nullptr);
  EXPECT_STREQ(msg_, "'none' not exists.");
  // Listing and destroying by name.
  C_FILE_DIR* it = nullptr;
  ASSERT_EQ(fdir_open(session_, vol_, &it), 0);
  char name[32];
  ASSERT_EQ(fdir_read_entry(it, name), 0) << msg_;
  EXPECT_STREQ(name, "docs");
  // The value 1 marks the end of the listing. Only "docs" came before it, which confirms that the
  // reserved name is not in the table.
  EXPECT_EQ(fdir_read_entry(it, name), 1);
  fdir_close(it);
  fdir_free(it);
  EXPECT_EQ(sfile_destroy_by_name(&pool_, session_, vol_, "docs"), 0) << msg_;
  // Destroying a name that is already gone gives 1, the same answer as for an unknown name above.
  EXPECT_EQ(sfile_destroy_by_name(&pool_, session_, vol_, "docs"), 1);
}

// Emptying an object under its holder would let another file take it while
// the holder still works on it: destroying a held file is refused.
TEST_F(Pool, ForgetAndDestroyRefuseAHeldFile) {
  int no = new_file();
  C_STORAGE_FILE* f = sfpool_get(&pool_, session_, vol_, no);
  ASSERT_NE(f, nullptr) << msg_;
  // Remembered so that the checks below can show that the refused calls left the holder's entry
  // intact.
  int32_t rec = f->entry.first_record_page;
  EXPECT_LT(sfpool_forget(&pool_, session_, vol_, no), 0);
  EXPECT_NE(strstr(msg_, "in use"), nullptr) << msg_;
  EXPECT_LT(sfile_destroy_by_no(&pool_, session_, vol_, no), 0);
  EXPECT_EQ(f->use_count, 1);
  EXPECT_EQ(f->entry.file_no, no);
  EXPECT_EQ(f->entry.first_record_page, rec);
  sfpool_release(&pool_, session_, f);
  // The same call succeeds once the only holder has released the file, and a later get finds
  // nothing.
  EXPECT_EQ(sfile_destroy_by_no(&pool_, session_, vol_, no), 0) << msg_;
  EXPECT_EQ(sfpool_get(&pool_, session_, vol_, no), nullptr);
}

// The second open returns the same object with the tree already attached. The tree goes with the
// object's holders, not with each open, so closing one of two must not close it.
TEST_F(Pool, IndexFlavourOpensItsTreeOnce) {
  int no = -1;
  ASSERT_EQ(sfile_create_index(&pool_, session_, vol_, -1, &no), 0) << msg_;
  C_STORAGE_FILE* a = sfile_open_index(&pool_, session_, vol_, no);
  ASSERT_NE(a, nullptr) << msg_;
  ASSERT_NE(a->btree, nullptr);
  EXPECT_NE(a->entry.btree_root, -1);
  EXPECT_EQ(a->btree->root, a->entry.btree_root);
  C_STORAGE_FILE* b = sfile_open_index(&pool_, session_, vol_, no);
  EXPECT_EQ(a, b);
  // Kept to compare after the first close: the remaining holder must still see the very same tree,
  // not a reopened one.
  C_BTREE* t = a->btree;
  sfile_close_index(&pool_, session_, b);
  EXPECT_EQ(a->btree, t);
  sfile_close_index(&pool_, session_, a);
  EXPECT_EQ(a->use_count, 0);
}

}  // namespace
