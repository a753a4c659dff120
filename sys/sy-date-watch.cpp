#include "sys/sy-clock.h"
#include "sys/sy-date.h"
#include "sys/sy-sync.h"

#include <string.h>
#include <time.h>

// The report texts are code page 949, spelled as bytes; each macro's comment
// gives the text.
#define K_PROCESSING_TIME "\xC3\xB3\xB8\xAE\x20\xBD\xC3\xB0\xA3"  // 처리 시간
#define K_ELAPSED_TIME "\xB0\xE6\xB0\xFA\x20\xBD\xC3\xB0\xA3"     // 경과 시간
#define K_CURRENT_TIME "\xC7\xF6\xC0\xE7\x20\xBD\xC3\xB0\xA3"     // 현재 시간
#define K_WHOLE "\xC0\xFC\xC3\xBC"                                // 전체
#define K_SECTION "\xB1\xB8\xB0\xA3"                              // 구간
#define K_SECONDS "\xC3\xCA"                                      // 초
#define K_HOURS "\xBD\xC3\xB0\xA3"                                // 시간
#define K_MINUTES "\xBA\xD0"                                      // 분
#define K_TIMES "\xC8\xB8"                                        // 회
#define K_PER_TIME K_SECONDS "/" K_TIMES                          // 초/회

namespace {

const char kRule[] = "=======================================================\n";

// One section: its stops, its name (the caller's text), the seconds summed
// over its start/stop pairs and its last readings in the watch's unit.
struct Section {
  double count;
  const char* name;
  double seconds;
  int64_t start;
  int64_t stop;
};

enum Reading { kProcessorMs, kClockSeconds, kClockMicroseconds };

// C_STOPWATCH: the sections of one watch and what guards them. Zero-filled
// at load, which is a reset watch except for the names (null reads as
// empty).
struct C_STOPWATCH {
  T_SPIN_LOCK lock;
  Section sections[SY_WATCH_SECTIONS];
  int32_t amount;
  bool started;  // section 0 was started since the last reset
};

C_STOPWATCH g_cpu_watch;
C_STOPWATCH g_wall_watch;
C_STOPWATCH g_ms_watch;
C_STOPWATCH g_msx_watches[SY_MSX_WATCHES];

int64_t read_clock(Reading reading) {
  switch (reading) {
    case kProcessorMs: return (int64_t)clock() * 1000 / CLOCKS_PER_SEC;
    case kClockSeconds: return sy_clock_ms() / 1000;
    case kClockMicroseconds: return sy_clock_us();
  }
  return 0;
}

double to_seconds(Reading reading, int64_t difference) {
  switch (reading) {
    case kProcessorMs: return (double)difference / 1000.0;
    case kClockSeconds: return (double)difference;
    case kClockMicroseconds: return (double)difference / 1000000.0;
  }
  return 0;
}

bool valid_section(int n) { return n >= 0 && n < SY_WATCH_SECTIONS; }

// Caller holds the lock.
void reset_locked(C_STOPWATCH* watch) {
  memset(watch->sections, 0, sizeof watch->sections);
  watch->amount = 0;
  watch->started = false;
}

void watch_reset(C_STOPWATCH* watch) {
  sy_spin_lock_lock(&watch->lock);
  reset_locked(watch);
  sy_spin_lock_unlock(&watch->lock);
}

// Starts section n at the reading `now`; the caller checked n.
void watch_start_at(C_STOPWATCH* watch, int n, int64_t now) {
  sy_spin_lock_lock(&watch->lock);
  if (n == 0) {
    // A new measurement: names too are cleared, so they are given after it
    // began.
    reset_locked(watch);
    watch->started = true;
  }
  watch->sections[n].start = now;
  sy_spin_lock_unlock(&watch->lock);
}

void watch_start(C_STOPWATCH* watch, Reading reading, int n) {
  if (valid_section(n)) watch_start_at(watch, n, read_clock(reading));
}

void watch_stop(C_STOPWATCH* watch, Reading reading, int n) {
  if (!valid_section(n)) return;
  int64_t now = read_clock(reading);
  sy_spin_lock_lock(&watch->lock);
  Section& section = watch->sections[n];
  section.stop = now;
  section.seconds += to_seconds(reading, now - section.start);
  section.count += 1;
  sy_spin_lock_unlock(&watch->lock);
}

void watch_name(C_STOPWATCH* watch, int n, const char* text) {
  if (!valid_section(n)) return;
  sy_spin_lock_lock(&watch->lock);
  watch->sections[n].name = text;
  sy_spin_lock_unlock(&watch->lock);
}

// A copy taken under the lock, so that a report never prints while holding
// it.
void watch_copy(C_STOPWATCH* watch, C_STOPWATCH* copy) {
  sy_spin_lock_lock(&watch->lock);
  memcpy(copy->sections, watch->sections, sizeof copy->sections);
  copy->amount = watch->amount;
  copy->started = watch->started;
  sy_spin_lock_unlock(&watch->lock);
}

// Section 0's seconds, or while they are 0 the time since it was started.
double running_total(const C_STOPWATCH* copy, Reading reading) {
  double total = copy->sections[0].seconds;
  if (total == 0 && copy->started) total = to_seconds(reading, read_clock(reading) - copy->sections[0].start);
  return total;
}

double watch_total(C_STOPWATCH* watch, Reading reading) {
  C_STOPWATCH copy;
  watch_copy(watch, &copy);
  return running_total(&copy, reading);
}

double share(double part, double whole) { return whole != 0 ? part / whole * 100.0 : 0.0; }

double per_call(double seconds, double count) { return count != 0 ? seconds / count : 0.0; }

void split_hours(double total, int* hours, int* minutes, double* seconds) {
  *hours = (int)(total / 3600);
  *minutes = (int)((total - *hours * 3600.0) / 60);
  *seconds = total - *hours * 3600.0 - *minutes * 60.0;
}

void print_section_head(FILE* stream, int n, const char* name) {
  if (n == 0)
    fputs(K_WHOLE "    ", stream);
  else
    fprintf(stream, K_SECTION " %2d ", n);
  if (name != nullptr && name[0] != '\0') fprintf(stream, "(%-16s) ", name);
}

void print_now_and_rule(FILE* stream) {
  time_t now = sy_time_now();
  char text[64];
  if (ctime_r(&now, text) == nullptr) strcpy(text, "\n");
  fprintf(stream, K_CURRENT_TIME " : %s", text);
  fputs(kRule, stream);
}

// One row of a report, after its section head: each report has its own
// widths and units.
typedef void (*PrintRow)(FILE* stream, const Section& s, double total, double divisor);

// How one report prints: its title (also the label of its total line), the
// first section it lists (only the processor report lists the whole as a
// row), its row, and the decimals of the total and of the seconds in its
// hours/minutes/seconds split.
struct ReportForm {
  const char* title;
  int first;
  PrintRow row;
  int total_digits;
  int split_digits;
};

void print_report(FILE* stream, const C_STOPWATCH& copy, double total, double divisor, const ReportForm& form) {
  fprintf(stream, "====================== %s ======================\n", form.title);
  for (int n = form.first; n < SY_WATCH_SECTIONS; ++n) {
    const Section& s = copy.sections[n];
    if (s.seconds == 0) continue;
    print_section_head(stream, n, s.name);
    form.row(stream, s, total, divisor);
  }
  int hours, minutes;
  double seconds;
  split_hours(total, &hours, &minutes, &seconds);
  fprintf(stream, "%s = %.*f " K_SECONDS " = %d" K_HOURS " %d" K_MINUTES " %.*f" K_SECONDS "\n", form.title,
          form.total_digits, total, hours, minutes, form.split_digits, seconds);
  print_now_and_rule(stream);
}

void print_cpu_row(FILE* stream, const Section& s, double total, double) {
  fprintf(stream, ": %8.3f (%5.2f%%) / %8d = %10.7f sec/call. \n", s.seconds, share(s.seconds, total), (int)s.count,
          per_call(s.seconds, s.count));
}

void print_wall_row(FILE* stream, const Section& s, double total, double) {
  fprintf(stream, ": %8.0f (%5.2f%%) " K_SECONDS " / %3d " K_TIMES " = %7.2f " K_PER_TIME ". \n", s.seconds,
          share(s.seconds, total), (int)s.count, per_call(s.seconds, s.count));
}

void print_ms_row(FILE* stream, const Section& s, double total, double divisor) {
  fprintf(stream, ": %10.4f (%5.2f%%) " K_SECONDS " / %12.0f " K_TIMES " = %9.7f " K_PER_TIME ". \n",
          s.seconds / divisor, share(s.seconds, total) / divisor, s.count, per_call(s.seconds, s.count));
}

const ReportForm kCpuReport = {K_PROCESSING_TIME, 0, print_cpu_row, 4, 2};
const ReportForm kWallReport = {K_ELAPSED_TIME, 1, print_wall_row, 0, 0};
const ReportForm kMsReport = {K_ELAPSED_TIME, 1, print_ms_row, 3, 3};

void ms_report(C_STOPWATCH* watch, FILE* stream, double divisor) {
  if (stream == nullptr) return;
  if (divisor == 0) divisor = 1;
  C_STOPWATCH copy;
  watch_copy(watch, &copy);
  print_report(stream, copy, running_total(&copy, kClockMicroseconds), divisor, kMsReport);
}

C_STOPWATCH* msx(int i) { return i >= 0 && i < SY_MSX_WATCHES ? &g_msx_watches[i] : nullptr; }

}  // namespace

void sy_cpu_watch_reset(void) { watch_reset(&g_cpu_watch); }
void sy_cpu_watch_start(int n) { watch_start(&g_cpu_watch, kProcessorMs, n); }
void sy_cpu_watch_stop(int n) { watch_stop(&g_cpu_watch, kProcessorMs, n); }
void sy_cpu_watch_name(int n, const char* text) { watch_name(&g_cpu_watch, n, text); }

void sy_cpu_watch_add(int amount) {
  sy_spin_lock_lock(&g_cpu_watch.lock);
  g_cpu_watch.amount += amount;
  sy_spin_lock_unlock(&g_cpu_watch.lock);
}

int sy_cpu_watch_amount(void) {
  sy_spin_lock_lock(&g_cpu_watch.lock);
  int amount = g_cpu_watch.amount;
  sy_spin_lock_unlock(&g_cpu_watch.lock);
  return amount;
}

double sy_cpu_watch_total(void) {
  sy_spin_lock_lock(&g_cpu_watch.lock);
  double total = g_cpu_watch.sections[0].seconds;
  sy_spin_lock_unlock(&g_cpu_watch.lock);
  return total;
}

void sy_cpu_watch_report(FILE* stream) {
  if (stream == nullptr) return;
  C_STOPWATCH copy;
  watch_copy(&g_cpu_watch, &copy);
  print_report(stream, copy, copy.sections[0].seconds, 1, kCpuReport);
}

void sy_wall_watch_reset(void) { watch_reset(&g_wall_watch); }
void sy_wall_watch_start(int n) { watch_start(&g_wall_watch, kClockSeconds, n); }
void sy_wall_watch_stop(int n) { watch_stop(&g_wall_watch, kClockSeconds, n); }
void sy_wall_watch_name(int n, const char* text) { watch_name(&g_wall_watch, n, text); }
double sy_wall_watch_total(void) { return watch_total(&g_wall_watch, kClockSeconds); }

void sy_wall_watch_report(FILE* stream) {
  if (stream == nullptr) return;
  C_STOPWATCH copy;
  watch_copy(&g_wall_watch, &copy);
  print_report(stream, copy, running_total(&copy, kClockSeconds), 1, kWallReport);
}

void sy_ms_watch_reset(void) { watch_reset(&g_ms_watch); }
void sy_ms_watch_start(int n) { watch_start(&g_ms_watch, kClockMicroseconds, n); }
void sy_ms_watch_stop(int n) { watch_stop(&g_ms_watch, kClockMicroseconds, n); }
void sy_ms_watch_name(int n, const char* text) { watch_name(&g_ms_watch, n, text); }

void sy_ms_watch_stamp(int flag, int64_t* stamp) {
  int64_t now = read_clock(kClockMicroseconds);
  if (flag == 0) watch_start_at(&g_ms_watch, 0, now);
  *stamp = now;
}

void sy_ms_watch_stop_stamp(int n, int64_t stamp) {
  if (!valid_section(n)) return;
  int64_t now = read_clock(kClockMicroseconds);
  sy_spin_lock_lock(&g_ms_watch.lock);
  g_ms_watch.sections[n].seconds += to_seconds(kClockMicroseconds, now - stamp);
  g_ms_watch.sections[n].count += 1;
  sy_spin_lock_unlock(&g_ms_watch.lock);
}

void sy_ms_watch_report(FILE* stream) { ms_report(&g_ms_watch, stream, 1); }
void sy_ms_watch_report_div(FILE* stream, double divisor) { ms_report(&g_ms_watch, stream, divisor); }

int sy_ms_watch_report_file(const char* path) {
  FILE* stream = fopen(path, "ae");
  if (stream == nullptr) return 0;
  ms_report(&g_ms_watch, stream, 1);
  fclose(stream);
  return 1;
}

void sy_msx_watch_start(int i, int n) {
  if (C_STOPWATCH* watch = msx(i)) watch_start(watch, kClockMicroseconds, n);
}

void sy_msx_watch_stop(int i, int n) {
  if (C_STOPWATCH* watch = msx(i)) watch_stop(watch, kClockMicroseconds, n);
}

void sy_msx_watch_report(int i, FILE* stream) {
  if (C_STOPWATCH* watch = msx(i)) ms_report(watch, stream, 1);
}
