/*
 * Runs the log writer under a frozen clock and checks the bytes it leaves on disk. A typical test
 * builds a LogDir, opens the log with a text of folder plus comma-separated kinds, prints, and
 * then compares the content or size of the dated file. The open log and its clock outlive a single
 * call, so LogDir sets the clock on entry, then closes the log and resets the clock on exit to
 * keep one test's settings out of the next.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tqv-test-scratch.h"
#include "websupport/qc-log.h"
#include "websupport/sd-msg.h"

namespace {

// 2026-12-15 23:30:05 in Seoul (UTC+9) is 14:30:05 UTC.
time_t fixed_time() { return 1797345005; }

struct LogDir {
  TqvScratchDir scratch;
  std::string dir;
  LogDir() {
    EXPECT_TRUE(scratch.make("qclog"));
    dir = scratch.path();
    qc_log_set_clock(fixed_time);
  }
  // This body runs before the members are destroyed, so the log is closed while the scratch folder
  // object is still alive.
  ~LogDir() {
    char errbuf[WS_ERRBUF_SIZE];
    qc_log_close(errbuf);
    qc_log_set_clock(nullptr);
  }
  // A file that cannot be opened reads as an empty text, so a match with non-empty text also
  // proves that the file exists.
  std::string read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Gives 0 for an empty folder and 1 otherwise, not a count: test -z succeeds when ls -A prints
  // nothing.
  int files() const { return system(("test -z \"$(ls -A '" + dir + "')\"").c_str()) == 0 ? 0 : 1; }
};

}  // namespace

TEST(QcLog, FileNumberFollowsTheHoursPerFile) {
  // The log names files by the hour in Seoul, 23, not by the UTC hour. With 14, "system 4" would
  // give 14 / 6 = 2 instead of 3, so the table tells the two apart.
  ASSERT_EQ(fixed_time() % 86400 / 3600, 14) << "the fixture's hour in UTC";
  struct Case {
    const char* item;
    const char* file;
  } cases[] = {
      {"system 1", "20261215-00.msg"},  {"system", "20261215-00.msg"},   {"system 0", "20261215-00.msg"},
      {"system 30", "20261215-00.msg"}, {"system 4", "20261215-03.msg"},  // 6 hours a file: 23 / 6
      {"system 24", "20261215-23.msg"}, {"ACCESS 5", "20261215-05.log"},  // 4 hours a file
      {"debug 2", "20261215-01.dbg"},
  };
  for (const Case& c : cases) {
    // Several cases share one file name and lines append, so each case needs its own folder.
    LogDir d;
    char errbuf[WS_ERRBUF_SIZE] = "";
    std::string config = d.dir + ", " + c.item;
    ASSERT_EQ(qc_log_open(errbuf, config.c_str()), 0) << errbuf;
    int kind = strncasecmp(c.item, "system", 6) == 0 ? QC_LOG_SYSTEM
               : strncasecmp(c.item, "access", 6) == 0 ? QC_LOG_ACCESS
                                                       : QC_LOG_DEBUG;
    EXPECT_EQ(qc_log_print(kind, "hello %d\n", 42), 0);
    EXPECT_EQ(d.read(c.file), "[20261215:233005] hello 42\n") << c.item;
  }
}

TEST(QcLog, DisabledKindsWriteNothing) {
  LogDir d;
  char errbuf[WS_ERRBUF_SIZE] = "";
  ASSERT_EQ(qc_log_open(errbuf, d.dir.c_str()), 0);
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "x"), 0);
  EXPECT_EQ(d.files(), 0);
  ASSERT_EQ(qc_log_open(errbuf, ""), 0);
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "x"), 0);
  ASSERT_EQ(qc_log_open(errbuf, ("\t" + d.dir + " ,\r\n access").c_str()), 0);
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "x"), 0);
  EXPECT_EQ(d.files(), 0) << "only access is enabled";
  EXPECT_EQ(qc_log_print(QC_LOG_ACCESS, "y"), 0);
  EXPECT_EQ(d.read("20261215-00.log"), "[20261215:233005] y");
  // A disabled kind counts as success, but a number that is no kind is an error.
  EXPECT_EQ(qc_log_print(7, "z"), -1);
}

TEST(QcLog, UnknownKindFailsButKeepsEarlierOnes) {
  LogDir d;
  char errbuf[WS_ERRBUF_SIZE] = "";
  EXPECT_EQ(qc_log_open(errbuf, (d.dir + ", system 1, trace").c_str()), -1);
  EXPECT_STREQ(errbuf, "unknown logging type 'trace' (C1529)");
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "still"), 0);
  EXPECT_EQ(d.read("20261215-00.msg"), "[20261215:233005] still");
}

TEST(QcLog, LongLinesAreCutAndFailuresWarn) {
  LogDir d;
  char errbuf[WS_ERRBUF_SIZE] = "";
  ASSERT_EQ(qc_log_open(errbuf, (d.dir + ", system").c_str()), 0);
  std::string big(20000, 'x');
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "%s", big.c_str()), 0);
  // The cap covers the whole line including its time stamp, not just the caller's text.
  EXPECT_EQ(d.read("20261215-00.msg").size(), static_cast<size_t>(QC_LOG_LINE_MAX));
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "%s", "more"), 0);
  // The stamp "[20261215:233005] " takes 18 bytes and "more" takes 4; no line end is added.
  EXPECT_EQ(d.read("20261215-00.msg").size(), QC_LOG_LINE_MAX + 18u + 4u) << "lines append";

  // Opening succeeds although the folder is missing; the failure shows at the first print, so the
  // capture starts just before it.
  ASSERT_EQ(qc_log_open(errbuf, (d.dir + "/missing-folder, system").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(qc_log_print(QC_LOG_SYSTEM, "lost"), -1);
  std::string warning = testing::internal::GetCapturedStdout();
  EXPECT_EQ(warning.rfind("Warning: 'cannot create a file '", 0), 0u) << warning;
  EXPECT_NE(warning.find("(log:"), std::string::npos) << "the location tag names the unit";
}

TEST(QcLog, FlattenAndAppendLine) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a \t\r\n b ", "a b "}, {"say \"hi\"", "say \\\"hi\\\""}, {"a\\\"b", "a\\\"b"}, {"end\\", "end\\"},
  };
  for (const Case& c : cases) {
    char out[64];
    qc_log_flatten(out, c.in);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  LogDir d;
  std::string path = d.dir + "/append.txt";
  EXPECT_EQ(FileSizeOf(path.c_str()), -1);
  // Works without qc_log_open but uses the same clock: 18 bytes of stamp plus the 4 of "n=5\n"
  // make the 22 checked below.
  EXPECT_EQ(AppendLogLine(path.c_str(), "n=%d\n", 5), 0);
  EXPECT_EQ(d.read("append.txt"), "[20261215:233005] n=5\n");
  EXPECT_EQ(FileSizeOf(path.c_str()), 22);
  EXPECT_EQ(AppendLogLine((d.dir + "/no/such").c_str(), "x"), -1);
}
