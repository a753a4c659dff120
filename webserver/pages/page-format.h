// Display forms of sizes, counts, months, dates and running times. Dates
// come as 14-digit local time texts YYYYMMDDhhmmss; Korean words of the
// forms are written in the page code page (page-text.h).
//
// Invariants:
// - Sizes are 64-bit byte counts; a negative size shows as the smallest form.
// - A date text whose length is not 14 comes back unchanged; digits are
//   read only inside the text.
// - Results are new strings: no form has a fixed width limit.
#ifndef WEBSERVER_PAGES_PAGE_FORMAT_H
#define WEBSERVER_PAGES_PAGE_FORMAT_H

#include <stdint.h>

#include <string>
#include <string_view>

// Below 1024 "1KB"; else "%.1fGB", "%.1fMB" or "%.1fKB".
std::string formatSize(int64_t bytes);
// Below 1024 "1KB"; with mb and from 1 MiB "%.1fMB"; else whole "KB".
std::string formatSizeKb(int64_t bytes, bool mb);
// The same from a size in kilobytes.
std::string formatSizeFromKb(double kb, bool mb);

// Digits grouped by "," in threes from the right (1234567 "1,234,567").
std::string formatThousands(int64_t value);
std::string formatCount(int64_t value);
std::string formatThousandsText(std::string_view digits);
// "Jan".."Dec" for 1..12, else "".
std::string monthAbbreviation(int month);
// "%.2f" of the integer text divided by 1000 (1500 "1.50").
std::string formatMilliUnits(std::string_view integer);

// "2007-06-27 오후 2:35"
std::string formatDateTime(std::string_view time14);
// "2007-06-27 오후 02:35"
std::string formatRecTime(std::string_view time14);
// "2007-06-27 14:35"
std::string formatDateTimeDashed(std::string_view time14);
// "2007년06월27일 14:35"
std::string formatDateTimeKorean(std::string_view time14);
// "2007년 6월 27일 오후 2시 35분"
std::string formatDateTimeKoreanLong(std::string_view time14);
// "2007년 06월 27일 14시 35분 00초 " from a text of 14 or more characters;
// "" for a shorter one.
std::string formatTimestampKorean(std::string_view time14);
// "" for 0 or less; "hh:mm:ss" with hours or from an hour on, else "mm:ss".
std::string formatRunningTime(int64_t seconds, bool hours);
// "" for 0 or less; "mm 분 ss 초" below an hour, else "h 시간 mm 분 ss 초".
std::string formatRunningTimeKorean(int64_t seconds);

#endif
