#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-desc.h"
#include "sys/sy-clock.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

class PostDesc : public FpstStore {};

TEST_F(PostDesc, SecondAttachSharesTheDescriptor) {
  EXPECT_EQ(fpst_post_type(desc_), FPST_TYPE_ROWID);
  EXPECT_EQ(desc_->key_under_update.load(), -1);
  EXPECT_EQ(desc_->file, file_);
  EXPECT_EQ(desc_->post_cache, nullptr);
  EXPECT_STREQ(fpst_index_name(desc_), "IDX");
  // Another session's acquire with another post type keeps the first.
  C_STORAGE_FILE* again = sfile_acquire(&pool_, session_, vol_, index_no_, FPST_TYPE_TEXT, nullptr);
  ASSERT_EQ(again, file_) << msg_;
  EXPECT_EQ(fpst_descriptor(again), desc_);
  EXPECT_EQ(fpst_post_type(desc_), FPST_TYPE_ROWID);
  EXPECT_EQ(file_->use_count, 2);
  ASSERT_EQ(sfile_release(&pool_, session_, again), 0);
  EXPECT_EQ(fpst_descriptor(file_), desc_);  // one attacher left
  EXPECT_NE(file_->btree, nullptr);
  release();
  // The object is empty again; a new acquire makes a new descriptor.
  C_STORAGE_FILE* f = sfile_acquire(&pool_, session_, vol_, index_no_, FPST_TYPE_UNIQUE, nullptr);
  ASSERT_NE(f, nullptr) << msg_;
  EXPECT_TRUE(post_is_unique_typed(fpst_descriptor(f)));
  EXPECT_STREQ(fpst_index_name(fpst_descriptor(f)), "");
  file_ = f;
  desc_ = fpst_descriptor(f);
}

// The last attacher frees the descriptor even while the file has a holder
// that never attached. Freeing by the file's use count kept it then, and
// the pool dropped the pointer without freeing it when that holder left.
TEST_F(PostDesc, LastDetachFreesWhileOtherHoldersStay) {
  release();
  C_STORAGE_FILE* plain = sfile_open_table(&pool_, session_, vol_, index_no_);
  ASSERT_NE(plain, nullptr) << msg_;
  C_STORAGE_FILE* f = sfile_acquire(&pool_, session_, vol_, index_no_, FPST_TYPE_ROWID, nullptr);
  ASSERT_EQ(f, plain);
  ASSERT_NE(fpst_descriptor(f), nullptr);
  ASSERT_EQ(sfile_release(&pool_, session_, f), 0);
  EXPECT_EQ(fpst_descriptor(plain), nullptr);
  EXPECT_EQ(plain->use_count, 1);
  ASSERT_EQ(sfile_close_table(&pool_, session_, plain), 0);
  acquire();
}

TEST_F(PostDesc, FailedOpenLeavesNoReference) {
  EXPECT_EQ(sfile_acquire(&pool_, session_, vol_, index_no_, 3, nullptr), nullptr);
  EXPECT_STREQ(msg_, "no such post type 3.");
  EXPECT_EQ(file_->use_count, 1);
  EXPECT_EQ(sfile_acquire(&pool_, session_, vol_, 4000, FPST_TYPE_ROWID, nullptr), nullptr);
}

// The base rowid count is the owner table's record count.
TEST_F(PostDesc, BaseRowidCountIsTheTables) {
  int32_t n = -1;
  EXPECT_EQ(fpst_base_rowid_count(desc_, session_, &n), -1);  // no base table given
  EXPECT_STREQ(msg_, "IDX has no base table (C19720).");
  int table_no = -1;
  ASSERT_EQ(aclb_create(session_, vol_, "T", 0, &table_no), 0) << msg_;
  C_STORAGE_FILE* table = aclb_acquire(session_, vol_, "T");
  ASSERT_NE(table, nullptr) << msg_;
  for (int i = 0; i < 3; i++) {
    int32_t rowid = -1, stored = 0;
    ASSERT_EQ(aclb_insert(table, session_, "rec", 3, nullptr, &rowid, &stored), 0) << msg_;
  }
  release();
  C_STORAGE_FILE* f = sfile_acquire(&pool_, session_, vol_, index_no_, FPST_TYPE_ROWID, table);
  ASSERT_NE(f, nullptr) << msg_;
  ASSERT_EQ(fpst_base_rowid_count(fpst_descriptor(f), session_, &n), 0) << msg_;
  EXPECT_EQ(n, 3);
  file_ = f;
  desc_ = fpst_descriptor(f);
  // A table given back while the index stays attached is not read again:
  // its pool object may belong to another file by then.
  ASSERT_EQ(aclb_release(session_, table), 0) << msg_;
  EXPECT_EQ(fpst_base_rowid_count(desc_, session_, &n), -1);
  EXPECT_NE(strstr(msg_, "no longer open"), nullptr) << msg_;
}

TEST(PostTypeChoice, FollowsTheFieldType) {
  struct Case {
    uint64_t flags;
    int type;
  } cases[] = {
      {FPST_FIELD_TEXT, FPST_TYPE_TEXT},
      {FPST_FIELD_TEXT | FPST_FIELD_LIST, FPST_TYPE_ROWID},
      {FPST_FIELD_TEXT | FPST_FIELD_UNIQUE, FPST_TYPE_TEXT},  // TEXT is tested first
      {FPST_FIELD_AUDIO, FPST_TYPE_TEXT},
      {FPST_FIELD_AUDIO | FPST_FIELD_UNIQUE, FPST_TYPE_TEXT},
      {0x10 | FPST_FIELD_UNIQUE, FPST_TYPE_UNIQUE},            // INT32 UNIQUE
      {0x2 | FPST_FIELD_UNIQUE | 0x10000, FPST_TYPE_UNIQUE},   // STRING PRIMARY
      {0x2, FPST_TYPE_ROWID},
      {0x40 | FPST_FIELD_LIST, FPST_TYPE_ROWID},
  };
  for (const Case& c : cases) EXPECT_EQ(fpst_choose_post_type(c.flags), c.type) << std::hex << c.flags;
}

// Readers share the posting lock; a writer waits for them and records its
// key while it holds the lock; a shared request gives up after its wait.
TEST_F(PostDesc, PostingLockSharesReadersAndExcludesWriters) {
  SyClockSpeedScope fast(1000);
  int other = -1;
  char other_msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(new_session_handle(msg_, &other), 0) << msg_;
  session_set_message_buffer(other, other_msg);
  ASSERT_EQ(fpst_lock_posting(desc_, session_, 0), 0);
  ASSERT_EQ(fpst_lock_posting(desc_, other, 0), 0);
  fpst_unlock_posting(desc_, other);
  std::atomic<int> written{0};
  std::thread writer([&] {
    if (fpst_hold_key_for_update(desc_, other, 7) == 0) {
      written = desc_->key_under_update.load() == 7 ? 1 : 2;
      fpst_release_key_update(desc_, other);
    }
  });
  sy_sleep_ms(50);
  EXPECT_EQ(written.load(), 0);  // the reader still holds it
  fpst_unlock_posting(desc_, session_);
  writer.join();
  EXPECT_EQ(written.load(), 1);
  EXPECT_EQ(desc_->key_under_update.load(), -1);

  ASSERT_EQ(fpst_hold_key_for_update(desc_, session_, 3), 0);
  EXPECT_EQ(fpst_lock_posting_wait(desc_, other, 0, 2), -1);
  EXPECT_STREQ(other_msg, "posting busy.");
  EXPECT_EQ(fpst_lock_index_wait(desc_, other, 0, 2), 0);  // another lock
  fpst_unlock_index(desc_, other);
  fpst_release_key_update(desc_, session_);
  ASSERT_EQ(fpst_lock_index(desc_, session_, 1), 0);
  EXPECT_EQ(fpst_lock_index_wait(desc_, other, 0, 1), -1);
  EXPECT_STREQ(other_msg, "index busy.");
  fpst_unlock_index(desc_, session_);
  EXPECT_EQ(hnd_free_session(msg_, other), 0) << msg_;
}

}  // namespace
