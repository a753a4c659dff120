/*
 * Checks the sd_ helpers for growing buffers, error texts, calendar stamps and files. The buffer
 * and file helpers report failure as -1 and put a text in an error buffer supplied by the caller,
 * so the tests read that buffer after a refused call. Steps within a test build on earlier ones:
 * one sd_buffer is grown, padded and released in turn, and the file test reads back what it wrote.
 * The default zone check needs TZ set to Asia/Seoul, and the file test needs TQV_TEST_TMP to name
 * a writable directory.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "websupport/sd-buffer.h"
#include "websupport/sd-file.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-time.h"

TEST(SdBuffer, GrowsWithHeadroomAndAlwaysEndsInNul) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_buffer b;
  sd_buffer_init(&b, errbuf);
  ASSERT_EQ(sd_buffer_set_text(&b, nullptr), 0);
  EXPECT_EQ(b.data, nullptr) << "no text is a no-op";
  ASSERT_EQ(sd_buffer_set(&b, "abc", 3), 0);
  // Three bytes plus the NUL make n = 4, and the headroom comes on top. A later reserve of 4 is
  // then just satisfied, while a reserve of 5 is one byte short and forces new storage.
  EXPECT_EQ(b.capacity, 4 + SD_BUFFER_HEADROOM);
  EXPECT_STREQ(b.data, "abc");
  char* before = b.data;
  ASSERT_EQ(sd_buffer_reserve(&b, 4), 0);
  EXPECT_EQ(b.data, before) << "capacity >= n + headroom keeps the storage";
  ASSERT_EQ(sd_buffer_reserve(&b, 5), 0);
  EXPECT_EQ(b.capacity, 5 + SD_BUFFER_HEADROOM) << "otherwise exactly n + headroom";
  EXPECT_STREQ(b.data, "abc") << "and the bytes in use are carried over";
  ASSERT_EQ(sd_buffer_append(&b, "de", 2), 0);
  ASSERT_EQ(sd_buffer_pad8(&b), 0);
  EXPECT_EQ(b.length, 8);
  // The length was 5 after the append, so three zero bytes bring it to 8. Nine bytes are compared
  // because the literal's own NUL matches the terminator behind the padding, which the length does
  // not count.
  EXPECT_EQ(memcmp(b.data, "abcde\0\0\0", 9), 0);
  ASSERT_EQ(sd_buffer_pad8(&b), 0);
  EXPECT_EQ(b.length, 8) << "nothing when already a multiple of 8";
  std::string big(SD_BUFFER_HEADROOM * 2, 'q');
  ASSERT_EQ(sd_buffer_append_text(&b, big.c_str()), 0);
  EXPECT_EQ(b.length, 8 + SD_BUFFER_HEADROOM * 2);
  EXPECT_EQ(b.data[b.length], '\0');
  EXPECT_EQ(memcmp(b.data, "abcde", 5), 0) << "growth keeps what was there";
  // n is 2147483637 here, yet the text names 2147483647: the size with headroom is held at INT_MAX
  // and does not wrap to a negative int.
  EXPECT_EQ(sd_buffer_reserve(&b, INT_MAX - 10), -1);
  EXPECT_STREQ(errbuf, "cannot allocate 2147483647 bytes (C86831)");
  sd_buffer_release(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.errbuf, errbuf);
}

// Tags pile up behind the message in call order. The directory, the prefix up to the dash and the
// extension are dropped, so "/some/where/sd-sck.cpp" at 12 becomes "(sck:12)".
TEST(SdMessages, LocationTagNamesTheUnit) {
  char errbuf[WS_ERRBUF_SIZE];
  sd_msg(errbuf, "cannot do it (C1)");
  sd_tag(errbuf, "/some/where/sd-sck.cpp", 12);
  sd_tag(errbuf, "qc-log.cpp", 7);
  EXPECT_STREQ(errbuf, "cannot do it (C1)(sck:12)(log:7)");
}

TEST(SdTime, CalendarConversion) {
  struct Case {
    long zone;
    long long when;
    const char* stamp;
  } cases[] = {
      {32400, 0, "19700101:090000"},
      {0, 951782400, "20000229:000000"},          // 2000 is a leap year
      {0, 4107542400LL, "21000301:000000"},       // 2100 is not: 28 Feb is followed by 1 Mar
      {0, 1009843199, "20011231:235959"},         // the last second of a common year
      {0, 978307199, "20001231:235959"},          // the last second of a leap year (day 366)
      {32400, 1797345005, "20261215:233005"},
  };
  for (const Case& c : cases) {
    sd_time t;
    sd_time_init(&t);
    // The zone is in seconds east of UTC: 32400 is nine hours, so time 0 reads 09:00:00. Setting
    // it after the init keeps the table independent of the TZ the init picks up.
    t.zone = c.zone;
    char stamp[16];
    sd_time_format_stamp(&t, stamp, c.when);
    EXPECT_STREQ(stamp, c.stamp) << c.when;
  }
  sd_time t;
  sd_time_init(&t);
  EXPECT_EQ(t.zone, 32400) << "the tests run with TZ=Asia/Seoul";
  char date[9], time_text[7];
  int hour = -1;
  sd_time_format_parts_hour(&t, date, time_text, &hour, 1797345005);
  EXPECT_STREQ(date, "20261215");
  EXPECT_STREQ(time_text, "233005");
  EXPECT_EQ(hour, 23);
}

TEST(SdFile, WrappersAndTheirTexts) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  std::string dir = std::string(TQV_TEST_TMP) + "/sdfile-" + std::to_string(getpid());
  ASSERT_EQ(sd_make_directory(errbuf, dir.c_str()), 0);
  std::string path = dir + "/f.bin";
  int fd = -1;
  EXPECT_EQ(sd_open_file(errbuf, &fd, path.c_str()), -1);
  EXPECT_EQ(std::string(errbuf), "cannot open a file '" + path + "' (C1684)");
  ASSERT_EQ(sd_create_file(errbuf, &fd, path.c_str()), 0);
  ASSERT_EQ(sd_write_at(errbuf, fd, 4, "data", 4), 0);
  char back[8] = "";
  ASSERT_EQ(sd_read_at(errbuf, fd, 4, back, 4), 0);
  EXPECT_EQ(std::string(back, 4), "data");
  // Writing 4 bytes at offset 4 made the file 8 bytes long, so only 2 remain from offset 6. A
  // short read counts as a failure, not as a partial success.
  EXPECT_EQ(sd_read_at(errbuf, fd, 6, back, 4), -1);
  EXPECT_NE(strstr(errbuf, "(C4781)"), nullptr) << errbuf;
  long long size = 0;
  ASSERT_EQ(sd_file_size(errbuf, &size, fd), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(sd_is_directory(errbuf, path.c_str()), 0);
  EXPECT_EQ(sd_is_directory(errbuf, dir.c_str()), 1);
  EXPECT_EQ(sd_is_directory(errbuf, (dir + "/none").c_str()), -1);
  EXPECT_NE(strstr(errbuf, "(C1029)"), nullptr);
  EXPECT_NE(sd_is_regular_file(errbuf, path.c_str()), 0);
  sd_close_file(errbuf, fd);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The directory still holds f.bin, so the removal has to take the contents along. The working
  // directory is compared before and after because the removal must not leave the process
  // somewhere else.
  EXPECT_EQ(sd_remove_directory(errbuf, dir.c_str()), 0) << errbuf;
  EXPECT_EQ(access(dir.c_str(), F_OK), -1);
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(cwd, after);
}
