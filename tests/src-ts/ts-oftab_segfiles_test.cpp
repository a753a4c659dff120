/*
 * Runs a segment-file set and the open-file table under it on real files in a scratch folder. A
 * set keeps one cell per file with the index of a table entry, and the entry's owner points back
 * at the cell; a cell counts only while the two agree. Files are registered or ensured first, then
 * acquired for a handle, read or written through it, and released. Several tests give the table
 * fewer entries than there are files, so that entries change hands. Failures are checked by their
 * texts as well as their results, since callers pass those on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-oftab.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-folder_sync_probe.h"
#include "tests/src-ts/ts-oftab_fixture.h"

namespace {

// The number is taken modulo 100000, so 123456 gets the name of 23456.
TEST_F(SegFiles, NamesHaveFiveDigitsModuloTheRange) {
  open_set(2, 4);
  char name[16];
  struct { int no; const char* want; } cases[] = {
      {0, "ts00000.vdf"}, {7, "ts00007.vdf"}, {99999, "ts99999.vdf"}, {123456, "ts23456.vdf"}};
  for (auto& c : cases) EXPECT_STREQ(segfiles_file_name(&set_, name, c.no), c.want);
}

// Two entries serve three files. Reading 0, 1, 2 and then 0 again evicts file 0 first and file 1
// next.
TEST_F(SegFiles, LeastRecentlyUsedEntryIsTakenAndOwnersReopenByPath) {
  open_set(2, 3);
  const char* body[3] = {"AAAA", "BBBB", "CCCC"};
  for (int f = 0; f < 3; f++) {
    char name[16];
    write_file(dir_ + "/" + segfiles_file_name(&set_, name, f), body[f]);
    ASSERT_EQ(segfiles_register(msg_, &set_, f), 0) << msg_;
  }
  EXPECT_EQ(segfiles_file_count(&set_), 3);
  EXPECT_EQ(read_through(0, 4), "AAAA");
  EXPECT_EQ(read_through(1, 4), "BBBB");
  // Noted before file 2 is read, to show that the very same entry is handed on.
  int entry_a = set_.cells[0];
  EXPECT_EQ(read_through(2, 4), "CCCC");  // takes A's entry
  EXPECT_EQ(set_.cells[2], entry_a);
  // The owner now names file 2's cell. File 0's cell is not relied on by itself, which is how its
  // next use finds out that it has to reopen.
  EXPECT_EQ(tab_.entries[entry_a].owner, &set_.cells[2]);
  int entry_b = set_.cells[1];
  EXPECT_EQ(read_through(0, 4), "AAAA");  // A's cell is stale: reopen, evicting B
  EXPECT_EQ(set_.cells[0], entry_b);
  EXPECT_EQ(tab_.entries[entry_b].owner, &set_.cells[0]);
}

// An entry remembers where its last transfer ended, and -1 means the place is unknown. Trusting a
// stale position after a failure would make the next read return bytes from the wrong place.
TEST_F(SegFiles, PositionIsKeptAfterSuccessAndForgottenAfterFailure) {
  open_set(2, 2);
  write_file(dir_ + "/ts00000.vdf", "0123456789");
  ASSERT_EQ(segfiles_register(msg_, &set_, 0), 0);
  int h;
  ASSERT_EQ(segfiles_acquire(msg_, &set_, 0, 0, &h), 0);
  char b[8];
  ASSERT_EQ(segfiles_read(msg_, &set_, h, 2, b, 3), 0);
  // Three bytes read from 2 end at 5, where the next read starts.
  EXPECT_EQ(tab_.entries[set_.cells[0]].position, 5);
  ASSERT_EQ(segfiles_read(msg_, &set_, h, 5, b, 3), 0);
  EXPECT_EQ(std::string(b, 3), "567");
  EXPECT_EQ(segfiles_read(msg_, &set_, h, -5, b, 3), -1);
  EXPECT_STREQ(msg_, "invalid file position -5 (volume corrupted or incompatible) (C3721).");
  EXPECT_EQ(tab_.entries[set_.cells[0]].position, -1);
  // Works from an unknown position, so the place has to be set anew.
  ASSERT_EQ(segfiles_read(msg_, &set_, h, 0, b, 2), 0);
  EXPECT_EQ(std::string(b, 2), "01");
  // A read that runs past the end fails, whether it starts inside the file
  // or beyond it, and the next read is not misplaced by it.
  for (int at : {8, 12}) {
    // From 8 only two of the three bytes exist, from 12 none; both count as failures, not as short
    // reads.
    EXPECT_EQ(segfiles_read(msg_, &set_, h, at, b, 3), -1) << at;
    EXPECT_NE(strstr(msg_, "(C3728)"), nullptr) << msg_;
    EXPECT_EQ(tab_.entries[set_.cells[0]].position, -1);
  }
  // 7 + 3 is exactly the file's length of 10, so this one succeeds.
  ASSERT_EQ(segfiles_read(msg_, &set_, h, 7, b, 3), 0);
  EXPECT_EQ(std::string(b, 3), "789");
  segfiles_release(&set_, h);
}

TEST_F(SegFiles, AcquireRefusesUnknownNumbersAndUnloadedFiles) {
  open_set(2, 4);
  int h;
  EXPECT_EQ(segfiles_acquire(msg_, &set_, 0, 0, &h), -1);
  EXPECT_STREQ(msg_, "invalid file no 0/0 (C5297).");
  EXPECT_EQ(segfiles_acquire(msg_, &set_, 0, -1, &h), -1);
  EXPECT_STREQ(msg_, "invalid file no -1/0 (C5297).");
  // Raises the count without any file behind it: number 1 is now in range but not loaded, while 2
  // equals the count and is still invalid.
  segfiles_set_file_count(&set_, 2);
  EXPECT_EQ(segfiles_acquire(msg_, &set_, 0, 1, &h), -1);
  EXPECT_STREQ(msg_, "incore file 1 not loaded.");
  EXPECT_EQ(segfiles_acquire(msg_, &set_, 0, 2, &h), -1);
  EXPECT_STREQ(msg_, "invalid file no 2/2 (C5297).");
  // An absent file gives 1, which a caller can tell from the error result -1.
  EXPECT_EQ(segfiles_register(msg_, &set_, 3), 1);  // absent on every device
}

TEST_F(SegFiles, EnsureCreatesOnceAndRefreshDropsAnEmptyLastFile) {
  open_set(4, 4);
  ASSERT_EQ(segfiles_ensure(msg_, &set_, 0, 0, 4096), 0) << msg_;
  EXPECT_EQ(segfiles_exists(&set_, 0), 1);
  EXPECT_EQ(segfiles_file_count(&set_), 1);
  EXPECT_EQ(std::string(segfiles_path(&set_, 0)), dir_ + "/ts00000.vdf");
  int h;
  ASSERT_EQ(segfiles_acquire(msg_, &set_, 0, 0, &h), 0) << msg_;
  // The four bytes end exactly at 4096, the size expected below after the second ensure has left
  // the file alone.
  ASSERT_EQ(segfiles_write(msg_, &set_, h, 4092, "abcd", 4), 0) << msg_;
  ASSERT_EQ(segfiles_flush(msg_, &set_, h), 0);
  segfiles_release(&set_, h);
  ASSERT_EQ(segfiles_ensure(msg_, &set_, 0, 0, 4096), 0);  // present: kept
  EXPECT_EQ(segfiles_file_size(&set_, 0), 4096);
  ASSERT_EQ(segfiles_ensure(msg_, &set_, 0, 1, 4096), 0);  // next to its predecessor
  EXPECT_EQ(segfiles_file_count(&set_), 2);
  // Nothing was written to file 1, so a look at its size takes it off the count again.
  segfiles_refresh_size(&set_, 1);
  EXPECT_EQ(segfiles_file_count(&set_), 1);
}

TEST_F(SegFiles, AMadeSegmentHasItsFolderForcedAndAnOpenedOneNot) {
  open_set(4, 4);
  // Set up before the first ensure, so that it sees the folder being forced.
  FolderSyncProbe probe;
  ASSERT_EQ(segfiles_ensure(msg_, &set_, 0, 0, 4096), 0) << msg_;
  EXPECT_EQ(probe.folders, std::vector<std::string>{dir_});
  ASSERT_EQ(segfiles_ensure(msg_, &set_, 0, 0, 4096), 0) << msg_;  // present: nothing to force
  // This file is made outside the set; registering it must add no second folder to the probe.
  write_file(dir_ + "/ts00001.vdf", "x");
  ASSERT_EQ(segfiles_register(msg_, &set_, 1), 0) << msg_;
  EXPECT_EQ(probe.folders.size(), 1u);
}

TEST_F(SegFiles, ChoosePathNeedsThePredecessorAndRoom) {
  open_set(2, 4);
  char out[256];
  // File 1 would go next to file 0, which has no path yet, hence the empty name in the text.
  EXPECT_EQ(segfiles_choose_path(msg_, &set_, out, sizeof(out), 4096, 1), nullptr);
  EXPECT_STREQ(msg_, "cannot find file ''.");
  // The size is the room asked for, here 2^60 bytes, more than the device can offer.
  EXPECT_EQ(segfiles_choose_path(msg_, &set_, out, sizeof(out), 1ll << 60, 0), nullptr);
  EXPECT_STREQ(msg_, "disk full.");
  ASSERT_NE(segfiles_choose_path(msg_, &set_, out, sizeof(out), 4096, 0), nullptr);
  EXPECT_EQ(std::string(out), dir_ + "/ts00000.vdf");
}

TEST_F(SegFiles, ReadOnlyModeOpensForReadingAndRefusesEveryChange) {
  open_set(2, 2);
  write_file(dir_ + "/ts00000.vdf", "xxxx");
  ASSERT_EQ(segfiles_register(msg_, &set_, 0), 0);
  // The file is registered before the mode goes on, so only the open and the write below come
  // under it.
  ReadOnlyScope ro(1);
  EXPECT_EQ(segfiles_ensure(msg_, &set_, 0, 1, 4096), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  EXPECT_EQ(segfiles_exists(&set_, 1), 0);
  int h;
  ASSERT_EQ(segfiles_acquire(msg_, &set_, 0, 0, &h), 0) << msg_;
  // Asks the system for the descriptor's real access mode, not the table's own record.
  EXPECT_EQ(fcntl(tab_.entries[set_.cells[0]].fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(segfiles_write(msg_, &set_, h, 0, "yy", 2), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  segfiles_release(&set_, h);
  int entry;
  // Starts as -1, a cell that holds no entry, so the call has to open by path.
  int16_t cell = -1;
  EXPECT_EQ(oftab_open(msg_, &tab_, (dir_ + "/missing").c_str(), &cell, &entry), -1);
  EXPECT_STREQ(msg_, "cannot open file 'missing' for reading.");
  // Turned off early to get the other text for the same missing file; the scope's end just sets 0
  // again.
  oftab_set_read_only(0);
  EXPECT_EQ(oftab_open(msg_, &tab_, (dir_ + "/missing").c_str(), &cell, &entry), -1);
  EXPECT_STREQ(msg_, "cannot open file 'missing' for reading/writing.");
}

// Six threads compete for two entries over six files. File f holds only the letter 'a' + f, so a
// read through an entry that went to another file shows at once. A failed acquire counts as bad
// too, so a shortage of entries must not surface as an error.
TEST_F(SegFiles, ManyThreadsShareFewEntriesWithoutMixingFiles) {
  open_set(2, 6);
  for (int f = 0; f < 6; f++) {
    char name[16];
    write_file(dir_ + "/" + segfiles_file_name(&set_, name, f), std::string(64, (char)('a' + f)));
    ASSERT_EQ(segfiles_register(msg_, &set_, f), 0);
  }
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int t = 0; t < 6; t++)
    ts.emplace_back([&, t] {
      char m[SY_MSG_SIZE];
      for (int i = 0; i < 300; i++) {
        // Threads start on different files and move on by one each turn: thread 2 reads file 1 at
        // i = 5.
        int f = (t + i) % 6, h;
        if (segfiles_acquire(m, &set_, 0, f, &h) != 0) { bad++; continue; }
        char b[64];
        // Offsets run from 0 to 56 in steps of 8, so each read stays within the 64 bytes.
        if (segfiles_read(m, &set_, h, (i % 8) * 8, b, 8) != 0 || b[0] != 'a' + f || b[7] != 'a' + f) bad++;
        segfiles_release(&set_, h);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// Zero entries are refused with the same text as far too many, and finalize must accept a table
// whose init failed.
TEST(OpenFileTable, RefusesSizesTheProcessCannotHave) {
  char msg[SY_MSG_SIZE];
  C_OPEN_FILE_TABLE t{};
  EXPECT_EQ(oftab_init(msg, &t, 0), -1);
  EXPECT_STREQ(msg, "'max_no_of_open_files' too large.");
  EXPECT_EQ(oftab_init(msg, &t, 1 << 30), -1);
  EXPECT_STREQ(msg, "'max_no_of_open_files' too large.");
  oftab_finalize(&t);
}

}  // namespace
