/*
 * Calls the bop helpers for bits, files, times and texts and compares return codes, messages and
 * file contents with worked-out values. The file tests share a fixture that points TEMP at a test
 * directory and switches read-only mode off around each test, since both settings outlive a test.
 * A failing file call returns -1 and leaves its reason in msg_, so a message is compared before
 * the next call can replace it. The temporary-name counter also runs on from test to test, so no
 * test counts on its starting number.
 */
#include "src-ts/ts-bop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "src-ts/ts-conf.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_test-dir.h"

namespace {

TEST(BopBits, BitZeroIsTheHighBitOfTheFirstByte) {
  uint8_t b[2] = {0, 0};
  // Bit 9 lies in byte 9 / 8 = 1, at place 9 % 8 = 1 from the high end, so its mask is 0x80 >> 1 =
  // 0x40.
  bop_set_bit(b, 9, 1);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0x40);
  EXPECT_EQ(bop_test_bit(b, 9), 1);
  EXPECT_EQ(bop_test_bit(b, 8), 0);
  bop_set_bit(b, 0, 1);
  EXPECT_EQ(b[0], 0x80);
  bop_set_bit(b, 0, 0);
  EXPECT_EQ(b[0], 0);
}

TEST(BopBits, FindAndClearRangesAcrossBytes) {
  uint8_t b[3] = {0xFF, 0xFF, 0xFF};
  // Bits 6 and 7 are the two low bits of byte 0, leaving 0xFC; bits 8 to 10 are the three high
  // bits of byte 1, leaving 0x1F.
  bop_clear_bits(b, 6, 5);  // bits 6..10
  EXPECT_EQ(b[0], 0xFC);
  EXPECT_EQ(b[1], 0x1F);
  EXPECT_EQ(b[2], 0xFF);
  // Start, count and the value sought; the answer is yes or no, not a position. Bits 6 to 10 are
  // zero now, so a search for 1 fails and one for 0 succeeds.
  EXPECT_EQ(bop_find_bit_value(b, 6, 5, 1), 0);
  EXPECT_EQ(bop_find_bit_value(b, 6, 5, 0), 1);
  EXPECT_EQ(bop_find_bit_value(b, 6, 6, 1), 1);  // bit 11 is set
  // An empty range holds no bit, so the answer is 0 although bit 0 itself is set.
  EXPECT_EQ(bop_find_bit_value(b, 0, 0, 1), 0);
}

// Keeps the record's read-only flag and TEMP as they were.
class BopFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_temp_ = ts_conf()->temp;
    // The record keeps a bare pointer into the path text, so TearDown must put the old one back
    // before dir_ is destroyed.
    ts_conf()->temp = dir_.path().c_str();
    conf_set_read_only_mode(0);
  }
  void TearDown() override {
    // Runs even when an ASSERT ended the test early, so a test that turned read-only mode on
    // cannot pass it to the next one.
    conf_set_read_only_mode(0);
    ts_conf()->temp = saved_temp_;
  }
  TestDir dir_;
  const char* saved_temp_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(BopFileTest, ReadOnlyModeRefusesEveryWriteBeforeTouchingFiles) {
  std::string existing = dir_.write("a.dat", "abcdef");
  std::string fresh = dir_.file("new.dat");
  conf_set_read_only_mode(1);
  int fd = -1;
  ASSERT_EQ(bop_open_file(msg_, existing.c_str(), O_RDONLY, &fd), 0) << msg_;
  // The descriptor is open for reading, so the kernel would refuse this write too, but with errno
  // 9. The text shows that the mode is checked first.
  EXPECT_EQ(bop_write_all(msg_, fd, "x", 1), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  close(fd);
  // Creating, opening for update and truncating are the three ways in. The truncating case would
  // empty a.dat if the mode were checked after open().
  struct Case {
    const char* path;
    int flags;
  } cases[] = {{fresh.c_str(), O_WRONLY | O_CREAT}, {existing.c_str(), O_RDWR}, {existing.c_str(), O_WRONLY | O_TRUNC}};
  for (const Case& c : cases) {
    // Cleared so that the text of the round before cannot satisfy the comparison.
    msg_[0] = '\0';
    EXPECT_EQ(bop_open_file(msg_, c.path, c.flags, &fd), -1);
    EXPECT_STREQ(msg_, "access denied (read-only mode).");
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(TestDir::read(existing), "abcdef");
  EXPECT_EQ(bop_truncate_file(msg_, existing.c_str(), 2), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  EXPECT_EQ(TestDir::read(existing), "abcdef");
  char path[256];
  EXPECT_EQ(bop_create_temp_file(msg_, path, sizeof path, &fd), -1);
}

TEST_F(BopFileTest, CreatedFileGetsMode0660AndAnExistingFileKeepsItsMode) {
  // With this mask a plain open() would turn 0660 into 0640, so finding 0660 shows that the mask
  // does not decide the mode.
  mode_t old = umask(022);
  std::string fresh = dir_.file("new.dat");
  int fd = -1;
  ASSERT_EQ(bop_open_file(msg_, fresh.c_str(), O_WRONLY | O_CREAT, &fd), 0) << msg_;
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // Narrowed to a mode the function does not give, so that a second open with O_CREAT would show
  // if it set the mode on a file already there.
  chmod(fresh.c_str(), 0600);
  ASSERT_EQ(bop_open_file(msg_, fresh.c_str(), O_WRONLY | O_CREAT, &fd), 0) << msg_;
  close(fd);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The mask belongs to the whole process, so the old one goes back for later tests.
  umask(old);
}

TEST_F(BopFileTest, OpenFailureNamesTheShortenedPathAndErrno) {
  // The folder of 100 letters does not exist, which gives errno 2 and a path long enough to be
  // shortened.
  std::string missing = dir_.path() + "/" + std::string(100, 'm') + "/x.dat";
  int fd = -1;
  EXPECT_EQ(bop_open_file(msg_, missing.c_str(), O_RDONLY, &fd), -1);
  std::string m = msg_;
  EXPECT_EQ(m.rfind("cannot open file '", 0), 0u) << m;
  EXPECT_NE(m.find("' (2)."), std::string::npos) << m;
  // The path is shown in at most 63 characters, head and tail kept.
  size_t shown = m.find("' (") - strlen("cannot open file '");
  EXPECT_EQ(shown, 63u) << m;
  EXPECT_NE(m.find("m/x.dat"), std::string::npos) << m;
  // O_CREAT makes a file but not its missing folder, so this fails as well, now with the wording
  // for creation.
  EXPECT_EQ(bop_open_file(msg_, missing.c_str(), O_WRONLY | O_CREAT, &fd), -1);
  EXPECT_EQ(std::string(msg_).rfind("cannot create file '", 0), 0u) << msg_;
}

TEST_F(BopFileTest, ReadExactAndWriteAllMoveWholeBuffers) {
  std::string p = dir_.file("rw.dat");
  int fd = -1;
  ASSERT_EQ(bop_open_file(msg_, p.c_str(), O_RDWR | O_CREAT, &fd), 0);
  std::string data(100000, 'q');
  ASSERT_EQ(bop_write_all(msg_, fd, data.data(), (int)data.size()), 0) << msg_;
  // The write left the offset at 100000; without going back the read would meet the end of the
  // file.
  lseek(fd, 0, SEEK_SET);
  std::string back(data.size(), '\0');
  ASSERT_EQ(bop_read_exact(msg_, fd, back.data(), (int)back.size()), 0) << msg_;
  EXPECT_EQ(back, data);
  close(fd);
}

// The end of a regular file fails at once with where the read stood; no
// wait can bring bytes there.
TEST_F(BopFileTest, ReadPastTheEndOfAFileFailsAtOnceWithTheOffsetAndSizes) {
  // The offset reported is the start plus the bytes got: "ab" read from 0 for 4 bytes stops at 2.
  // Seeking beyond the end is legal, so the last case stands at 10 in a file of 6 bytes.
  struct Case {
    const char* content;
    off_t seek;
    int size;
    const char* want;  // after "end of file at "
  } cases[] = {
      {"ab", 0, 4, "2 (2 of 4 bytes read, file of 2 bytes, "},
      {"", 0, 1, "0 (0 of 1 bytes read, file of 0 bytes, "},
      {"abcdef", 10, 2, "10 (0 of 2 bytes read, file of 6 bytes, "},
  };
  for (const Case& c : cases) {
    std::string p = dir_.write("short.dat", c.content);
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, c.seek, SEEK_SET), c.seek);
    char buf[8];
    EXPECT_EQ(bop_read_exact(msg_, fd, buf, c.size), -1);
    EXPECT_EQ(std::string(msg_), std::string("end of file at ") + c.want + std::to_string(fd) + ").") << c.content;
    close(fd);
  }
}

// An empty read that is not the end of a regular file (a pipe whose writer
// went) keeps its fifty waits.
TEST_F(BopFileTest, EmptyReadsOfAPipeStallAfterFiftyWaits) {
  SyClockSpeedScope fast(1000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  // With no writer left, read() returns 0 once "ab" is consumed; with one still open it would
  // block.
  close(fds[1]);
  char buf[4];
  int64_t start = sy_clock_ms();
  EXPECT_EQ(bop_read_exact(msg_, fds[0], buf, 4), -1);
  int64_t waited = sy_clock_ms() - start;
  char want[128];
  // 4 bytes wanted, 2 got, then the descriptor; what follows the last comma is not compared.
  snprintf(want, sizeof want, "reading data stalled (4,2,%d,", fds[0]);
  EXPECT_EQ(std::string(msg_).rfind(want, 0), 0u) << msg_;
  EXPECT_GE(waited, 500);  // fifty waits of 10 ms on the kernel's clock
  close(fds[0]);
}

TEST_F(BopFileTest, ReadAndWriteFailuresReportTheirNumbers) {
  std::string p = dir_.write("x.dat", "abcd");
  // A descriptor opened for the wrong direction gives a sure failure, errno 9 (EBADF), which
  // stands last in the parentheses after the descriptor.
  int wfd = open(p.c_str(), O_WRONLY);
  char buf[4];
  EXPECT_EQ(bop_read_exact(msg_, wfd, buf, 4), -1);
  char want[128];
  snprintf(want, sizeof want, "failed to read 4 bytes at 0 (-1,0,%d,9) (C3722).", wfd);
  EXPECT_STREQ(msg_, want);
  close(wfd);
  int rfd = open(p.c_str(), O_RDONLY);
  EXPECT_EQ(bop_write_all(msg_, rfd, "zz", 2), -1);
  snprintf(want, sizeof want, "failed to write 2 bytes at 0 (-1,0,%d,9) (C3723).", rfd);
  EXPECT_STREQ(msg_, want);
  close(rfd);
}

TEST_F(BopFileTest, TruncateFile) {
  std::string p = dir_.write("t.dat", "0123456789");
  EXPECT_EQ(bop_truncate_file(msg_, p.c_str(), 4), 0) << msg_;
  EXPECT_EQ(TestDir::read(p), "0123");
  std::string missing = dir_.file("none.dat");
  // Truncating does not create a missing file. Its message ends after the quoted path, without the
  // errno that a failed open adds.
  EXPECT_EQ(bop_truncate_file(msg_, missing.c_str(), 0), -1);
  EXPECT_EQ(std::string(msg_).rfind("cannot truncate file '", 0), 0u) << msg_;
  EXPECT_EQ(std::string(msg_).substr(std::string(msg_).size() - 2), "'.") << msg_;
}

TEST_F(BopFileTest, TempFileNamesCountAndWrap) {
  char a[512], b[512];
  bop_temp_file_path(a, sizeof a);
  bop_temp_file_path(b, sizeof b);
  std::string prefix = dir_.path() + "/vrx";
  ASSERT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
  // atoi stops at the dot, so "00012.tmp" gives 12. Earlier calls may have left the counter
  // anywhere, hence the case for 99999.
  int na = atoi(a + prefix.size()), nb = atoi(b + prefix.size());
  EXPECT_EQ(nb, na == 99999 ? 0 : na + 1);
  EXPECT_STREQ(a + prefix.size() + 5, ".tmp");
  // Run the counter round: after 99999 comes 00000.
  bool wrapped = false;
  char prev[512];
  snprintf(prev, sizeof prev, "%s", b);
  // There are 100000 names, so 100001 calls reach 00000 from any start. prev begins as b because
  // the very first call may be the one that wraps.
  for (int i = 0; i < 100001 && !wrapped; ++i) {
    bop_temp_file_path(a, sizeof a);
    if (std::string(a) == prefix + "00000.tmp") {
      EXPECT_EQ(std::string(prev), prefix + "99999.tmp");
      wrapped = true;
    }
    snprintf(prev, sizeof prev, "%s", a);
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(BopFileTest, CreatedTempFilesArePrivateAndDistinct) {
  char a[512], b[512];
  int fa = -1, fb = -1;
  ASSERT_EQ(bop_create_temp_file(msg_, a, sizeof a, &fa), 0) << msg_;
  ASSERT_EQ(bop_create_temp_file(msg_, b, sizeof b, &fb), 0) << msg_;
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind(dir_.path() + "/vrx", 0), 0u) << a;
  // Looks at the open descriptor itself. Temporary files get 0600, narrower than the 0660 that
  // bop_open_file gives a new file.
  struct stat st;
  ASSERT_EQ(fstat(fa, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  close(fa);
  close(fb);
}

// Builds a time from plain numbers. Fields not set here stay zero, and the casts check no range,
// so callers pass real calendar values.
SYSTEMTIME at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = (uint16_t)y;
  t.wMonth = (uint16_t)mo;
  t.wDay = (uint16_t)d;
  t.wHour = (uint16_t)h;
  t.wMinute = (uint16_t)mi;
  t.wSecond = (uint16_t)s;
  t.wMilliseconds = (uint16_t)ms;
  return t;
}

TEST(BopTime, DurationFollowsTheRealCalendar) {
  // Days appear from one full day on, and hours are not padded. In the third case 3722.2 seconds
  // have passed, cut to 3722 or 1:02:02; leaving out the milliseconds would give 1:02:03.
  struct Case {
    SYSTEMTIME start, end;
    const char* text;
  } cases[] = {
      {at(2026, 3, 1, 23, 59, 50), at(2026, 3, 2, 0, 0, 10), "0:00:20"},
      {at(2026, 3, 1, 8, 0, 0), at(2026, 3, 3, 8, 0, 0), "2 0:00:00"},
      {at(2026, 3, 1, 8, 0, 0, 900), at(2026, 3, 1, 9, 2, 3, 100), "1:02:02"},
      // A month of 28 days, not 31.
      {at(2026, 2, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 0), "28 0:00:00"},
      {at(2024, 2, 1, 0, 0, 0), at(2024, 3, 1, 0, 0, 0), "29 0:00:00"},
      // Across a new year.
      {at(2025, 12, 31, 23, 0, 0), at(2026, 1, 1, 1, 0, 0), "2:00:00"},
      {at(2025, 1, 1, 0, 0, 0), at(2026, 1, 1, 0, 0, 0), "365 0:00:00"},
      // An end before the start.
      {at(2026, 3, 2, 0, 0, 0), at(2026, 3, 1, 0, 0, 0), "0:00:00"},
  };
  for (const Case& c : cases) {
    char buf[64];
    EXPECT_STREQ(bop_format_duration(buf, sizeof buf, &c.start, &c.end), c.text);
  }
}

TEST(BopTime, NowIsLocalTimeAndSystemTimeIsUtc) {
  // The zone must come from the environment of the test run; the nine hours expected below hold
  // for this zone alone.
  ASSERT_STREQ(getenv("TZ"), "Asia/Seoul");
  SYSTEMTIME utc;
  bop_get_system_time(&utc);
  char now[32], clock[16];
  bop_format_now(now, sizeof now);
  bop_format_clock(clock, sizeof clock);
  ASSERT_EQ(strlen(now), 19u) << now;
  EXPECT_EQ(strlen(clock), 8u);
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  ASSERT_NE(strptime(now, "%Y-%m-%d %H:%M:%S", &tm), nullptr);
  SYSTEMTIME local = at(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  SYSTEMTIME utcSecond = utc;
  // The text has whole seconds only. Keeping, say, 900 ms here would make a nine-hour gap come out
  // as 8:59:59.
  utcSecond.wMilliseconds = 0;
  char diff[32];
  // Seoul is nine hours ahead of UTC. The two readings are a second apart
  // where a second turned between them, either way: the clock of the
  // local text is the kernel's coarse one, which may stand a tick behind
  // the clock of the system time.
  bop_format_duration(diff, sizeof diff, &utcSecond, &local);
  EXPECT_TRUE(strcmp(diff, "8:59:59") == 0 || strcmp(diff, "9:00:00") == 0 || strcmp(diff, "9:00:01") == 0)
      << diff;
  // Measured from the reading itself, with its milliseconds: less than a
  // second has passed unless the machine stalled the test for one.
  char since[32];
  bop_format_duration_since(since, sizeof since, &utc);
  EXPECT_TRUE(strcmp(since, "0:00:00") == 0 || strcmp(since, "0:00:01") == 0) << since;
}

TEST(BopMisc, Int64ToDoubleSortAndTexts) {
  // The low word comes first, unsigned, and the high word second, signed: 1 * 4294967296 + 0, then
  // -1 * 4294967296 + 4294967295 = -1.
  EXPECT_EQ(bop_int64_to_double(0, 1), 4294967296.0);
  EXPECT_EQ(bop_int64_to_double(0xFFFFFFFFu, -1), -1.0);
  int32_t w[] = {5, -3, 9, 0, -3, 2};
  bop_sort_words(w, 6);
  int32_t want[] = {-3, -3, 0, 2, 5, 9};
  EXPECT_EQ(memcmp(w, want, sizeof w), 0);
  EXPECT_EQ(bop_ends_with_nocase("report.HTML", ".html"), 1);
  // A text shorter than the ending must answer 0, not be compared from before its start.
  EXPECT_EQ(bop_ends_with_nocase("ml", ".html"), 0);
  struct {
    int n;
    const char* text;
  } commas[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234567, "-1,234,567"}};
  for (auto& c : commas) {
    char buf[32];
    EXPECT_STREQ(bop_format_commas(buf, sizeof buf, c.n), c.text);
  }
}

TEST(BopMisc, PrefixMessage) {
  char text[16] = "busy.";
  bop_prefix_message(text, sizeof text, "docs", ": ");
  EXPECT_STREQ(text, "docs: busy.");
  // The text already begins with "docs: ", so the same prefix is not added twice.
  bop_prefix_message(text, sizeof text, "docs", ": ");
  EXPECT_STREQ(text, "docs: busy.");
  // "volume docs: busy." needs 18 characters; the 16-byte buffer holds 15 and the NUL, so the end
  // is cut.
  bop_prefix_message(text, sizeof text, "volume", " ");
  EXPECT_STREQ(text, "volume docs: bu");
}

TEST(BopMisc, FreeSpaceSkipsMissingDevices) {
  TestDir dir;
  const char* one[] = {dir.path().c_str()};
  const char* two[] = {dir.path().c_str(), "/no/such/device/here"};
  int a = ts_get_device_free_space_mb(one, 1);
  EXPECT_GT(a, 0);
  // A device that cannot be read adds nothing and does not spoil the sum. The 16 MB leave room for
  // other writers on the disk between the two calls.
  EXPECT_NEAR(ts_get_device_free_space_mb(two, 2), a, 16);
  const char* none[] = {"/no/such/device/here"};
  EXPECT_EQ(bop_device_free_space_mb(none, 1), 0);
}

}  // namespace
