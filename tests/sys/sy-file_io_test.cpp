/*
 * Exercises opening, reading, writing, copying, loading and measuring files in a scratch folder
 * that is made anew for a test and removed after it. The calls under test return a code and write
 * the reason for a failure into msg_, and the tests compare that text as well as the code. Helpers
 * write and read whole files with plain stdio, so the expected contents do not depend on the
 * functions being tested. Waits and bit rates run on a sped-up engine clock, and several tests
 * surround a buffer with marker bytes to catch writes past its end.
 */
#include "sys/sy-clock.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/tqv-test-scratch.h"

namespace {

class SyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT_TRUE in SetUp keeps the test body from running when the folder cannot be made, so a
    // test does not go on with an empty dir_.
    ASSERT_TRUE(scratch_.make("sy-file"));
    dir_ = scratch_.path();
  }
  void TearDown() override { scratch_.remove(); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write_whole(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }
  // Gives the marker text for a file that cannot be opened, so a missing file and an empty one
  // stay different in comparisons.
  std::string read_whole(const std::string& name) {
    std::string bytes;
    FILE* f = fopen(path(name).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0) bytes.append(piece, got);
    fclose(f);
    return bytes;
  }
  static std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    // i * 7 alone repeats every 256 bytes, so all 4096-byte blocks would look the same and a
    // swapped block would go unseen. Adding i / 251 shifts neighbouring blocks by 16 or 17. The
    // whole pattern repeats after 251 * 256 = 64256 bytes.
    for (size_t i = 0; i < n; ++i) bytes[i] = (char)(i * 7 + i / 251);
    return bytes;
  }
  TqvScratchDir scratch_;
  std::string dir_;
  char msg_[SY_MSG_SIZE] = "";
};

mode_t mode_of(const std::string& path) {
  struct stat st;
  // A file that cannot be examined gives 0, which differs from the modes expected in the tests.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST_F(SyFileTest, CreateGivesExactModeAndKeepsAnExistingFilesMode) {
  // Under mask 077 a plain open with 0660 would give 0600, so finding 0660 shows that the mode
  // does not depend on the mask.
  mode_t saved = umask(077);
  int fd = -1;
  ASSERT_EQ(sy_open_file(msg_, path("new.vdf").c_str(), O_RDWR | O_CREAT, &fd), 0) << msg_;
  EXPECT_GE(fd, 0);
  sy_close_file(fd);
  EXPECT_EQ(mode_of(path("new.vdf")), (mode_t)0660);

  write_whole("old.vdf", "x");
  chmod(path("old.vdf").c_str(), 0600);
  // O_CREAT on a file that is already there must leave both its mode and its contents alone; 0600
  // differs from 0660, so a stray mode change would show.
  ASSERT_EQ(sy_open_file(msg_, path("old.vdf").c_str(), O_RDWR | O_CREAT, &fd), 0) << msg_;
  sy_close_file(fd);
  EXPECT_EQ(mode_of(path("old.vdf")), (mode_t)0600);
  EXPECT_EQ(read_whole("old.vdf"), "x");
  // umask returns the mask it replaces, so this line restores the old one and proves in the same
  // call that opening files left 077 in place.
  EXPECT_EQ(umask(saved), (mode_t)077);
  // Closing -1 has to be harmless, since that is what a failed open leaves in fd.
  sy_close_file(-1);
}

// The process umask is shared by every thread: creating a file must never
// clear it, not even for a moment, or files that other threads create in
// between come out writable by everyone.
TEST_F(SyFileTest, CreateNeverOpensTheUmaskForOtherThreads) {
  // With mask 022 a file asked for as 0666 comes out as 0644. A write bit for group or others
  // therefore means that the mask was changed at that moment.
  mode_t saved = umask(022);
  std::atomic<bool> stop{false};
  std::atomic<int> loose{0};
  std::thread other([&] {
    std::string name = path("other");
    while (!stop.load()) {
      // O_EXCL makes sure the file is new, because the mask has no effect on the mode of an
      // existing one. For the same reason it is unlinked after the look at its mode.
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && (st.st_mode & 0022) != 0) loose.fetch_add(1);
        close(fd);
        unlink(name.c_str());
      }
    }
  });
  // The overlap of the two threads is a matter of chance, so the creation is repeated 300 times to
  // give the other thread many openings to catch a cleared mask.
  for (int i = 0; i < 300; ++i) {
    std::string name = path("c" + std::to_string(i));
    int fd = -1;
    ASSERT_EQ(sy_open_file(msg_, name.c_str(), O_WRONLY | O_CREAT, &fd), 0) << msg_;
    sy_close_file(fd);
    unlink(name.c_str());
  }
  stop.store(true);
  // The thread is joined before the old mask returns: that mask might allow the write bits itself,
  // and files made under it would be counted as loose.
  other.join();
  umask(saved);
  EXPECT_EQ(loose.load(), 0);
}

TEST_F(SyFileTest, OpenFailuresNameTheShortenedFileAndErrno) {
  // The folder of 80 letters does not exist, so opening and creating both fail with ENOENT, and
  // the path is long enough to make shortening matter.
  std::string deep = path(std::string(80, 'd') + "/missing.vdf");
  char short_name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_name, sizeof short_name, deep.c_str());
  // Starts at a value that looks valid, so the check for -1 proves that a failed open overwrites
  // it.
  int fd = 5;
  EXPECT_EQ(sy_open_file(msg_, deep.c_str(), O_RDONLY, &fd), -1);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(std::string(msg_), "cannot open file '" + std::string(short_name) + "' (" + std::to_string(ENOENT) + ").");
  EXPECT_EQ(sy_open_file(msg_, deep.c_str(), O_RDWR | O_CREAT, &fd), -1);
  EXPECT_EQ(std::string(msg_), "cannot create file '" + std::string(short_name) + "' (" + std::to_string(ENOENT) + ").");
  write_whole("there", "1");
  EXPECT_EQ(sy_open_file(msg_, path("there").c_str(), O_RDWR | O_CREAT | O_EXCL, &fd), -1);
  EXPECT_NE(std::string(msg_).find("(" + std::to_string(EEXIST) + ")."), std::string::npos) << msg_;
}

TEST_F(SyFileTest, ExactReadAssemblesPiecesAndWriteReportsFailure) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The pieces are 3 + 4 + 3 = 10 bytes. With the pause before each piece a single read would tend
  // to return fewer, so the call has to go on reading until it has all ten.
  std::thread writer([&] {
    const char* pieces[] = {"abc", "defg", "hij"};
    for (const char* piece : pieces) {
      sy_sleep_ms(2);
      ASSERT_EQ(write(pipe_fds[1], piece, strlen(piece)), (ssize_t)strlen(piece));
    }
  });
  // The eleventh byte stays zero and ends the text for the string comparison.
  char got[11] = {};
  EXPECT_EQ(sy_read_file(msg_, pipe_fds[0], got, 10), 0) << msg_;
  writer.join();
  EXPECT_STREQ(got, "abcdefghij");
  close(pipe_fds[1]);

  // Writing to the read end fails at once.
  EXPECT_EQ(sy_write_file(msg_, pipe_fds[0], "hello", 5), -1);
  EXPECT_EQ(std::string(msg_), "failed to write 5 byte (-1,0," + std::to_string(pipe_fds[0]) + "," +
                                   std::to_string(EBADF) + ") (C3723).");
  // The descriptor -1 fails with EBADF at the first read, before a byte has arrived, so there is
  // nothing to wait for.
  EXPECT_EQ(sy_read_file(msg_, -1, got, 1), -1);
  EXPECT_EQ(std::string(msg_), "failed to read 1 byte (-1,0,-1," + std::to_string(EBADF) + ") (C3728).");
  close(pipe_fds[0]);

  int fd = -1;
  ASSERT_EQ(sy_open_file(msg_, path("w").c_str(), O_RDWR | O_CREAT, &fd), 0);
  std::string big = pattern(100000);
  EXPECT_EQ(sy_write_file(msg_, fd, big.data(), (int64_t)big.size()), 0) << msg_;
  EXPECT_EQ(sy_file_size_fd(fd), 100000);
  // 99990 + 10 is exactly the file size, so the read ends at the last byte without touching the
  // end of the file.
  EXPECT_EQ(sy_seek_file(msg_, fd, 99990), 0);
  EXPECT_EQ(sy_read_file(msg_, fd, got, 10), 0);
  EXPECT_EQ(std::string(got, 10), big.substr(99990));
  EXPECT_EQ(sy_seek_file(msg_, fd, -4), -1);
  EXPECT_EQ(std::string(msg_), "seek(-4) error at file " + std::to_string(fd) + ".");
  sy_close_file(fd);
}

// A file that nobody extends: 20 empty reads are slept over (100 ms each),
// the 21st fails.
TEST_F(SyFileTest, ExactReadPastTheEndStallsAfterTwentySleeps) {
  SyClockSpeedScope fast(10);
  write_whole("short", "0123456789");
  int fd = -1;
  ASSERT_EQ(sy_open_file(msg_, path("short").c_str(), O_RDONLY, &fd), 0);
  char got[20];
  int64_t start = sy_clock_ms();
  // Asks for 20 bytes of a file that holds 10. The first ten arrive and the rest never do. At
  // speed 10 the 20 * 100 ms of sleep take about 200 ms of real time.
  EXPECT_EQ(sy_read_file(msg_, fd, got, 20), -1);
  int64_t waited = sy_clock_ms() - start;
  std::string prefix = "reading data stalled (20,10," + std::to_string(fd) + ",";
  EXPECT_EQ(std::string(msg_).substr(0, prefix.size()), prefix) << msg_;
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 6000);  // far below what twice the sleeps would take
  sy_close_file(fd);
}

TEST_F(SyFileTest, CopyWholeAndHeadCutsTheTargetToTheCopy) {
  std::string source = pattern(10000);
  write_whole("src", source);
  EXPECT_EQ(sy_copy_file(msg_, path("src").c_str(), path("dst").c_str(), 0), 0) << msg_;
  EXPECT_EQ(read_whole("dst"), source);
  EXPECT_EQ(mode_of(path("dst")), (mode_t)0660);

  // Over a longer existing target nothing of its old tail may remain.
  write_whole("longer", std::string(20000, 'z'));
  EXPECT_EQ(sy_copy_file_head(msg_, path("src").c_str(), 5000, path("longer").c_str(), 0), 0) << msg_;
  EXPECT_EQ(read_whole("longer"), source.substr(0, 5000));

  // One byte more than the source holds. The copy fails, yet the target has been created and is
  // empty: read_whole gives an empty text and not its marker for a missing file.
  EXPECT_EQ(sy_copy_file_head(msg_, path("src").c_str(), 10001, path("fresh").c_str(), 0), -1);
  char short_name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_name, sizeof short_name, path("src").c_str());
  EXPECT_EQ(std::string(msg_), "file '" + std::string(short_name) + "' too small to copy 10001 byte.");
  EXPECT_EQ(read_whole("fresh"), "");

  // With a missing source the existing target keeps its contents, so the target must not be cut
  // before the source is open.
  EXPECT_EQ(sy_copy_file(msg_, path("none").c_str(), path("dst").c_str(), 0), -1);
  EXPECT_EQ(std::string(msg_).substr(0, 18), "cannot open file '") << msg_;
  EXPECT_EQ(read_whole("dst"), source);

  // Copying a file onto itself must not destroy it.
  EXPECT_EQ(sy_copy_file(msg_, path("src").c_str(), path("src").c_str(), 0), -1);
  EXPECT_NE(std::string(msg_).find("onto itself"), std::string::npos) << msg_;
  EXPECT_EQ(read_whole("src"), source);
}

// 8 MiB at 8 000 000 bits per second must take about 8.4 s of clock time.
TEST_F(SyFileTest, CopyRunsUnderTheBitRate) {
  SyClockSpeedScope fast(1000);
  std::string source = pattern(8 * 1048576);
  write_whole("big", source);
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_copy_file(msg_, path("big").c_str(), path("copy").c_str(), 8000000), 0) << msg_;
  // There is no upper bound, because at speed 1000 a real delay of 10 ms already counts as 10 s
  // here.
  EXPECT_GE(sy_clock_ms() - start, 8000);
  EXPECT_EQ(sy_file_size(path("copy").c_str()), (int64_t)source.size());
}

TEST_F(SyFileTest, LoadNeverWritesPastTheCallersCapacity) {
  std::string bytes = pattern(9000);
  write_whole("load", bytes);
  // The 16 bytes beyond the file's 9000 hold a marker that shows a write past the capacity.
  std::vector<char> buffer(9000 + 16, '#');
  int64_t length = -1;
  EXPECT_EQ(sy_load_file(msg_, path("load").c_str(), buffer.data(), 9000, &length, 0), 0) << msg_;
  EXPECT_EQ(length, 9000);
  EXPECT_EQ(std::string(buffer.data(), 9000), bytes);
  EXPECT_EQ(buffer[9000], '#');

  // The file grew after the caller sized the buffer.
  std::fill(buffer.begin(), buffer.end(), '#');
  EXPECT_EQ(sy_load_file(msg_, path("load").c_str(), buffer.data(), 8999, &length, 0), -1);
  // Index 8999 is the first byte outside the capacity. The file's own byte there is (8999 * 7 +
  // 35) mod 256 = 52, not the marker, so an overrun would be noticed.
  EXPECT_EQ(buffer[8999], '#');
  EXPECT_EQ(length, 0);
  EXPECT_NE(std::string(msg_).find("is larger than 8999 byte."), std::string::npos) << msg_;

  write_whole("empty", "");
  // An empty file fits a capacity of 0, so this is a success with length 0 and not a refusal.
  EXPECT_EQ(sy_load_file(msg_, path("empty").c_str(), buffer.data(), 0, &length, 0), 0) << msg_;
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sy_load_file(msg_, path("none").c_str(), buffer.data(), 10, &length, 0), -1);
  EXPECT_EQ(std::string(msg_), "cannot open file '" + path("none") + "'.");
  // A folder can be opened for reading but not read, so this reaches the read error and not the
  // open error.
  EXPECT_EQ(sy_load_file(msg_, dir_.c_str(), buffer.data(), 10, &length, 0), -1);
  EXPECT_EQ(std::string(msg_).substr(0, 18), "cannot read file '") << msg_;
}

TEST_F(SyFileTest, RangeReadEndsWithANulAndRefusesShortRanges) {
  std::string bytes = pattern(10000);
  write_whole("range", bytes);
  std::vector<char> buffer(6000, '#');
  // The buffer must hold one byte more than the range, because a NUL is put behind the 5000 bytes.
  EXPECT_EQ(sy_read_file_range(msg_, path("range").c_str(), 4000, 5000, buffer.data(), 0), 0) << msg_;
  EXPECT_EQ(std::string(buffer.data(), 5000), bytes.substr(4000, 5000));
  EXPECT_EQ(buffer[5000], '\0');

  char short_name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_name, sizeof short_name, path("range").c_str());
  std::fill(buffer.begin(), buffer.end(), '#');
  // From 9996 just 4 of the 10 bytes asked for exist. The call fails, but those four are in the
  // buffer and the NUL follows them at index 4, not at index 10.
  EXPECT_EQ(sy_read_file_range(msg_, path("range").c_str(), 9996, 10, buffer.data(), 0), -1);
  EXPECT_EQ(std::string(msg_), "incorrect offset, length (9996, 10) for file '" + std::string(short_name) + "'.");
  EXPECT_EQ(std::string(buffer.data(), 4), bytes.substr(9996));
  EXPECT_EQ(buffer[4], '\0');

  EXPECT_EQ(sy_read_file_range(msg_, path("range").c_str(), -5, 10, buffer.data(), 0), -1);
  EXPECT_EQ(std::string(msg_), "lseek error (offset=-5) for file '" + std::string(short_name) + "'.");
  EXPECT_EQ(sy_read_file_range(msg_, path("none").c_str(), 0, 1, buffer.data(), 0), -1);
  EXPECT_EQ(std::string(msg_), "cannot open file '" + path("none") + "'.");
}

TEST_F(SyFileTest, SizesTimesAndDiskSpace) {
  write_whole("sized", std::string(1234, 's'));
  // 2026-01-02 03:04:05 in Seoul is 2026-01-01 18:04:05 UTC.
  struct tm utc = {};
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 0;
  utc.tm_mday = 1;
  utc.tm_hour = 18;
  utc.tm_min = 4;
  utc.tm_sec = 5;
  struct timeval times[2] = {{timegm(&utc), 0}, {timegm(&utc), 0}};
  ASSERT_EQ(utimes(path("sized").c_str(), times), 0);

  EXPECT_EQ(sy_file_size(path("sized").c_str()), 1234);
  EXPECT_EQ(sy_file_size(path("none").c_str()), 0);
  // The size functions without a message return 0 on failure, the same as for an empty file; the
  // checked form below tells the two apart.
  EXPECT_EQ(sy_file_size_fd(-1), 0);
  FILE* stream = fopen(path("stream").c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  fputs("buffered", stream);
  // The eight bytes may still sit in the stdio buffer, as the test has not flushed them, and must
  // be counted all the same.
  EXPECT_EQ(sy_stream_size(stream), 8);
  fclose(stream);
  EXPECT_EQ(sy_stream_size(nullptr), 0);

  int64_t size = 0;
  EXPECT_EQ(sy_file_size_checked(msg_, path("sized").c_str(), &size), 0);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(sy_file_size_checked(msg_, path("none").c_str(), &size), -1);
  // The name in the message is shortened as every file name in a message
  // is, so the text does not depend on where the tree is checked out.
  char short_none[SY_SHORT_NAME_SIZE];
  sy_shorten_name(short_none, sizeof short_none, path("none").c_str());
  EXPECT_EQ(std::string(msg_), "cannot access file '" + std::string(short_none) + "'.");

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ASSERT_EQ(sy_file_size_time(msg_, path("sized").c_str(), &size, &year, &month, &day, &hour, &minute, &second), 0);
  EXPECT_EQ(size, 1234);
  // The expected fields are Seoul time, nine hours ahead of UTC: 18:04:05 + 9 h passes midnight
  // and gives 03:04:05 on the next day.
  EXPECT_EQ(std::vector<int>({year, month, day, hour, minute, second}), std::vector<int>({2026, 1, 2, 3, 4, 5}));
  EXPECT_EQ(sy_file_size_time(msg_, path("none").c_str(), &size, &year, &month, &day, &hour, &minute, &second), -1);

  // free_mb starts at -1 and the others at 0, so the checks fail if the call leaves total, free_mb
  // or unit unset.
  int64_t total = 0, free_mb = -1, unit = 0;
  ASSERT_EQ(sy_disk_space_mb(dir_.c_str(), &total, &free_mb, &unit), 0);
  EXPECT_GT(total, 0);
  EXPECT_GE(free_mb, 0);
  EXPECT_LE(free_mb, total);
  EXPECT_EQ(unit, 1048576);
  EXPECT_EQ(sy_disk_space_mb(path("none").c_str(), &total, &free_mb, &unit), -1);
  EXPECT_EQ(sy_disk_has_room(dir_.c_str(), 1024), free_mb > 0 ? 1 : 0);
  // One megabyte more than the whole disk, turned into bytes, cannot fit however much is free.
  EXPECT_EQ(sy_disk_has_room(dir_.c_str(), (total + 1) * 1048576), 0);
  // A folder that does not exist has no room even for 0 bytes.
  EXPECT_EQ(sy_disk_has_room(path("none").c_str(), 0), 0);
  EXPECT_EQ(sy_file_is_executable(path("sized").c_str()), 1);
}
