/*
 * Checks that dates and times compare in calendar order and that calendar times and file times
 * turn into the right local fields. Calendar times are built in UTC while the expected fields are
 * local, so the zone conversion is really exercised. The fixture sets Seoul time before a test
 * body runs, and the local results rest on it. Readings of the running clock are compared where
 * two of them fell into the same day or second.
 */
#include "sys/sy-date.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

class SyDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset has to follow setenv, since localtime_r need not look at TZ again by itself. The zone
    // then stays set for the rest of the process.
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
  }
};

T_DATE date(int y, int m, int d) { return T_DATE{(int16_t)y, (uint8_t)m, (uint8_t)d}; }

T_DATE_TIME date_time(int y, int mo, int d, int h, int mi, int s) {
  return T_DATE_TIME{(int16_t)y, (uint8_t)mo, (uint8_t)d, (int16_t)h, (uint8_t)mi, (uint8_t)s};
}

// timegm takes the fields as UTC, where mktime would take them as Seoul time and shift the result
// by nine hours. Years count from 1900 and months from 0, so 2024-12-31 goes in as 124, 11, 31.
time_t utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// The six comparisons must agree with the order of the two values.
template <typename T>
void expect_order(const T& a, const T& b, int order, int (*eq)(const T*, const T*), int (*ne)(const T*, const T*),
                  int (*gt)(const T*, const T*), int (*ge)(const T*, const T*), int (*lt)(const T*, const T*),
                  int (*le)(const T*, const T*), int line) {
  SCOPED_TRACE(line);
  // The bool on the right becomes 0 or 1, so a comparison that returns some other non-zero value
  // fails here.
  EXPECT_EQ(eq(&a, &b), order == 0);
  EXPECT_EQ(ne(&a, &b), order != 0);
  EXPECT_EQ(gt(&a, &b), order > 0);
  EXPECT_EQ(ge(&a, &b), order >= 0);
  EXPECT_EQ(lt(&a, &b), order < 0);
  EXPECT_EQ(le(&a, &b), order <= 0);
}

}  // namespace

TEST_F(SyDateTest, DatesCompareByYearThenMonthThenDay) {
  struct Case {
    T_DATE a, b;
    int order;
    int line;
  };
  // Several pairs have a lower field that points the other way: 2023-12-31 is the earlier date
  // although its month and day are the larger ones.
  const Case cases[] = {
      {date(2024, 3, 1), date(2024, 2, 29), 1, __LINE__},
      {date(2024, 2, 29), date(2024, 2, 29), 0, __LINE__},
      {date(2023, 12, 31), date(2024, 1, 1), -1, __LINE__},
      {date(2024, 1, 31), date(2024, 2, 1), -1, __LINE__},
      {date(2025, 1, 1), date(2024, 12, 31), 1, __LINE__},
  };
  for (const Case& c : cases)
    expect_order(c.a, c.b, c.order, sy_date_equal, sy_date_differs, sy_date_later, sy_date_later_or_equal,
                 sy_date_earlier, sy_date_not_later, c.line);
}

TEST_F(SyDateTest, DateTimesCompareDownToTheSecond) {
  struct Case {
    T_DATE_TIME a, b;
    int order;
    int line;
  };
  // Here too lower fields disagree with the order: 9:59:59 comes before 10:00:00 despite its
  // larger minute and second.
  const Case cases[] = {
      {date_time(2024, 5, 5, 10, 0, 0), date_time(2024, 5, 5, 10, 0, 0), 0, __LINE__},
      {date_time(2024, 5, 5, 10, 0, 1), date_time(2024, 5, 5, 10, 0, 0), 1, __LINE__},
      {date_time(2024, 5, 5, 9, 59, 59), date_time(2024, 5, 5, 10, 0, 0), -1, __LINE__},
      {date_time(2024, 5, 6, 0, 0, 0), date_time(2024, 5, 5, 23, 59, 59), 1, __LINE__},
      {date_time(2023, 12, 31, 23, 59, 59), date_time(2024, 1, 1, 0, 0, 0), -1, __LINE__},
  };
  for (const Case& c : cases)
    expect_order(c.a, c.b, c.order, sy_date_time_equal, sy_date_time_differs, sy_date_time_later,
                 sy_date_time_later_or_equal, sy_date_time_earlier, sy_date_time_not_later, c.line);
}

TEST_F(SyDateTest, LocalDatesOfACalendarTime) {
  // 15:30:07 UTC on New Year's Eve is already the next year in Seoul.
  time_t t = utc(2024, 12, 31, 15, 30, 7);
  T_DATE d;
  sy_date_of(&d, t);
  EXPECT_EQ(std::vector<int>({d.year, d.month, d.day}), std::vector<int>({2025, 1, 1}));
  T_DATE_TIME dt;
  sy_date_time_of(&dt, t);
  EXPECT_EQ(std::vector<int>({dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second}),
            std::vector<int>({2025, 1, 1, 0, 30, 7}));

  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  sy_date_time_print(&dt, stream);
  // The stream must be closed before text is read, because open_memstream brings text and size up
  // to date on a flush or close.
  fclose(stream);
  EXPECT_STREQ(text, "2025-01-01 00:30:07");
  free(text);
}

TEST_F(SyDateTest, TodayAndTheLocalClock) {
  time_t now = sy_time_now();
  EXPECT_LE(std::abs((long)(now - time(nullptr))), 1L);
  struct tm local;
  localtime_r(&now, &local);
  int y, m, d;
  sy_today(&y, &m, &d);
  // Around midnight the day may turn between the two readings.
  if (d == local.tm_mday) {
    EXPECT_EQ(y, local.tm_year + 1900);
    EXPECT_EQ(m, local.tm_mon + 1);
  }
  EXPECT_EQ(sy_today_after(y, m, d), 0);
  EXPECT_EQ(sy_today_after(y + 1, 1, 1), 0);
  EXPECT_EQ(sy_today_after(y - 1, 12, 31), 1);
  // On the first of a month d - 1 is 0, and in December m + 1 below is 13. Both must still order
  // correctly, although they are no calendar dates.
  EXPECT_EQ(sy_today_after(y, m, d - 1), 1);
  EXPECT_EQ(sy_today_after(y, m + 1, 1), 0);

  int weekday, year, month, day, hour, minute, second;
  sy_local_time_parts(&weekday, &year, &month, &day, &hour, &minute, &second);
  T_DATE_TIME dt;
  sy_date_time_of(&dt, sy_time_now());
  // The clock is read twice, so the fields are compared just when both readings show the same
  // second.
  if (dt.second == second) {
    EXPECT_EQ(std::vector<int>({year, month, day, hour, minute}),
              std::vector<int>({dt.year, dt.month, dt.day, dt.hour, dt.minute}));
    EXPECT_EQ(weekday, local.tm_wday);
  }
  EXPECT_GE(weekday, 0);
  EXPECT_LE(weekday, 6);
}

TEST_F(SyDateTest, FileModificationTime) {
  std::string pattern = std::string(TQV_TEST_TMP) + "/sy-date-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  close(fd);
  time_t t = utc(2020, 6, 1, 12, 0, 0);
  struct timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(name.data(), times), 0);
  EXPECT_EQ(sy_file_mtime(name.data()), t);
  unlink(name.data());
  // A missing file gives 0, not an error code.
  EXPECT_EQ(sy_file_mtime(name.data()), 0);
}
