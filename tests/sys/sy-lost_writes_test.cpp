#include "sys/sy-file-seam.h"
#include "sys/sy-lost-writes.h"
#include "sys/sy-msg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tqv-test-scratch.h"

namespace {

const int kBlock = 4096;

// One step of a writer: a write of `blocks` blocks of byte `fill` at block
// `at` (or of `bytes` bytes at byte `at` when bytes > 0) through descriptor
// `fd`, or a force of it.
struct Step {
  char kind;  // 'w' write, 'f' force
  int fd;     // 0, 1 (a second read-write descriptor) or 2 (write-only)
  int at;
  int blocks;
  char fill;
  int bytes;
};

class LostWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("lost-writes"));
    dir_ = scratch_.path();
    file_ = dir_ + "/data";
    journal_ = dir_ + "/journal";
  }
  void TearDown() override {
    sy_lost_writes_stop();
    scratch_.remove();
  }

  // The file made of one block per character of `blocks`, written before
  // the journal starts (so it counts as forced).
  void make(const std::string& blocks) {
    std::string bytes;
    for (char c : blocks) bytes += std::string(kBlock, c);
    int fd = open(file_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
    close(fd);
  }
  // Runs the steps under the journal and leaves it as a killed writer would.
  void run(const std::vector<Step>& steps) {
    char msg[SY_MSG_SIZE] = "";
    int fds[3] = {open(file_.c_str(), O_RDWR), open(file_.c_str(), O_RDWR), open(file_.c_str(), O_WRONLY)};
    ASSERT_EQ(sy_lost_writes_start(msg, journal_.c_str()), 0) << msg;
    for (const Step& s : steps) {
      if (s.kind == 'f') {
        ASSERT_EQ(sy_seam_fdatasync(fds[s.fd]), 0);
        continue;
      }
      size_t n = s.bytes > 0 ? (size_t)s.bytes : (size_t)s.blocks * kBlock;
      int64_t at = s.bytes > 0 ? s.at : (int64_t)s.at * kBlock;
      std::string bytes(n, s.fill);
      ASSERT_EQ(sy_seam_pwrite(fds[s.fd], bytes.data(), n, at), (ssize_t)n);
    }
    sy_lost_writes_stop();
    for (int fd : fds) close(fd);
  }
  int drop(int how, T_LOST_WRITES_RESULT* r, unsigned seed = 1) {
    char msg[SY_MSG_SIZE] = "";
    int rc = sy_lost_writes_drop(msg, journal_.c_str(), how, seed, r);
    EXPECT_EQ(msg[0], 0) << msg;
    return rc;
  }
  // The file as one character per block ('?' for a block of mixed bytes,
  // '.' for a short last block).
  std::string blocks() {
    std::string out;
    FILE* f = fopen(file_.c_str(), "rb");
    if (!f) return "missing";
    std::vector<char> b(kBlock);
    size_t n;
    while ((n = fread(b.data(), 1, kBlock, f)) > 0) {
      bool same = n == (size_t)kBlock;
      for (size_t i = 1; i < n && same; i++) same = b[i] == b[0];
      out += n < (size_t)kBlock ? '.' : same ? b[0] : '?';
    }
    fclose(f);
    return out;
  }

  TqvScratchDir scratch_;
  std::string dir_, file_, journal_;
};

// All that a process wrote to a file since that file's last force is taken
// away, whichever descriptor wrote or forced it; what was forced stays.
TEST_F(LostWrites, EverythingSinceTheFilesLastForceIsTakenAway) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<Step> steps;
    int how;
    const char* after;
  } cases[] = {
      {"a write never forced", "aa", {{'w', 0, 1, 1, 'b', 0}}, SY_LOST_ALL, "aa"},
      {"nothing taken without a power cut", "aa", {{'w', 0, 1, 1, 'b', 0}}, SY_LOST_NONE, "ab"},
      {"a forced write stays, a later one goes", "aa",
       {{'w', 0, 1, 1, 'b', 0}, {'f', 0, 0, 0, 0, 0}, {'w', 0, 0, 1, 'c', 0}}, SY_LOST_ALL, "ab"},
      {"a force through another descriptor", "aa", {{'w', 0, 0, 1, 'b', 0}, {'f', 1, 0, 0, 0, 0}}, SY_LOST_ALL,
       "ba"},
      {"a block rewritten goes back to its forced state", "aa",
       {{'w', 0, 0, 1, 'b', 0}, {'f', 0, 0, 0, 0, 0}, {'w', 0, 0, 1, 'c', 0}, {'w', 1, 0, 1, 'd', 0}}, SY_LOST_ALL,
       "ba"},
      {"growth since the force is cut back", "a", {{'w', 0, 1, 2, 'b', 0}}, SY_LOST_ALL, "a"},
      {"growth that was forced stays", "a", {{'w', 0, 1, 2, 'b', 0}, {'f', 0, 0, 0, 0, 0}}, SY_LOST_ALL, "abb"},
      {"a write-only descriptor", "aa", {{'w', 2, 0, 1, 'b', 0}}, SY_LOST_ALL, "aa"},
      {"a few bytes inside a block", "aa", {{'w', 0, 4100, 0, 'b', 10}}, SY_LOST_ALL, "aa"},
      {"a few bytes past the end", "a", {{'w', 0, 4096, 0, 'b', 10}}, SY_LOST_ALL, "a"},
      {"a file never forced", "", {{'w', 0, 0, 2, 'b', 0}}, SY_LOST_ALL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.before);
    run(c.steps);
    T_LOST_WRITES_RESULT r;
    ASSERT_EQ(drop(c.how, &r), 0);
    EXPECT_EQ(blocks(), c.after);
  }
}

// Each block written since the force is either the process's or the forced
// one, never a mix: what a page cache writes back early is whole blocks.
// A grown file keeps its length up to the furthest block kept.
TEST_F(LostWrites, SomeBlocksAreKeptWholeAndTheRestGoBack) {
  make(std::string(64, 'a'));
  run({{'w', 0, 0, 64, 'b', 0}, {'w', 0, 64, 8, 'c', 0}});
  T_LOST_WRITES_RESULT r;
  ASSERT_EQ(drop(SY_LOST_SOME, &r, 7), 0);
  std::string got = blocks();
  EXPECT_EQ(r.files, 1);
  EXPECT_EQ(r.blocks_dropped + r.blocks_kept, 72);
  EXPECT_GT(r.blocks_dropped, 0);
  EXPECT_GT(r.blocks_kept, 0);
  ASSERT_GE(got.size(), 64u);
  std::string head = got.substr(0, 64), tail = got.substr(64);
  EXPECT_EQ(head.find_first_not_of("ab"), std::string::npos) << got;
  // Past the old end: kept blocks, and zeros for those dropped between.
  EXPECT_EQ(tail.find_first_not_of(std::string("c\0", 2)), std::string::npos) << got;
  EXPECT_TRUE(tail.empty() || tail.back() == 'c') << got;
  int kept = 0;
  for (char ch : got) kept += ch == 'b' || ch == 'c';
  EXPECT_EQ(kept, r.blocks_kept) << got;
}

// A note cut short by the kill ends the journal: the write it announced had
// not begun, so nothing of it is put back; the notes before it still count.
TEST_F(LostWrites, ATornLastNoteEndsTheJournal) {
  make("aa");
  run({{'w', 0, 0, 1, 'b', 0}, {'w', 0, 1, 1, 'c', 0}});
  struct stat st;
  ASSERT_EQ(stat(journal_.c_str(), &st), 0);
  ASSERT_EQ(truncate(journal_.c_str(), st.st_size - 3), 0);
  T_LOST_WRITES_RESULT r;
  ASSERT_EQ(drop(SY_LOST_ALL, &r), 0);
  EXPECT_EQ(blocks(), "ac");
}

// A path that names another file now (removed and made anew) is left
// alone; a missing journal is an empty one.
TEST_F(LostWrites, FilesMadeAnewAndMissingJournalsAreLeftAlone) {
  make("aa");
  run({{'w', 0, 0, 1, 'b', 0}});
  ASSERT_EQ(unlink(file_.c_str()), 0);
  make("x");
  T_LOST_WRITES_RESULT r;
  ASSERT_EQ(drop(SY_LOST_ALL, &r), 0);
  EXPECT_EQ(blocks(), "x");
  EXPECT_EQ(r.blocks_dropped, 0);
  unlink(journal_.c_str());
  ASSERT_EQ(drop(SY_LOST_ALL, &r), 0);
  EXPECT_EQ(r.files, 0);
}

}  // namespace
