// Replacement of the page-age files (set aside as .__p, new set moved in,
// completion and reversal) and the dump of a segment's ages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "src-ts/ts-pvm-dump.h"
#include "src-ts/ts-pvm.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "tests/src-ts/pagestore_fixture.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-vtx_fixture.h"

namespace {

// Keeps a set of age files in its own log directory below the page store's. Tests plant files on
// disk with make_set, run the replacement, then check both the files and the ages read through
// af_.
class AgeReplace : public PageStore {
 protected:
  void SetUp() override {
    PageStore::SetUp();
    log_dir_ = dir_ + "/l";
    mkdir(log_dir_.c_str(), 0700);
    // Points into log_dir_, so that string must not change while dirs_ is in use.
    dirs_[0] = log_dir_.c_str();
    ASSERT_EQ(agefiles_init(msg_, &af_, 0, dirs_, 1, 16), 0) << msg_;
    map_ = agefiles_alloc_map();
  }
  void TearDown() override {
    // The map and the age files go first, while the base fixture's directory and log still exist.
    agefiles_free_map(map_);
    agefiles_finalize(&af_);
    PageStore::TearDown();
  }
  std::string path(int n, const char* ext) {
    char b[32];
    snprintf(b, sizeof b, "/ts%05d.%s", n, ext);
    return log_dir_ + b;
  }
  bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  // n files of one map each, every age the given value (file i: value + i).
  void make_set(const char* ext, int n, int value) {
    // One map is 102400 ages of 4 bytes, 409600 bytes in all.
    std::string map(409600, 0);
    for (int i = 0; i < n; i++) {
      for (int k = 0; k < 102400; k++) sy_put_le32(&map[4 * k], (uint32_t)(value + i));
      vtx_write_file(path(i, ext), map);
    }
  }
  // Reads the file itself, not through af_, so it shows which file now bears the name.
  int first_age(int n, const char* ext) { return (int)sy_get_le32(vtx_read_file(path(n, ext)).data()); }
  int age(int32_t pid) {
    int32_t a = -1;
    // Drops whatever segment the map held, so that an age loaded before a replacement cannot
    // answer for the new files.
    map_->segment = -1;
    EXPECT_EQ(agefiles_read_age(msg_, &af_, map_, pid, &a), 0) << msg_;
    return a;
  }

  std::string log_dir_;
  const char* dirs_[1];
  C_AGE_FILES af_;
  T_SEGMENT_MAP* map_ = nullptr;
};

TEST_F(AgeReplace, NewSetIsMovedInAndTheOldOneRemovedAtCompletion) {
  make_set("pvm", 3, 1);
  make_set("new", 2, 50);
  int progress = -1;
  ASSERT_EQ(ReplaceAgeFiles(msg_, &af_, "new", 2, &progress), 0) << msg_;
  // The high 16 bits count the old files set aside, the low 16 bits the new files moved in: here
  // three and two.
  EXPECT_EQ(progress, 3 << 16 | 2);
  for (int i = 0; i < 3; i++) EXPECT_EQ(first_age(i, "__p"), 1 + i) << i;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(first_age(i, "pvm"), 50 + i) << i;
    EXPECT_FALSE(exists(path(i, "new"))) << i;
  }
  EXPECT_FALSE(exists(path(2, "pvm")));
  // The map count follows the new files, not the old ones.
  EXPECT_EQ(af_.mapped_segments, 1024 + 1);
  // Page 9 of segment 1024, the first segment of file 1, whose ages are all 50 + 1.
  EXPECT_EQ(age(1024 << 17 | 9), 51);
  // Until this call the old set survives as .__p; the progress value tells how many of those files
  // to remove.
  agefiles_replace_commit(&af_, progress);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(exists(path(i, "__p"))) << i;
  std::string log = log_text();
  EXPECT_NE(log.find("replacing pvm files ...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("replacing pvm files done.\n"), std::string::npos) << log;
  // Between setting aside and moving in there is no current file.
  EXPECT_NE(log.find("ReplaceAgeFiles-A2: ts00000.pvm missing\n"), std::string::npos) << log;
  // These steps log only when ts00000.pvm is missing, so their absence shows that a first file was
  // in place at each of them.
  for (const char* step : {"ReplaceAgeFiles:", "A1:", "A3:", "A4:", "A5:"})
    EXPECT_EQ(log.find(step), std::string::npos) << step;
}

TEST_F(AgeReplace, MissingNewFileStopsAndTheReversalRestoresEverything) {
  make_set("pvm", 3, 1);
  make_set("new", 2, 50);  // ts00002.new is missing
  int progress = -1;
  EXPECT_EQ(ReplaceAgeFiles(msg_, &af_, "new", 3, &progress), -1);
  EXPECT_STREQ(msg_, "pvm file 2 not found.");
  // The failure comes after all three old files were set aside and two new ones moved in, and
  // progress records exactly that for the reversal.
  EXPECT_EQ(progress, 3 << 16 | 2);
  // Moves the new files back to .new and the old ones from .__p to .pvm, so a later attempt finds
  // both sets as they were.
  agefiles_replace_undo(&af_, "new", progress);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(first_age(i, "pvm"), 1 + i) << i;
    EXPECT_FALSE(exists(path(i, "__p"))) << i;
  }
  for (int i = 0; i < 2; i++) EXPECT_EQ(first_age(i, "new"), 50 + i) << i;
  EXPECT_EQ(af_.mapped_segments, 2 * 1024 + 1);
  std::string log = log_text();
  EXPECT_NE(log.find("pvm file 2 not found.\n"), std::string::npos) << log;
}

TEST_F(AgeReplace, NothingToReplace) {
  int progress = -1;
  EXPECT_EQ(ReplaceAgeFiles(msg_, &af_, "new", 1, &progress), -1);
  EXPECT_STREQ(msg_, "no pvm file to replace.");
  // Overwrites the caller's -1: no file was renamed, so a reversal would have nothing to do.
  EXPECT_EQ(progress, 0);
  std::string log = log_text();
  EXPECT_NE(log.find("no pvm file to replace. (ts00000.pvm)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ReplaceAgeFiles: ts00000.pvm missing\n"), std::string::npos) << log;
}

TEST_F(AgeReplace, ExtensionsThatNameOtherFilesAreRefused) {
  make_set("pvm", 1, 1);
  // The first two are the extensions of the current and the set-aside files. The rest contain a
  // slash or are not three characters long.
  for (const char* ext : {"pvm", "__p", "../", "a/b", "ab", "abcd", ""}) {
    int progress = -1;
    EXPECT_EQ(ReplaceAgeFiles(msg_, &af_, ext, 1, &progress), -1) << ext;
    EXPECT_EQ(std::string(msg_), std::string("invalid file extension '") + ext + "'.");
    EXPECT_EQ(progress, 0);
  }
  // The refusal comes before any rename, so the current file is still in place.
  EXPECT_EQ(first_age(0, "pvm"), 1);
  EXPECT_FALSE(exists(path(0, "__p")));
}

TEST_F(AgeReplace, FailedSetAsideIsReportedWithTheSystemText) {
  make_set("pvm", 2, 1);
  make_set("new", 2, 50);
  // A directory where the set-aside copy of file 1 would go.
  ASSERT_EQ(mkdir(path(1, "__p").c_str(), 0700), 0);
  // The entry inside makes the directory non-empty, so it can be neither removed nor replaced by
  // the rename.
  ASSERT_EQ(mkdir((path(1, "__p") + "/x").c_str(), 0700), 0);
  int progress = -1;
  EXPECT_EQ(ReplaceAgeFiles(msg_, &af_, "new", 2, &progress), -1);
  // File 0 was set aside, file 1 failed and no new file was moved in.
  EXPECT_EQ(progress, 1 << 16);
  char a[40], b[40];
  // The message carries shortened names, while the log lines below carry the full paths.
  sy_shorten_name(a, 33, path(1, "pvm").c_str());
  sy_shorten_name(b, 33, path(1, "__p").c_str());
  std::string want = std::string("R1 renaming '") + a + "' to '" + b + "' failed (Is a directory) (C2891).";
  EXPECT_EQ(std::string(msg_), want);
  std::string log = log_text();
  EXPECT_NE(log.find("Warning: 1/2 R1 removing '" + path(1, "__p") + "' failed (Is a directory).\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Warning: 1/2 R1 renaming '" + path(1, "pvm") + "' to '" + path(1, "__p") +
                     "' failed (Is a directory).\n"),
            std::string::npos)
      << log;
  agefiles_replace_undo(&af_, "new", progress);
  EXPECT_EQ(first_age(0, "pvm"), 1);
  // File 1 never left its place, so the reversal restores file 0 alone and this age is still the
  // original 1 + 1.
  EXPECT_EQ(first_age(1, "pvm"), 2);
  EXPECT_FALSE(exists(path(0, "__p")));
}

TEST_F(AgeReplace, ProbeOnlyReportsAMissingFirstFile) {
  make_set("pvm", 1, 1);
  agefiles_probe(&af_, "ReplaceDiskFiles-B1");
  EXPECT_EQ(log_text().find("missing"), std::string::npos);
  unlink(path(0, "pvm").c_str());
  agefiles_probe(&af_, "ReplaceDiskFiles-B2");
  EXPECT_NE(log_text().find("ReplaceDiskFiles-B2: ts00000.pvm missing\n"), std::string::npos);
  // The probe only logs; it does not create the file again.
  EXPECT_FALSE(exists(path(0, "pvm")));
}

// The dump of a volume's segment.
class AgeDump : public VolumeTxStore {
 protected:
  std::string dump(int segment) {
    // With no buffer the call returns just the text length; the second call must return the same
    // length when it fills a buffer one byte larger, for the terminating zero.
    int n = vol_format_page_age(&tx_, session_, segment, nullptr, 0);
    EXPECT_GE(n, 0) << msg_;
    // EXPECT_GE does not stop the test, so a negative result is clamped here rather than turned
    // into a huge size.
    std::vector<char> b((size_t)(n > 0 ? n : 0) + 1);
    EXPECT_EQ(vol_format_page_age(&tx_, session_, segment, b.data(), (int)b.size()), n);
    return std::string(b.data());
  }
};

TEST_F(AgeDump, LargestAgeSetsTheWidthAndTheEntriesPerLine) {
  ASSERT_EQ(voltx_start_logging(&tx_, session_, disk_last_page_id(&disk_), 0), 0) << msg_;
  // Thirty pages are enough to carry segment 1 past one line of 24 entries.
  for (int i = 0; i < 30; i++) {
    int p;
    ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0) << msg_;
  }
  ASSERT_EQ(voltx_end_logging(&tx_, session_), 0) << msg_;
  int last = -1;
  ASSERT_EQ(disk_last_used_page(&disk_, session_, &last), 0) << msg_;
  ASSERT_EQ(disk_segment_of(last), 1);
  // Leaves page 5 of segment 1 as the only touched page, so it alone receives age 12.
  logbuf_clear(&tx_.ages.touched);
  ASSERT_EQ(logbuf_add(msg_, &tx_.ages.touched, disk_page_id(1, 5)), 0);
  ASSERT_EQ(agefiles_age_touched_pages(msg_, &tx_.ages, 12, 2), 0) << msg_;
  logbuf_clear(&tx_.ages.touched);

  std::string text = dump(1);
  // The dump ends at the last used page; page numbers start at 0, hence the + 1.
  int pages = disk_page_of(last) + 1;
  std::string want;
  T_SEGMENT_MAP* m = agefiles_alloc_map();
  for (int i = 0; i < pages; i++) {
    char b[16];
    // Age 12 makes every entry two digits and a space, and 24 of them fill 72 columns. One-digit
    // ages take two columns, which gives 36 to a line.
    if (i % 24 == 0) {
      snprintf(b, sizeof b, "\n%05d: ", i);
      want += b;
    }
    int32_t a = -1;
    ASSERT_EQ(agefiles_read_age(msg_, &tx_.ages, m, disk_page_id(1, i), &a), 0) << msg_;
    snprintf(b, sizeof b, "%02d ", a);
    want += b;
  }
  agefiles_free_map(m);
  want += "\n";
  EXPECT_EQ(text, want);
  // The line break, five digits, colon and space take 8 characters; five entries of 3 come before
  // page 5.
  EXPECT_EQ(text.substr(8 + 5 * 3, 3), "12 ");
  EXPECT_NE(text.find("\n00024: "), std::string::npos);
}

TEST_F(AgeDump, HeaderSegmentListsTheFileAndOtherSegmentsAreRefused) {
  std::string text = dump(0);
  // 215 one-digit entries, 36 to a line: 6 lines.
  EXPECT_EQ(text.substr(0, 10), "\n00000: 1 ");
  EXPECT_NE(text.find("\n00180: "), std::string::npos);
  EXPECT_EQ(text.find("\n00216: "), std::string::npos);
  // Six line heads of 8 characters, 215 entries of 2 and the final line break: 479.
  EXPECT_EQ(text.size(), 6 * 8 + 215 * 2 + 1);
  EXPECT_EQ(vol_format_page_age(&tx_, session_, 2, nullptr, 0), -1);
  EXPECT_STREQ(msg_, "segment 2 out of range (0-1).");
  EXPECT_EQ(vol_format_page_age(&tx_, session_, -1, nullptr, 0), -1);
}

}  // namespace
