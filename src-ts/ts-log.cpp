#include "src-ts/ts-log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <atomic>
#include <mutex>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "sys/sy-msg.h"
#include "sys/sy-file.h"
#include "sys/sy-date.h"
#include "sys/sy-sync.h"

namespace {

// Held across the file's opening, writing, closing and rotation: a mutex,
// since a writer may wait on the disk while others queue behind it.
std::mutex g_log_lock;
// Only touched under g_log_lock; read by tests after the writers return.
std::atomic<int> g_line_counter{0};

// The path is published by a reconfiguration with a release store after
// its text is written; acquire makes that text visible here.
const char* conf_sys_log() {
  return __atomic_load_n(&ts_conf()->sys_log, __ATOMIC_ACQUIRE);
}

int conf_log_mask() {
  return __atomic_load_n(&ts_conf()->sys_log_message, __ATOMIC_RELAXED);
}

bool is_console(const char* path) { return strcasecmp(path, "CONSOLE") == 0; }

// A log file kept open between lines, for as long as its path still names
// the file that was opened: opening and closing it for every line cost a
// bulk insert, which logs each record, more than the insert itself. A
// rename or a removal by anyone (another process's rotation too) makes the
// next line open the path again.
struct KeptLog {
  FILE* file = nullptr;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};
// The log, the trace file and a path of ts_put_log may take turns.
constexpr int kKeptLogs = 4;
KeptLog g_kept[kKeptLogs];  // under g_log_lock
int g_kept_next = 0;        // the slot a new path takes

void forget(KeptLog& k) {
  if (k.file != nullptr) fclose(k.file);
  k = KeptLog();
}

// The open file of path, opened when no kept one still is what path names
// (st: the path's status, null when it names nothing); null when it cannot
// be opened. Under g_log_lock.
FILE* log_file(const char* path, const struct stat* st) {
  for (KeptLog& k : g_kept) {
    if (k.file == nullptr || k.path != path) continue;
    if (st != nullptr && st->st_dev == k.device && st->st_ino == k.inode) return k.file;
    forget(k);
  }
  FILE* f = fopen(path, "ae");
  if (f == nullptr) return nullptr;
  KeptLog& k = g_kept[g_kept_next];
  g_kept_next = (g_kept_next + 1) % kKeptLogs;
  forget(k);
  struct stat opened;
  if (fstat(fileno(f), &opened) != 0) {
    // Cannot tell it apart from a later file of the same path: not kept.
    return f;
  }
  k.file = f;
  k.path = path;
  k.device = opened.st_dev;
  k.inode = opened.st_ino;
  return f;
}

// Whether a log file of size bytes has reached SYS_LOG_LIMIT.
bool rotation_due(int64_t size) {
  int64_t limit = __atomic_load_n(&ts_conf()->sys_log_limit, __ATOMIC_RELAXED);
  return limit > 0 && size >= limit;
}

bool is_kept(FILE* f) {
  for (const KeptLog& k : g_kept)
    if (k.file == f) return true;
  return false;
}

// One line to one device, under the log lock: the file rotated every
// second line once it passes its limit, the time and thread tag first when
// asked, then the text, flushed at once so that a reader or a crash sees
// the whole line.
void emit_line(const char* path, bool tagged, const char* format, va_list ap) {
  if (!format) return;  // a caller's null format writes nothing
  bool console = is_console(path);
  std::lock_guard<std::mutex> hold(g_log_lock);
  FILE* f;
  if (console) {
    f = stdout;
  } else {
    int n = g_line_counter.load(std::memory_order_relaxed) + 1;
    g_line_counter.store(n, std::memory_order_relaxed);
    // One look at the path serves both the rotation check and the kept
    // file's; only a rotation looks again.
    struct stat st;
    bool named = stat(path, &st) == 0;
    if (n % 2 == 0 && named && rotation_due(st.st_size)) {
      rotate_log_file(path);
      named = stat(path, &st) == 0;
    }
    f = log_file(path, named ? &st : nullptr);
  }
  if (f) {
    if (tagged) {
      char now[32];
      bop_format_now(now, sizeof now);
      fprintf(f, "[%s] %s ", now, thread_ctx_tag());
    }
    vfprintf(f, format, ap);
    fflush(f);
    if (!console && !is_kept(f)) fclose(f);
  }
}

// What every writer asks first: is there a device, and is the level on?
const char* log_target(int level, bool file_only) {
  const char* path = conf_sys_log();
  if (!path || !(level & conf_log_mask()) || !path[0]) return nullptr;
  if (file_only && is_console(path)) return nullptr;
  return path;
}

}  // namespace

int log_line_counter(void) { return g_line_counter.load(std::memory_order_relaxed); }

void close_log_files(void) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  for (KeptLog& k : g_kept) forget(k);
}

void rotate_log_file(const char* path) {
  if (!path || !path[0] || is_console(path)) return;
  if (!rotation_due(sy_file_size(path))) return;
  int wd, y, mo, d, h, mi, s;
  sy_local_time_parts(&wd, &y, &mo, &d, &h, &mi, &s);
  char dated[4096];
  int n = snprintf(dated, sizeof dated, "%s.%04d%02d%02d.%02d%02d%02d", path, y, mo, d, h, mi, s);
  if (n < 0 || (size_t)n >= sizeof dated) return;
  // The same second's name taken already: leave the file, try again later.
  if (access(dated, F_OK) == 0) return;
  int rc = rename(path, dated);
  int err = errno;
  FILE* f = fopen(path, "ae");
  if (!f) return;
  if (rc == 0) {
    fprintf(f, "A new log file created ");
    fprintf(f, "(see '%s' for the previous logs)\n", dated);
  } else {
    fprintf(f, "Warning: cannot rename '%s' to '%s'", path, dated);
    errno = err;
    if (err == EACCES || err == EPERM || err == EBUSY)
      fprintf(f, "(log file '%s' busy)\n", path);
    else
      fprintf(f, "(%s)\n", sy_last_error_text());
  }
  fclose(f);
}

void write_log_line(int level, const char* format, ...) {
  const char* path = log_target(level, false);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, false, format, ap);
  va_end(ap);
}

void write_log_line_tagged(int level, const char* format, ...) {
  const char* path = log_target(level, false);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, true, format, ap);
  va_end(ap);
}

void write_file_log_line_tagged(int level, const char* format, ...) {
  const char* path = log_target(level, true);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, true, format, ap);
  va_end(ap);
}

void log_error_text(const char* format, ...) {
  if (!format || !format[0] || strcmp(format, "\n") == 0) return;
  char text[1025];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, 1024, format, ap);
  va_end(ap);
  size_t n = strlen(text);
  if (n == 0) return;
  if (text[n - 1] != '\n') {
    text[n] = '\n';
    text[n + 1] = '\0';
  }
  write_log_line_tagged(LOG_ERROR, "%s", text);
}

void log_error_site(const char* message, const char* source, int line) {
  if (!message) return;
  if (strstr(message, "out of range") || strstr(message, "out-of-range") || strstr(message, "permanently") ||
      strstr(message, "cannot read disk"))
    write_file_log_line_tagged(LOG_ERROR, "(%s:%d)\n", source ? source : "", line);
}

void prefix_error_message(char* buffer, size_t size, const char* name) {
  if (!buffer || size == 0 || !buffer[0] || !name || strstr(buffer, name)) return;
  char old[SY_MSG_SIZE * 4];
  snprintf(old, sizeof old, "%s", buffer);
  int head = snprintf(buffer, size, "%s ", name);
  if (head < 0 || (size_t)head >= size) return;
  sy_shorten_name(buffer + head, size - (size_t)head, old);
}

// Exports.

void ts_trace(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, false);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, false, format, ap);
  va_end(ap);
}

void ts_time_trace(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, false);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, true, format, ap);
  va_end(ap);
}

void ts_trace_file(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, true);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, false, format, ap);
  va_end(ap);
}

void ts_time_trace_file(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, true);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, true, format, ap);
  va_end(ap);
}

void ts_put_log(const char* path, const char* format, ...) {
  if (!path || !path[0] || is_console(path)) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, true, format, ap);
  va_end(ap);
}

void ts_get_log_dev(char* buffer) {
  if (!buffer) return;
  const char* path = conf_sys_log();
  snprintf(buffer, SY_MSG_SIZE, "%s", path ? path : "");
}
