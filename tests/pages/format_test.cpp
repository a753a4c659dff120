// Display forms of sizes, counts and dates, at the edges of each form.
#include <gtest/gtest.h>

#include <stdint.h>

#include "webserver/pages/page-format.h"
#include "webserver/pages/page-text.h"

namespace {

// Feeds the page formatters tables of inputs and compares the exact strings they return. The
// formatters are called directly, with no page or index behind them. Expected texts with Korean
// words pass through P(), so that both sides of a comparison are in the encoding toPageText()
// produces.
std::string P(const char* utf8) { return toPageText(utf8); }

TEST(Format, Sizes) {
  // Anything under 1024 bytes, zero and negatives included, shows as 1KB. Above that the size form
  // rounds to one decimal while the KB form cuts: 2047 bytes is 1.999 KB, shown as 2.0KB and 1KB.
  // With the flag set, the KB form changes to MB from 1048576 bytes on and stays there, so 1 GiB
  // reads 1024.0MB.
  struct Case {
    int64_t bytes;
    std::string size, kb, kbMb;
  } cases[] = {
      {0, "1KB", "1KB", "1KB"},
      {-5, "1KB", "1KB", "1KB"},
      {1023, "1KB", "1KB", "1KB"},
      {1024, "1.0KB", "1KB", "1KB"},
      {2047, "2.0KB", "1KB", "1KB"},
      {1048576, "1.0MB", "1024KB", "1.0MB"},
      {3 * 1048576, "3.0MB", "3072KB", "3.0MB"},
      {1073741824, "1.0GB", "1048576KB", "1024.0MB"},
      // 2 GiB and more: the sizes that a 32-bit count showed as "1KB".
      {2147483648LL, "2.0GB", "2097152KB", "2048.0MB"},
      {3221225472LL, "3.0GB", "3145728KB", "3072.0MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatSize(c.bytes), c.size) << c.bytes;
    EXPECT_EQ(formatSizeKb(c.bytes, false), c.kb) << c.bytes;
    EXPECT_EQ(formatSizeKb(c.bytes, true), c.kbMb) << c.bytes;
  }
  // The input is already in KB and may be fractional: 0.5 is raised to 1KB, and 4194304.7 loses
  // its fraction.
  EXPECT_EQ(formatSizeFromKb(0.5, false), "1KB");
  EXPECT_EQ(formatSizeFromKb(2048.0, true), "2.0MB");
  EXPECT_EQ(formatSizeFromKb(4194304.7, false), "4194304KB");
}

TEST(Format, Numbers) {
  struct Case {
    int64_t value;
    std::string want;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"},
               {1234567, "1,234,567"}, {3221225472LL, "3,221,225,472"}};
  for (const Case& c : cases) {
    EXPECT_EQ(formatThousands(c.value), c.want);
    EXPECT_EQ(formatCount(c.value), c.want);
    EXPECT_EQ(formatThousandsText(std::to_string(c.value)), c.want);
  }
  // Empty text stays empty and does not turn into 0.
  EXPECT_EQ(formatThousandsText(""), "");
  EXPECT_EQ(monthAbbreviation(1), "Jan");
  EXPECT_EQ(monthAbbreviation(12), "Dec");
  // Months outside 1 to 12 give an empty name, so callers need no range check of their own.
  EXPECT_EQ(monthAbbreviation(0), "");
  EXPECT_EQ(monthAbbreviation(13), "");
  EXPECT_EQ(formatMilliUnits("1500"), "1.50");
}

// The twelve-hour forms take the hour modulo 12, so noon is 0:00 in the afternoon half and 14:35
// becomes 2:35. Input of the wrong length differs by function: formatDateTime returns it
// unchanged, formatTimestampKorean returns nothing.
TEST(Format, Dates) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in, want;
  } cases[] = {
      {formatDateTime, "20070627143500", "2007-06-27 " + P("오후 ") + "2:35"},
      {formatDateTime, "20070627000500", "2007-06-27 " + P("오전 ") + "0:05"},
      {formatDateTime, "20070627120000", "2007-06-27 " + P("오후 ") + "0:00"},
      {formatDateTime, "20070627235900", "2007-06-27 " + P("오후 ") + "11:59"},
      {formatDateTime, "200706271435", "200706271435"},
      {formatDateTime, "", ""},
      {formatRecTime, "20070627143500", "2007-06-27 " + P("오후 ") + "02:35"},
      {formatRecTime, "20070627003000", "2007-06-27 " + P("오전 ") + "00:30"},
      {formatDateTimeDashed, "20070627143500", "2007-06-27 14:35"},
      {formatDateTimeKorean, "20070627143500", P("2007년06월27일 14:35")},
      {formatDateTimeKoreanLong, "20070627143500", P("2007년 6월 27일 오후 2시 35분")},
      {formatDateTimeKoreanLong, "20070627123000", P("2007년 6월 27일 오전 12시 30분")},
      {formatTimestampKorean, "20070627143500", P("2007년 06월 27일 14시 35분 00초 ")},
      {formatTimestampKorean, "2007", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

// The flag forces the hours field for short times; without it hours appear only when there are
// some, as in 3661 = 3600 + 60 + 1. Zero gives an empty text in the plain form, and a negative
// time does so in the Korean one.
TEST(Format, RunningTimes) {
  EXPECT_EQ(formatRunningTime(59, false), "00:59");
  EXPECT_EQ(formatRunningTime(59, true), "00:00:59");
  EXPECT_EQ(formatRunningTime(3661, false), "01:01:01");
  EXPECT_EQ(formatRunningTime(0, false), "");
  EXPECT_EQ(formatRunningTimeKorean(61), P("01 분 01 초"));
  EXPECT_EQ(formatRunningTimeKorean(3661), P("1 시간 01 분 01 초"));
  EXPECT_EQ(formatRunningTimeKorean(-1), "");
}

}  // namespace
