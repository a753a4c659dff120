/*
 * Wraps system calls for names, time, error texts, file and disk sizes, and adds a spin lock and
 * four stopwatches. The stopwatches share one record that g_watch_lock guards, so any thread may
 * start, stop or report them; a section counts only once it has been started. The other functions
 * keep no state but the per-thread error text.
 */
#include "src-ts/ts-bop-sys.h"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <stdio.h>
#include <time.h>

void tsx_shorten_name(char* buf, size_t size, const char* text) {
  if (size == 0) return;
  if (!text) text = "";
  size_t len = strlen(text);
  if (len < size) {
    memcpy(buf, text, len + 1);
    return;
  }
  size_t keep = size - 1;
  // With size 12, "abcdefghijklmnop" gives head "abcde" and tail "klmnop"; the dots then overwrite
  // the last byte of the head and the first two of the tail: "abcd...mnop".
  size_t head = keep / 2;
  size_t tail = keep - head;
  memcpy(buf, text, head);
  memcpy(buf + head, text + len - tail, tail);
  if (head > 2) buf[head - 1] = '.';
  if (tail > 2) {
    buf[head] = '.';
    buf[head + 1] = '.';
  }
  buf[keep] = '\0';
}

void tsx_local_time_parts(int* weekday, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  if (weekday) *weekday = tm.tm_wday;
  if (year) *year = tm.tm_year + 1900;
  if (month) *month = tm.tm_mon + 1;
  if (day) *day = tm.tm_mday;
  if (hour) *hour = tm.tm_hour;
  if (minute) *minute = tm.tm_min;
  if (second) *second = tm.tm_sec;
}

const char* tsx_last_error_text(void) {
  static thread_local char text[255];
  int e = errno;
  char tmp[256];
  // GNU strerror_r may return a static text instead of filling tmp.
  const char* s = strerror_r(e, tmp, sizeof tmp);
  size_t n = strlen(s);
  // Leaves the last of the 255 bytes for the NUL.
  if (n > 254) n = 254;
  memcpy(text, s, n);
  text[n] = '\0';
  return text;
}

int64_t tsx_file_size(const char* path) {
  struct stat st;
  // An empty file answers 0 too, so 0 does not tell it from a failure.
  if (!path || stat(path, &st) != 0) return 0;
  return (int64_t)st.st_size;
}

int tsx_disk_space_mb(const char* path, int* total_mb, int* free_mb) {
  struct statvfs vs;
  if (!path || statvfs(path, &vs) != 0) return -1;
  // statvfs counts blocks in f_frsize units; f_bsize stands in when that is 0. The divisions below
  // round down to whole MB.
  uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  if (total_mb) *total_mb = (int)((uint64_t)vs.f_blocks * unit / 1048576u);
  if (free_mb) *free_mb = (int)((uint64_t)vs.f_bavail * unit / 1048576u);
  return 0;
}

void TsxSpinLock::lock() {
  for (int spins = 0;; ++spins) {
    // Set anew each round, because a failed exchange stores the value it saw here. The weak form
    // may also fail on a free lock, which the loop absorbs. The lock is not recursive: a holder
    // that locks again spins forever.
    int expected = 0;
    if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    if (spins < 64) {
      __builtin_ia32_pause();
    } else {
      // After 64 failed tries the processor is given up, so that a holder waiting for it can run.
      sched_yield();
    }
  }
}

namespace {
struct WallWatch {
  double start[4];
  double total[4];
  bool used[4];
};
WallWatch g_watch;
TsxSpinLock g_watch_lock;

double wall_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}
}  // namespace

void tsx_wall_watch_start(int section) {
  if (section < 0 || section > 3) return;
  g_watch_lock.lock();
  // Clears the used marks too, so a later stop of another section does nothing until that section
  // is started again.
  if (section == 0) memset(&g_watch, 0, sizeof g_watch);
  g_watch.start[section] = wall_seconds();
  g_watch.used[section] = true;
  g_watch_lock.unlock();
}

void tsx_wall_watch_stop(int section) {
  if (section < 0 || section > 3) return;
  g_watch_lock.lock();
  // Times add up: runs of 1.5 and 0.5 seconds report as 2.000.
  if (g_watch.used[section]) g_watch.total[section] += wall_seconds() - g_watch.start[section];
  g_watch_lock.unlock();
}

void tsx_wall_watch_report(void* stream) {
  FILE* f = (FILE*)stream;
  if (!f) return;
  g_watch_lock.lock();
  // Printed from a copy, so the lock is not held during slow output.
  WallWatch w = g_watch;
  g_watch_lock.unlock();
  for (int i = 0; i < 4; ++i)
    if (w.used[i]) fprintf(f, "section %d: %.3f sec\n", i, w.total[i]);
}
