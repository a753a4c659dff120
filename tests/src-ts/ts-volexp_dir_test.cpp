/*
 * Lists a volume's names through the exported directory calls: an open sets a cursor, reads
 * through it return 0 per name and 1 at the end, and a close finishes it. The second test covers a
 * zero cursor and a handle that was not opened.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src-ts/ts-ftab.h"
#include "src-ts/hwzl.h"
#include "tests/src-ts/ts-volexp_fixture.h"

namespace {

class DirExports : public ExportedVolumes {};

TEST_F(DirExports, EveryNameOnceAcrossNameTablePages) {
  C_VOLUME* v = created("A");
  std::set<std::string> names;
  for (int i = 0; i < 130; i++) {
    std::string n = "T" + std::to_string(i);
    ASSERT_EQ(disk_add_name(&v->disk, session_, n.c_str(), i + 1), 0) << msg_;
    names.insert(n);
  }
  std::string longest(31, 'z');
  ASSERT_EQ(disk_add_name(&v->disk, session_, longest.c_str(), 200), 0) << msg_;
  names.insert(longest);
  int h = -1;
  ASSERT_EQ(ts_volume_open(err_, session_, (char*)"A", 0, &h), 0) << err_;
  long cursor = 0;
  ASSERT_EQ(ts_dir_open(err_, h, &cursor), 0) << err_;
  ASSERT_NE(cursor, 0);
  // The cursor outlives its handle.
  ASSERT_EQ(ts_volume_close(err_, h), 0) << err_;
  // A multiset keeps repeats, so comparing its size shows duplicates that the set comparison below
  // would hide.
  std::multiset<std::string> seen;
  char name[TS_VOLUME_NAME_SIZE];
  int r;
  while ((r = ts_dir_read_curr_entry(err_, cursor, name)) == 0) seen.insert(name);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen.size(), names.size());
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), names);
  // The end is stable: reading again gives 1 once more.
  EXPECT_EQ(ts_dir_read_curr_entry(err_, cursor, name), 1);
  EXPECT_EQ(ts_dir_close(err_, cursor), 0);
}

TEST_F(DirExports, ZeroCursorsAndStaleHandles) {
  created("A");
  err_[0] = 0;
  char name[TS_VOLUME_NAME_SIZE];
  EXPECT_EQ(ts_dir_read_curr_entry(err_, 0, name), -1);
  EXPECT_EQ(ts_dir_close(err_, 0), -1);
  // A zero cursor is refused without a message.
  EXPECT_STREQ(err_, "");
  long cursor = 0;
  EXPECT_EQ(ts_dir_open(err_, 0x70000, &cursor), -1);
  EXPECT_NE(strstr(err_, "(C107)."), nullptr) << err_;
  EXPECT_EQ(cursor, 0);
}

}  // namespace
