/*
 * Turns sizes, counts, durations and date texts into display strings. Numbers are formatted
 * through printed, and Korean words are converted to the page code page once and kept in function
 * statics. The date forms check the length first and then cut at fixed offsets: year 0, month 4,
 * day 6, hour 8, minute 10, second 12. Some copy those characters as they stand, while others read
 * them through field as numbers.
 */
#include "webserver/pages/page-format.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "webserver/pages/page-text.h"

namespace {

constexpr int64_t K = 1024, M = 1048576, G = 1073741824;

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char small[64];
  // The result is the full length needed, even when small was too short, so it sizes the second
  // try.
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if ((size_t)n < sizeof small) return std::string(small, n);
  std::string out(n, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(ap, format);
  // n + 1 leaves room for the terminator, which lands on the string's own closing null.
  vsnprintf(out.data(), n + 1, format, ap);
  va_end(ap);
  return out;
}

// Two characters of the date text at `at` read as a decimal number, as
// far as they are digits.
int field(std::string_view t, size_t at) {
  // Reading stops at the first character that is not a digit: "1x" gives 1 and "x1" gives 0.
  int v = 0;
  for (size_t i = at; i < at + 2 && i < t.size() && t[i] >= '0' && t[i] <= '9'; i++)
    v = v * 10 + (t[i] - '0');
  return v;
}

std::string korean(const char* utf8) { return toPageText(utf8); }

// Built on first use; initialization of a function static is thread-safe.
const std::string& am() {
  static const std::string s = korean("오전 ");
  return s;
}
const std::string& pm() {
  static const std::string s = korean("오후 ");
  return s;
}

}  // namespace

std::string formatSize(int64_t bytes) {
  if (bytes < K) return "1KB";
  // The unit is chosen before rounding: 1536 shows "1.5KB", and 1048575, still below M, shows
  // "1024.0KB".
  if (bytes >= G) return printed("%.1fGB", (double)bytes / G);
  if (bytes >= M) return printed("%.1fMB", (double)bytes / M);
  return printed("%.1fKB", (double)bytes / K);
}

std::string formatSizeKb(int64_t bytes, bool mb) {
  if (bytes < K) return "1KB";
  if (mb && bytes >= M) return printed("%.1fMB", (double)bytes / M);
  // Integer division cuts the fraction off, so 2047 bytes show "1KB".
  return printed("%" PRId64 "KB", bytes / K);
}

std::string formatSizeFromKb(double kb, bool mb) {
  // Written as a negation so that NaN also ends here.
  if (!(kb >= 1.0)) return "1KB";
  if (mb && kb >= 1024.0) return printed("%.1fMB", kb / 1024.0);
  // Larger values may not fit an int64_t, and casting them would be undefined; they are printed
  // straight from the double.
  if (kb >= 9.2e18) return printed("%.0fKB", kb);
  return printed("%" PRId64 "KB", (int64_t)kb);
}

std::string formatThousandsText(std::string_view digits) {
  if (digits.size() <= 3) return std::string(digits);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; i++) {
    // A comma goes in wherever the digits left are a multiple of three: with seven digits that is
    // before index 1 and index 4. The characters themselves are not checked, so a sign would count
    // as a digit.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string formatThousands(int64_t value) {
  if (value < 0) {
    // No caller passes one; the sign stays in front of the groups.
    uint64_t m = (uint64_t)0 - (uint64_t)value;
    return "-" + formatThousandsText(printed("%" PRIu64, m));
  }
  return formatThousandsText(printed("%" PRId64, value));
}

std::string formatCount(int64_t value) { return formatThousands(value); }

std::string monthAbbreviation(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

std::string formatMilliUnits(std::string_view integer) {
  // The copy supplies the terminator strtoll needs, which a view does not promise. Text without a
  // leading number counts as 0 and shows "0.00".
  long long v = strtoll(std::string(integer).c_str(), nullptr, 10);
  return printed("%.2f", (double)v / 1000.0);
}

namespace {

// "YYYY-MM-DD " and the half-day word with the hour in `hourFormat`.
std::string dashedHalfDay(std::string_view t, const char* hourFormat) {
  // Checked first because the substr and field offsets below count on 14 characters.
  if (t.size() != 14) return std::string(t);
  int hour = field(t, 8);
  std::string out = std::string(t.substr(0, 4)) + printed("-%02d-%02d ", field(t, 4), field(t, 6));
  out += hour < 12 ? am() : pm();
  // Hour 14 prints as 2 after the afternoon word; hourFormat alone decides between "2" and "02".
  out += printed(hourFormat, hour < 12 ? hour : hour - 12);
  out += printed(":%02d", field(t, 10));
  return out;
}

}  // namespace

std::string formatDateTime(std::string_view t) { return dashedHalfDay(t, "%d"); }

std::string formatRecTime(std::string_view t) { return dashedHalfDay(t, "%02d"); }

std::string formatDateTimeDashed(std::string_view t) {
  if (t.size() != 14) return std::string(t);
  std::string out(t.substr(0, 4));
  // The characters are copied, not parsed, so leading zeros stay and non-digits pass through.
  out.append("-").append(t.substr(4, 2)).append("-").append(t.substr(6, 2));
  out.append(" ").append(t.substr(8, 2)).append(":").append(t.substr(10, 2));
  return out;
}

std::string formatDateTimeKorean(std::string_view t) {
  if (t.size() != 14) return std::string(t);
  static const std::string year = korean("년"), month = korean("월"), day = korean("일 ");
  std::string out(t.substr(0, 4));
  out.append(year).append(t.substr(4, 2)).append(month).append(t.substr(6, 2)).append(day);
  out.append(t.substr(8, 2)).append(":").append(t.substr(10, 2));
  return out;
}

std::string formatDateTimeKoreanLong(std::string_view t) {
  if (t.size() != 14) return std::string(t);
  static const std::string year = korean("년 "), month = korean("월 "), day = korean("일 "),
                           hourWord = korean("시 "), minuteWord = korean("분");
  int hour = field(t, 8);
  std::string out(t.substr(0, 4));
  // Going through field drops the leading zero: "06" prints as 6.
  out.append(year).append(printed("%d", field(t, 4))).append(month);
  out.append(printed("%d", field(t, 6))).append(day);
  out += hour <= 12 ? am() : pm();
  out.append(printed("%d", hour <= 12 ? hour : hour - 12)).append(hourWord);
  out.append(printed("%d", field(t, 10))).append(minuteWord);
  return out;
}

std::string formatTimestampKorean(std::string_view t) {
  // Unlike the other date forms, a short text gives an empty string, and characters after the 14th
  // are ignored.
  if (t.size() < 14) return std::string();
  static const std::string words[] = {korean("년 "), korean("월 "), korean("일 "),
                                      korean("시 "), korean("분 "), korean("초 ")};
  std::string out(t.substr(0, 4));
  out += words[0];
  // Rounds 0 to 4 take month, day, hour, minute and second from offsets 4, 6, 8, 10 and 12, each
  // followed by its word. The last word ends in a blank, so the result does too.
  for (int i = 0; i < 5; i++) out.append(t.substr(4 + 2 * i, 2)).append(words[i + 1]);
  return out;
}

std::string formatRunningTime(int64_t seconds, bool hours) {
  if (seconds <= 0) return std::string();
  int64_t h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
  // From an hour on the long form is used even without hours, so no time is lost: 3725 gives
  // "01:02:05". With hours set, 65 gives "00:01:05". Hours are not wrapped into days.
  if (hours || seconds >= 3600)
    return printed("%02" PRId64 ":%02" PRId64 ":%02" PRId64, h, m, s);
  return printed("%02" PRId64 ":%02" PRId64, m, s);
}

std::string formatRunningTimeKorean(int64_t seconds) {
  if (seconds <= 0) return std::string();
  static const std::string hw = korean(" 시간 "), mw = korean(" 분 "), sw = korean(" 초");
  int64_t h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
  // Minutes and seconds are padded to two digits, but the hour below is not: 3725 starts with 1,
  // then 02 and 05.
  if (seconds < 3600) return printed("%02" PRId64, m) + mw + printed("%02" PRId64, s) + sw;
  return printed("%" PRId64, h) + hw + printed("%02" PRId64, m) + mw + printed("%02" PRId64, s) + sw;
}
