/*
 * Runs the process probes against known conditions: open descriptors, stat lines, processor counts
 * and repeated holds on one file. The fixture pins the time zone and gives each test a scratch
 * directory, where file() plants inputs of fixed mode and time. Descriptor tests compare
 * lowest_free() before and after a probe to see that it closed what it opened.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "src-ts/ts-probe.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/tqv-test-scratch.h"

namespace {

class Probes : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    ASSERT_TRUE(scratch_.make("probe"));
    dir_ = scratch_.path();
  }
  // The lowest descriptor the next open gets.
  int lowest_free() {
    // POSIX open returns the lowest unused number, so a descriptor left open below this point
    // shows as a higher result.
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
  }
  std::string file(const char* name, const char* text, mode_t mode, time_t mtime) {
    std::string p = dir_ + "/" + name;
    vtx_write_file(p, text);
    chmod(p.c_str(), mode);
    struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
    // Set after the write, which would otherwise stamp the file with the current time.
    utimes(p.c_str(), tv);
    return p;
  }
  TqvScratchDir scratch_;
  std::string dir_;
};

TEST_F(Probes, OpenFileCountIsOneBelowTheFirstFreeDescriptor) {
  std::string p = file("f", "x", 0600, 0);
  // In a process with only the three standard descriptors open the
  // estimate is exact.
  pid_t child = fork();
  if (child == 0) {
    for (int fd = 3; fd < 1024; fd++) close(fd);
    // _exit skips the exit handlers and stdio buffers inherited from the parent; the verdict
    // travels back as the exit status.
    _exit(probe_open_file_count(p.c_str()) == 2 && lowest_free() == 3 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int before = lowest_free();
  EXPECT_GE(probe_open_file_count(p.c_str()), before - 1);
  EXPECT_EQ(lowest_free(), before) << "every probe descriptor is closed again";
  EXPECT_EQ(ts_sys_get_opened_file_count(nullptr), probe_open_file_count("."));
  EXPECT_EQ(probe_open_file_count((dir_ + "/missing").c_str()), 999999);
}

TEST_F(Probes, StatLinesOfFilesDirectoriesAndDevices) {
  // 0 seconds is 09:00 in Seoul.
  std::string f = file("doc.txt", "hello", 0640, 0);
  // One day plus 1 h 1 min 1 s; with Seoul's nine hours added that is 10:01:01 on 2 January.
  std::string x = file("run.sh", "", 0500, 86400 + 3661);
  mkdir((dir_ + "/sub").c_str(), 0700);
  char line[PROBE_STAT_LINE_SIZE];
  struct {
    std::string path;
    std::string text;
  } cases[] = {{f, "-rw- 1970-01-01 09:00:00 5"},
               {x, "-r-x 1970-01-02 10:01:01 0"},
               {dir_ + "/missing", ""}};
  for (auto& c : cases) EXPECT_EQ(format_file_stat_line(line, c.path.c_str()), std::string(c.text)) << c.path;
  EXPECT_EQ(std::string(format_file_stat_line(line, (dir_ + "/sub").c_str())).substr(0, 5), "drwx ");
  EXPECT_EQ(std::string(format_file_stat_line(line, "/dev/null")).substr(0, 1), "c");
}

TEST_F(Probes, ProcessorCounts) {
  EXPECT_GE(get_cpu_count(), 1);
  std::string info = dir_ + "/cpuinfo";
  // Three lines start with the word, in any case; the indented one does not count. The 511 y's
  // place the last one where a 512-byte line buffer would begin its second piece, which must not
  // pass for a new line.
  vtx_write_file(info, "processor\t: 0\nmodel : x\nProcessor\t: 1\n  processor : no\nPROCESSOR: 2\n\n" +
                           std::string(511, 'y') + "processor in a long line\n");
  EXPECT_EQ(probe_cpuinfo_count(info.c_str()), 3);
  EXPECT_EQ(probe_cpuinfo_count((dir_ + "/none").c_str()), -1);
  EXPECT_GE(probe_cpuinfo_count("/proc/cpuinfo"), 1);
}

TEST_F(Probes, DescriptorAndHoldProbes) {
  file("k0llf.dat", "d", 0600, 0);
  EXPECT_EQ(probe_data_file_descriptors(dir_.c_str(), "k0llf.dat"), lowest_free() - 3);
  EXPECT_EQ(probe_data_file_descriptors(dir_.c_str(), "k9.dat"), 0);
  std::string p = file("held", "", 0600, 0);
  int before = lowest_free();
  EXPECT_EQ(probe_file_hold_count(p.c_str(), 50), 50);
  // All 50 holds are released before the probe returns.
  EXPECT_EQ(lowest_free(), before);
  EXPECT_EQ(probe_file_hold_count((dir_ + "/none").c_str(), 50), 0);
}

}  // namespace
