/*
 * Starts and stops the kernel, from a configuration file and from its defaults, and checks what
 * each stage leaves in the workspace, the log and the shutdown report. The fixture lays out a
 * private folder with one volume; a test writes a kernel file naming it, starts, then reads the
 * log back. Tests without a file point the log into that folder after the start and before the
 * shutdown that writes to it. The later tests cover heap limits, information items, temporary file
 * names and the pair table, mostly without a started kernel.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sys.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_test-dir.h"

namespace {

// A kernel configuration file with one volume in a private folder; the
// kernel is finalised after each test whatever happened.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.file("v").c_str(), 0700);
    mkdir(dir_.file("l").c_str(), 0700);
    // One device value is quoted and the other bare, so a start reads both spellings.
    vconf_ = dir_.write("a.rc", "VOLUME_DEVICE = \"" + dir_.file("v") + "\"\nLOG_DEVICE = " + dir_.file("l") + "\n");
    log_ = dir_.file("kernel.log");
  }
  // Tests may shut down themselves first, because finalising a stopped kernel returns 0.
  void TearDown() override { ts_sys_finalize(); }
  // Returns the path of the written file, not its text; callers pass it straight to the start.
  std::string kernel_conf(const std::string& extra = "") {
    return dir_.write("sys.rc", "SYS_LOG = \"" + log_ + "\"\nVOLUME = A, \"" + vconf_ + "\"\n" + extra);
  }
  std::string log() { return TestDir::read(log_); }

  TestDir dir_;
  std::string vconf_, log_;
  // The old text lets a test see that a successful start empties the buffer.
  char msg_[SY_MSG_SIZE] = "stale";
};

TEST_F(Startup, BuildsEveryMemberFromTheFileAndFinalisesTwiceHarmlessly) {
  ASSERT_EQ(ts_sys_initialize(msg_, kernel_conf().c_str()), 0) << msg_;
  EXPECT_STREQ(msg_, "");
  // This pointer is read again after the shutdown: the workspace itself stays, only its members go
  // and its state drops back.
  C_WORKSPACE* w = wsp_current();
  EXPECT_EQ(w->state, WSP_INITIALIZED);
  EXPECT_NE(w->modules, nullptr);
  EXPECT_NE(w->threads, nullptr);
  EXPECT_NE(w->sfpool, nullptr);
  EXPECT_NE(wsp_heap(), nullptr);
  ASSERT_NE(wsp_volumes(), nullptr);
  EXPECT_EQ(ts_sys_get_volume_count(), 1);
  EXPECT_STREQ(ts_sys_get_volume_name(0), "A");
  EXPECT_EQ(ts_sys_get_volume_name(1), nullptr);
  // The file's profile: 30 of each handle, a working memory without blocks.
  int v[6];
  // The places go in pairs, handles in use and then the room of their pool, so a fresh start gives
  // 0 of 30 three times.
  ts_sys_get_handle_status(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{0, 30, 0, 30, 0, 30}));
  std::string text = log();
  EXPECT_NE(text.find("] ---- buffer cache ("), std::string::npos) << text;
  EXPECT_NE(text.find(" working memory (0 MB) created.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("volume A (0) attached.\n"), std::string::npos) << text;

  EXPECT_EQ(ts_sys_finalize(), 0);
  EXPECT_EQ(w->state, WSP_LOADED);
  EXPECT_EQ(wsp_volumes(), nullptr);
  EXPECT_EQ(wsp_heap(), nullptr);
  EXPECT_EQ(ts_sys_get_volume_count(), 0);
  EXPECT_EQ(ts_sys_finalize(), 0);
  // Again from the start: nothing of the first run stands in the way.
  ASSERT_EQ(ts_sys_initialize(msg_, kernel_conf().c_str()), 0) << msg_;
  // One and not two: the volume list is built anew, not added to.
  EXPECT_EQ(ts_sys_get_volume_count(), 1);
}

TEST_F(Startup, FailedStartLeavesNothingBuiltAndItsTextInTheBuffer) {
  // The first file stops the start at an unknown key, the second at a volume whose own file does
  // not exist. Both run in one loop, so the second start also begins from what the first failure
  // left.
  struct Case {
    const char* what;
    std::string conf;
    const char* text;
  } cases[] = {
      {"configuration", dir_.write("bad.rc", "NO_SUCH_KEY = 1\n"), "NO_SUCH_KEY"},
      {"volume", dir_.write("bad2.rc", "VOLUME = B, \"" + dir_.file("none.rc") + "\"\n"), "none.rc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(ts_sys_initialize(msg_, c.conf.c_str()), 0);
    EXPECT_NE(std::string(msg_).find(c.text), std::string::npos) << msg_;
    C_WORKSPACE* w = wsp_current();
    EXPECT_EQ(w->state, WSP_LOADED);
    EXPECT_EQ(w->volumes, nullptr);
    EXPECT_EQ(w->sfpool, nullptr);
    EXPECT_EQ(w->modules, nullptr);
    // The pool is held by value and has no pointer to compare with null, so its slot count shows
    // that it is gone.
    EXPECT_EQ(w->handles.session_pool.slot_count, 0);
  }
  // A null buffer: the text lands in the default buffer.
  EXPECT_LT(ts_sys_initialize(nullptr, cases[0].conf.c_str()), 0);
  EXPECT_NE(std::string(wsp_current()->default_message).find("NO_SUCH_KEY"), std::string::npos);
}

// Without a file the defaults hold: 16 sessions and a working memory of two
// 64 MB blocks, whose live allocations the shutdown reports.
TEST_F(Startup, LeakedUserAllocationAppearsInTheShutdownReport) {
  // The report vrx.out lands in the working directory, so the test moves into its private folder
  // and goes back at the end.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ASSERT_EQ(ts_sys_initialize(msg_, nullptr), 0) << msg_;
  ts_conf()->sys_log = log_.c_str();
  EXPECT_EQ(ts_usr_heap_get(), wsp_heap());
  // One allocation is bounded by a single block less 24 bytes, 67108864 - 24 = 67108840, although
  // there are two blocks.
  EXPECT_EQ(ts_usr_heap_get_max_alloc_size(), 64 * 1024 * 1024 - 24);
  int granted = 0;
  // The granted size may exceed the request: 3000 bytes become 3 x 1024 = 3072, the figure
  // expected in the report.
  void* kept = ts_usr_heap_alloc(3000, &granted);
  ASSERT_NE(kept, nullptr);
  EXPECT_GE(granted, 3000);
  void* freed = ts_usr_heap_alloc(500);
  ts_usr_heap_free(freed);
  ts_sys_finalize();
  std::string text = log();
  EXPECT_NE(text.find("\n============ RESOURCE STATUS REPORT =============\n"), std::string::npos) << text;
  std::string leaks = TestDir::read(dir_.file("vrx.out"));
  // One line, "tag line : bytes", for the kept allocation of three pages;
  // the freed one is not listed.
  size_t at = leaks.find("ts-usrheap");
  ASSERT_NE(at, std::string::npos) << leaks;
  // Both allocations would carry the same tag, so a second match would mean the freed one was
  // listed.
  EXPECT_EQ(leaks.find("ts-usrheap", at + 1), std::string::npos) << leaks;
  EXPECT_NE(leaks.find(" : 3072\n", at), std::string::npos) << leaks;
  // After shutdown there is no working memory to hand out.
  EXPECT_EQ(ts_usr_heap_alloc(10, &granted), nullptr);
  // A refused request sets the size to 0, replacing the value left by the earlier allocation.
  EXPECT_EQ(granted, 0);
  ASSERT_EQ(chdir(here), 0);
}

TEST_F(Startup, CleanShutdownWritesNoReport) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ASSERT_EQ(ts_sys_initialize(msg_, nullptr), 0) << msg_;
  ts_conf()->sys_log = log_.c_str();
  ts_usr_heap_free(ts_usr_heap_alloc(100));
  ts_sys_finalize();
  EXPECT_EQ(log().find("RESOURCE STATUS REPORT"), std::string::npos);
  // A nonzero answer means the file does not exist.
  EXPECT_NE(access(dir_.file("vrx.out").c_str(), F_OK), 0);
  ASSERT_EQ(chdir(here), 0);
}

TEST(UserHeap, LimitedFormsCutToTheLargestAllocation) {
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(ts_sys_initialize(msg, nullptr), 0) << msg;
  int max = ts_usr_heap_get_max_alloc_size();
  // Starting at -1 shows that the call really writes the flag, whether 0 or 1.
  int granted = 0, limited = -1;
  // Cut to a whole block, which the pools of start-up leave too full to
  // give: the request fails but says it was cut.
  void* p = ts_usr_heap_limited_alloc(max + 10, &granted, &limited);
  EXPECT_EQ(limited, 1);
  EXPECT_EQ(granted, p ? max : 0);
  void* q = ts_usr_heap_limited_alloc(100, &granted, &limited);
  EXPECT_EQ(limited, 0);
  q = ts_usr_heap_limited_realloc(q, 5000, &granted, &limited);
  ASSERT_NE(q, nullptr);
  EXPECT_GE(granted, 5000);
  EXPECT_EQ(limited, 0);
  // The plain form refuses what the limited form would cut, even one byte over the maximum.
  EXPECT_EQ(ts_usr_heap_alloc(max + 1, &granted), nullptr);
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(ts_usr_heap_alloc(-1, &granted), nullptr);
  char status[512];
  ts_usr_heap_format_status(status, sizeof status);
  EXPECT_NE(status[0], 0);
  // The cut request may have given null, so freeing must accept it.
  ts_usr_heap_free(p);
  ts_usr_heap_free(q);
  EXPECT_EQ(ts_sys_finalize(), 0);
}

// The type of the output picks the kind of item: a char buffer takes text items, an int takes
// numbers. A text item asked for as a number is therefore refused as invalid.
TEST(SysInfo, ItemsVersionsAndThrottle) {
  char msg[SY_MSG_SIZE];
  char out[256];
  EXPECT_STREQ(ts_get_version(), "3.2.2 2007-03-30 22:08:56");
  EXPECT_EQ(ts_sys_get_info(msg, "package version", out), 0);
  EXPECT_STREQ(out, "3.2.2 2007-03-30 22:08:56");
  EXPECT_EQ(ts_sys_get_info(msg, "Build Time", out), 0);
  EXPECT_STREQ(out, "2007-03-30 22:08:56");
  EXPECT_EQ(ts_sys_get_info(msg, "VOLUME", out), -1);
  EXPECT_STREQ(msg, "invalid item 'VOLUME'.");
  int n = -1;
  EXPECT_EQ(ts_sys_get_info(msg, "max_segment_size", &n), 0);
  EXPECT_EQ(n, 419430400);
  EXPECT_EQ(ts_sys_get_info(msg, "TERM_WAIT_TIME", &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ts_sys_get_info(msg, "PACKAGE VERSION", &n), -1);
  EXPECT_STREQ(msg, "invalid item 'PACKAGE VERSION'.");
  EXPECT_STREQ(ts_get_build_info_os_name(), "");

  // The configuration outlives this test, so the old limit is put back at the end.
  int saved = ts_conf()->rlimit_cpu;
  EXPECT_EQ(ts_sys_configure_rlimit(msg, "cpu", 10000), 0);
  EXPECT_EQ(ts_conf()->rlimit_cpu, 10000);
  EXPECT_EQ(ts_sys_configure_rlimit(msg, "cpu", 10001), -1);
  EXPECT_STREQ(msg, "cpu value too large.");
  EXPECT_EQ(ts_sys_configure_rlimit(msg, "MEMORY", 1), -1);
  EXPECT_STREQ(msg, "invalid item 'MEMORY'.");
  // The text shows that the name is known in capitals too, that a negative value fails the same
  // range check, and that the caller's spelling is repeated.
  EXPECT_EQ(ts_sys_configure_rlimit(nullptr, "CPU", -1), -1);
  EXPECT_STREQ(wsp_current()->default_message, "CPU value too large.");
  ts_conf()->rlimit_cpu = saved;
}

// The five characters before the ending are overwritten in place, so the length stays: 42 becomes
// 00042, and 123456 keeps only its first five digits. Five digits and a four-character ending need
// nine characters; vrx0.tmp has eight.
TEST(SysInfo, FileSequenceWritesOnlyIntoATemporaryName) {
  struct Case {
    const char* path;
    int number;
    const char* after;
  } cases[] = {
      {"/tmp/x/vrx00007.tmp", 42, "/tmp/x/vrx00042.tmp"},
      {"/tmp/x/syn00001.TMP", 123456, "/tmp/x/syn12345.TMP"},
      {"vrx0.tmp", 42, "vrx0.tmp"},                 // too short: would write in front of the path
      {"/tmp/x/vrx00007.dat", 42, "/tmp/x/vrx00007.dat"},  // not a temporary name
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[64];
    // The function writes into its argument, so each literal is copied to a buffer first.
    snprintf(path, sizeof path, "%s", c.path);
    ts_sys_update_file_sequence(path, c.number);
    EXPECT_STREQ(path, c.after);
  }
  ts_sys_update_file_sequence(nullptr, 1);
}

}  // namespace

#include "src-ts/ts-sys-pairs.h"

namespace {

TEST(PairTable, FindAppendStoreAndTakeWithinItsRoom) {
  T_PAIR_TABLE t{};
  EXPECT_EQ(pair_find(&t, 1, 2), -1);
  EXPECT_EQ(pair_append(&t, 1, 2), 0);
  EXPECT_EQ(pair_append(&t, 3, 4), 1);
  EXPECT_EQ(pair_find(&t, 3, 4), 1);
  EXPECT_EQ(pair_find(&t, 4, 3), -1);
  // Storing at index 5 with two pairs present raises the count to 6 and leaves 2 to 4 as the gap;
  // a search gives the first match, 2.
  EXPECT_EQ(pair_store(&t, 5, 7, 8), 0);
  EXPECT_EQ(t.count, 6);
  EXPECT_EQ(pair_find(&t, 0, 0), 2);  // the gap holds zero pairs
  EXPECT_EQ(pair_store(&t, 128, 1, 1), -1);
  EXPECT_EQ(pair_store(&t, -1, 1, 1), -1);
  // Taking reserves the next index without a pair to store, so it gives 6 here; a take from a full
  // table fails and leaves the count at 128.
  EXPECT_EQ(pair_take(&t), 6);
  while (pair_take(&t) >= 0) {
  }
  EXPECT_EQ(t.count, 128);
  EXPECT_EQ(pair_append(&t, 9, 9), -1);
  EXPECT_EQ(pair_find(&t, 7, 8), 5);
}

}  // namespace
