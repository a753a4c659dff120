/*
 * Times sections with four kinds of watch (millisecond, array, wall and processor) and checks the
 * text reports they print. The watches keep their state outside the tests, so a test begins its
 * measurement by starting or stamping section 0, then runs other sections, stops section 0 and
 * prints. Reports are caught in memory and split into lines; line counts show which sections were
 * printed. Long measurements are made by shifting stamps back or speeding up the engine clock,
 * while processor time has to be really spent.
 */
#include "sys/sy-clock.h"
#include "sys/sy-date.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

// The reports are code page 949; the expected texts are spelled the same way.
#define K_PROCESSING_TIME "\xC3\xB3\xB8\xAE\x20\xBD\xC3\xB0\xA3"  // 처리 시간
#define K_ELAPSED_TIME "\xB0\xE6\xB0\xFA\x20\xBD\xC3\xB0\xA3"     // 경과 시간
#define K_CURRENT_TIME "\xC7\xF6\xC0\xE7\x20\xBD\xC3\xB0\xA3"     // 현재 시간
#define K_WHOLE "\xC0\xFC\xC3\xBC"                                // 전체
#define K_SECTION "\xB1\xB8\xB0\xA3"                              // 구간
#define K_SECONDS "\xC3\xCA"                                      // 초
#define K_HOURS "\xBD\xC3\xB0\xA3"                                // 시간
#define K_MINUTES "\xBA\xD0"                                      // 분
#define K_TIMES "\xC8\xB8"                                        // 회

namespace {

// The closing line has no space in it, unlike the header line, and that lets the header count
// further down tell the two apart.
const std::string kRule = "=======================================================";

// Catches what print writes to a memory stream and returns it as lines without their line ends.
// The watch to report is chosen inside the callable.
template <typename Print>
std::vector<std::string> report_lines(Print print) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  print(stream);
  // Closing flushes the stream and settles text and size; reading them earlier could miss buffered
  // output. The buffer belongs to the caller and is freed once it has been copied.
  fclose(stream);
  std::vector<std::string> lines;
  std::string all(text, size);
  free(text);
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(all.substr(start, end - start));
  // After the loop start stands just behind the last line end, so it equals the size unless an
  // unfinished line is left over. That leftover would not be in the returned lines.
  EXPECT_EQ(start, all.size()) << "report must end with a line end";
  return lines;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal, so short lines give false without a length
  // check.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// clock() counts processor time, which hardly moves while a thread sleeps, so the time has to be
// spent in a busy loop. The volatile sink keeps the loop body from being optimised away.
void burn_processor_ms(int ms) {
  clock_t until = clock() + (clock_t)ms * CLOCKS_PER_SEC / 1000;
  volatile unsigned sink = 0;
  while (clock() < until) sink = sink + 1;
}

}  // namespace

// The number that follows the first occurrence of marker in text.
double number_after(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  // -1 lies outside the ranges the callers accept, so a missing marker shows up as a failed
  // comparison.
  if (at == std::string::npos) return -1;
  return strtod(text.c_str() + at + marker.size(), nullptr);
}

// A stamp is a clock reading in microseconds, so a stamp from 3725.5 s ago
// stands for a measurement of that length (plus the moment the test takes).
TEST(SyMsWatch, ReportSplitsTheTotalIntoHoursMinutesSeconds) {
  int64_t stamp = 0;
  sy_ms_watch_stamp(0, &stamp);
  sy_ms_watch_name(1, "fetch");
  // One second for section 1 within 3725.5 s in all: the share is 1 / 3725.5 = 0.027 %, printed as
  // 0.03, and 3725.5 s split into 3600 + 120 + 5.5, that is 1 hour, 2 minutes and 5.5 seconds.
  sy_ms_watch_stop_stamp(1, stamp - 1000000);
  sy_ms_watch_stop_stamp(0, stamp - 3725500000LL);
  std::vector<std::string> lines = report_lines([](FILE* f) { sy_ms_watch_report(f); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "====================== " K_ELAPSED_TIME " ======================");
  const std::string head = K_SECTION "  1 (fetch           ) : ";
  // The text is matched to one decimal because the clock runs on between the stamp and the stops;
  // the numeric check then allows 0.05 s.
  EXPECT_TRUE(starts_with(lines[1], head + "    1.0")) << lines[1];
  EXPECT_NEAR(number_after(lines[1], head), 1.0, 0.05);
  // One stop was counted, so the average per call equals the section's seconds.
  EXPECT_NE(lines[1].find(" ( 0.03%) " K_SECONDS " /            1 " K_TIMES " = 1.0"), std::string::npos) << lines[1];
  EXPECT_TRUE(starts_with(lines[2], K_ELAPSED_TIME " = 3725.5")) << lines[2];
  EXPECT_NEAR(number_after(lines[2], K_ELAPSED_TIME " = "), 3725.5, 0.05);
  EXPECT_NE(lines[2].find(" " K_SECONDS " = 1" K_HOURS " 2" K_MINUTES " 5.5"), std::string::npos) << lines[2];
  EXPECT_TRUE(starts_with(lines[3], K_CURRENT_TIME " : ")) << lines[3];
  // The current time differs from run to run, so its length is checked and not its value.
  EXPECT_EQ(lines[3].size(), std::string(K_CURRENT_TIME " : ").size() + 24);
  EXPECT_EQ(lines[4], kRule);

  // The divisor divides the seconds and the share, not the total.
  lines = report_lines([](FILE* f) { sy_ms_watch_report_div(f, 4); });
  ASSERT_EQ(lines.size(), 5u);
  // 1.0 s / 4 gives 0.25 s, and the share 0.027 % / 4 = 0.0067 % rounds to 0.01.
  EXPECT_NEAR(number_after(lines[1], head), 0.25, 0.0125);
  EXPECT_NE(lines[1].find(" ( 0.01%) "), std::string::npos) << lines[1];
  EXPECT_NEAR(number_after(lines[2], K_ELAPSED_TIME " = "), 3725.5, 0.05);
}

TEST(SyMsWatch, OnlySectionZeroGivesNoSectionLines) {
  int64_t stamp = 0;
  sy_ms_watch_stamp(0, &stamp);
  sy_ms_watch_stop_stamp(0, stamp - 500000);
  std::vector<std::string> lines = report_lines([](FILE* f) { sy_ms_watch_report(f); });
  // Four lines are the header, the total, the current time and the closing rule. Section 1 of the
  // test before must not show up, so stamping section 0 has to begin afresh.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(starts_with(lines[1], K_ELAPSED_TIME " = 0.5")) << lines[1];
  EXPECT_EQ(lines[3], kRule);

  sy_wall_watch_start(0);
  sy_wall_watch_stop(0);
  lines = report_lines([](FILE* f) { sy_wall_watch_report(f); });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "====================== " K_ELAPSED_TIME " ======================");
  EXPECT_EQ(lines[3], kRule);
}

// Stamps exist so that many threads can time one section: none of their
// additions may be lost.
TEST(SyMsWatch, StampsFromManyThreadsAllCount) {
  int64_t first = 0;
  // Section 0 is stamped before the threads start, because beginning a measurement later would
  // wipe what they had added.
  sy_ms_watch_stamp(0, &first);
  const int kThreads = 8, kStops = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kStops; ++i) {
        // The stamp is a local of the thread, so the threads share no start value, just the totals
        // they add to.
        int64_t stamp = 0;
        sy_ms_watch_stamp(1, &stamp);
        // Moving the stamp back by 1000 us makes a stop add at least 1 ms. The stop names section
        // 3 although the stamp was taken for section 1, and the single section line expected below
        // shows that a stamp alone counts no call.
        sy_ms_watch_stop_stamp(3, stamp - 1000);
      }
    });
  // The threads are joined before section 0 is stopped, so the report cannot run while additions
  // are still under way.
  for (auto& thread : threads) thread.join();
  sy_ms_watch_stop(0);
  std::vector<std::string> lines = report_lines([](FILE* f) { sy_ms_watch_report(f); });
  ASSERT_EQ(lines.size(), 5u);
  std::string count = " / " + std::to_string(kThreads * kStops);
  // The count is right-aligned in 12 places: 8 * 2000 = 16000 has five digits and gets seven
  // blanks in front. A single lost addition would change the number.
  count = " / " + std::string(12 - std::to_string(kThreads * kStops).size(), ' ') +
          std::to_string(kThreads * kStops) + " " K_TIMES;
  EXPECT_NE(lines[1].find(count), std::string::npos) << lines[1];
}

TEST(SyMsWatch, ReportFileAppendsAndArrayWatchesStandApart) {
  SyClockSpeedScope fast(100);
  sy_msx_watch_start(2, 0);
  sy_msx_watch_start(2, 4);
  // 300 ms of engine time at speed 100 take about 3 ms of real time.
  sy_sleep_ms(300);
  sy_msx_watch_stop(2, 4);
  sy_msx_watch_stop(2, 0);
  sy_msx_watch_start(10, 0);  // no such watch: ignored
  sy_msx_watch_stop(-1, 0);
  std::vector<std::string> lines = report_lines([](FILE* f) { sy_msx_watch_report(2, f); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(starts_with(lines[1], K_SECTION "  4 : ")) << lines[1];
  // Watch 3 was not started here, so it has no section line, which shows that section 4 was booked
  // on watch 2 alone.
  lines = report_lines([](FILE* f) { sy_msx_watch_report(3, f); });
  EXPECT_EQ(lines.size(), 4u);

  // The process id keeps test runs side by side out of each other's file. A leftover is removed
  // first, since reports are appended and old headers would be counted too.
  std::string path = std::string(TQV_TEST_TMP) + "/sy-date-watch-" + std::to_string(getpid()) + ".txt";
  unlink(path.c_str());
  int64_t stamp;
  sy_ms_watch_stamp(0, &stamp);
  sy_ms_watch_stop(0);
  EXPECT_EQ(sy_ms_watch_report_file(path.c_str()), 1);
  EXPECT_EQ(sy_ms_watch_report_file(path.c_str()), 1);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int headers = 0;
  char line[512];
  // The blank at the end of the prefix matters: the closing rule starts with the same signs but
  // has no blank there, so a report counts once.
  while (fgets(line, sizeof line, f) != nullptr)
    if (starts_with(line, "====================== ")) ++headers;
  fclose(f);
  unlink(path.c_str());
  EXPECT_EQ(headers, 2);
  // A report file that cannot be opened gives 0, where success gives 1.
  EXPECT_EQ(sy_ms_watch_report_file((std::string(TQV_TEST_TMP) + "/no/such/dir/r.txt").c_str()), 0);
}

TEST(SyWallWatch, WholeSecondsOnTheEngineClock) {
  SyClockSpeedScope fast(20);
  sy_wall_watch_name(1, "lost");  // cleared by the start of section 0
  sy_wall_watch_start(0);
  sy_wall_watch_name(2, "index");
  sy_wall_watch_start(2);
  // 3000 ms at speed 20 take 150 ms of real time. A delay of 50 ms already adds a whole second on
  // this clock, hence the room up to 5 in the bounds.
  sy_sleep_ms(3000);
  // Read while section 0 is still running, so the total must include the time that has passed so
  // far.
  double running = sy_wall_watch_total();
  sy_wall_watch_stop(2);
  sy_wall_watch_stop(0);
  EXPECT_GE(running, 2);
  EXPECT_LE(running, 5);
  double total = sy_wall_watch_total();
  EXPECT_GE(total, 3);
  EXPECT_LE(total, 5);
  std::vector<std::string> lines = report_lines([](FILE* f) { sy_wall_watch_report(f); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(starts_with(lines[1], K_SECTION "  2 (index           ) :        ")) << lines[1];
  EXPECT_NE(lines[1].find(" " K_SECONDS " /   1 " K_TIMES " = "), std::string::npos) << lines[1];
  EXPECT_TRUE(starts_with(lines[2], K_ELAPSED_TIME " = ")) << lines[2];
  EXPECT_NE(lines[2].find("= 0" K_HOURS " 0" K_MINUTES " "), std::string::npos) << lines[2];

  sy_wall_watch_reset();
  EXPECT_EQ(sy_wall_watch_total(), 0);
}

TEST(SyCpuWatch, ProcessingTimeWithWholeLineAndAmount) {
  sy_cpu_watch_add(5);
  // The 5 added before this start must be gone afterwards. The 5 added next and the 3 added after
  // the stop make up the 8 checked below, so an amount counts even when section 0 has stopped.
  sy_cpu_watch_start(0);  // a new measurement clears the amount too
  EXPECT_EQ(sy_cpu_watch_amount(), 0);
  sy_cpu_watch_add(5);
  sy_cpu_watch_name(1, "parse");
  sy_cpu_watch_start(1);
  // Spends 30 ms of processor time, so that the total is above zero even where clock() moves in
  // coarse steps.
  burn_processor_ms(30);
  sy_cpu_watch_stop(1);
  sy_cpu_watch_start(50);  // out of range: ignored
  sy_cpu_watch_stop(-1);
  sy_cpu_watch_stop(0);
  sy_cpu_watch_add(3);
  EXPECT_EQ(sy_cpu_watch_amount(), 8);
  EXPECT_GT(sy_cpu_watch_total(), 0.0);

  std::vector<std::string> lines = report_lines([](FILE* f) { sy_cpu_watch_report(f); });
  // One line more than the other watches print for a single section: this report also has a line
  // for the whole.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "====================== " K_PROCESSING_TIME " ======================");
  EXPECT_TRUE(starts_with(lines[1], K_WHOLE "    : ")) << lines[1];
  EXPECT_NE(lines[1].find("(100.00%) /        1 = "), std::string::npos) << lines[1];
  EXPECT_TRUE(starts_with(lines[2], K_SECTION "  1 (parse           ) : ")) << lines[2];
  EXPECT_NE(lines[2].find(" sec/call. "), std::string::npos) << lines[2];
  EXPECT_TRUE(starts_with(lines[3], K_PROCESSING_TIME " = 0.")) << lines[3];
  EXPECT_NE(lines[3].find(K_SECONDS " = 0" K_HOURS " 0" K_MINUTES " 0."), std::string::npos) << lines[3];
  EXPECT_EQ(lines[5], kRule);

  sy_cpu_watch_reset();
  EXPECT_EQ(sy_cpu_watch_amount(), 0);
  EXPECT_EQ(sy_cpu_watch_total(), 0.0);
  lines = report_lines([](FILE* f) { sy_cpu_watch_report(f); });
  EXPECT_EQ(lines.size(), 4u);
}
