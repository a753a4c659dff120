#include "src-ts/ts-log.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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
// next write open the path again.
struct KeptLog {
  int fd = -1;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  // The file's size as last seen plus what this process wrote since: other
  // processes' lines make it low, never high, until the path is looked at
  // again.
  int64_t size = 0;
};
// Storage whose object is never destroyed (built as a plain global is): a
// program that exits without stopping its threads (a server still
// answering) may write a line after the static destructors have run, and
// the lines, paths and kept files it touches must still be there.
template <typename T>
union Immortal {
  T value;
  constexpr Immortal() : value() {}
  ~Immortal() {}
};

// The log, the trace file and a path of ts_put_log may take turns.
constexpr int kKeptLogs = 4;
Immortal<KeptLog[kKeptLogs]> g_kept_storage;
KeptLog (&g_kept)[kKeptLogs] = g_kept_storage.value;  // under g_log_lock
int g_kept_next = 0;        // the slot a new path takes

void forget(KeptLog& k) {
  if (k.fd >= 0) close(k.fd);
  k = KeptLog();
}

KeptLog* kept_of(const char* path) {
  for (KeptLog& k : g_kept)
    if (k.fd >= 0 && k.path == path) return &k;
  return nullptr;
}

// The open descriptor of path, opened when no kept one still is what path
// names (st: the path's status, null when it names nothing); -1 when it
// cannot be opened. *kept is the slot that keeps it, null when the caller
// must close it. Under g_log_lock.
int log_fd(const char* path, const struct stat* st, KeptLog** kept) {
  *kept = nullptr;
  if (KeptLog* k = kept_of(path)) {
    if (st != nullptr && st->st_dev == k->device && st->st_ino == k->inode) {
      k->size = st->st_size;
      *kept = k;
      return k->fd;
    }
    forget(*k);
  }
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  KeptLog& k = g_kept[g_kept_next];
  g_kept_next = (g_kept_next + 1) % kKeptLogs;
  forget(k);
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    // Cannot tell it apart from a later file of the same path: not kept.
    return fd;
  }
  k.fd = fd;
  k.path = path;
  k.device = opened.st_dev;
  k.inode = opened.st_ino;
  k.size = opened.st_size;
  *kept = &k;
  return fd;
}

// A rotation that left the file where it was (its second's dated name
// taken, or the rename refused) is not tried again within that second: the
// dated name only changes with the second, and every try costs two looks
// at the path (and a warning line when refused), which a bulk call's lines
// would otherwise pay on every second line until the second turns. Any
// other second tries again, one before it too (the clock set back). Under
// g_log_lock; second 0 while no try has failed.
struct FailedRotation {
  std::string path;
  time_t second = 0;
};
Immortal<FailedRotation> g_failed_rotation_storage;
FailedRotation& g_failed_rotation = g_failed_rotation_storage.value;

// Whether a log file of size bytes has reached SYS_LOG_LIMIT.
bool reaches_limit(int64_t size) {
  int64_t limit = __atomic_load_n(&ts_conf()->sys_log_limit, __ATOMIC_RELAXED);
  return limit > 0 && size >= limit;
}

// Whether the log file at path, of size bytes, is to be moved aside now.
bool rotation_due(const std::string& path, int64_t size) {
  if (!reaches_limit(size)) return false;
  const FailedRotation& f = g_failed_rotation;
  return f.second == 0 || f.path != path || sy_time_now() != f.second;
}

// Lines of one path not yet written, in the order the writers gave them:
// the lines of a thread inside a T_LOG_BATCH_SCOPE, and whatever other
// threads wrote after them. Under g_log_lock.
struct HeldLines {
  std::string text;
  std::string path;
  bool check = false;  // a line among them runs the rotation check
};
Immortal<HeldLines> g_held_storage;
HeldLines& g_held = g_held_storage.value;

// A child forked while lines wait leaves them to its parent, which writes
// them: the child would write them a second time.
void forget_held_in_child() {
  g_held.text.clear();
  g_held.check = false;
}
[[maybe_unused]] const int g_forget_held_in_child = pthread_atfork(nullptr, nullptr, forget_held_in_child);

// Above this many bytes gathered lines are written without waiting for the
// batch's end, so that a long batch neither grows without bound nor keeps
// a reader waiting for all of its lines.
constexpr size_t kHeldBytesMax = 64 * 1024;

thread_local int t_batch_depth = 0;

// Lines gathered when the process ends without the kernel's finalisation
// (another thread calling exit() in the middle of a batch) are still
// written; a writer holding the lock at that moment is not waited for.
struct WriteHeldAtExit {
  ~WriteHeldAtExit();
};

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= (size_t)n;
  }
}

// Writes the gathered lines with one write, under the log lock: the path
// looked at once for the rotation check (when one of the lines asked for
// it) and for whether the kept file is still the one it names.
void write_held() {
  if (g_held.text.empty()) return;
  const char* path = g_held.path.c_str();
  struct stat st;
  bool named = stat(path, &st) == 0;
  if (g_held.check && named && rotation_due(g_held.path, st.st_size)) {
    const time_t tried = sy_time_now();
    const struct stat full = st;
    rotate_log_file(path);
    named = stat(path, &st) == 0;
    if (named && st.st_dev == full.st_dev && st.st_ino == full.st_ino) {
      g_failed_rotation.path = g_held.path;
      g_failed_rotation.second = tried;
    } else if (g_failed_rotation.path == g_held.path) {
      g_failed_rotation.second = 0;
    }
  }
  KeptLog* kept = nullptr;
  int fd = log_fd(path, named ? &st : nullptr, &kept);
  if (fd >= 0) {
    write_all(fd, g_held.text.data(), g_held.text.size());
    if (kept != nullptr)
      kept->size += (int64_t)g_held.text.size();
    else
      close(fd);
  }
  g_held.text.clear();
  g_held.check = false;
}

WriteHeldAtExit::~WriteHeldAtExit() {
  if (!g_log_lock.try_lock()) return;
  write_held();
  g_log_lock.unlock();
}
// Destroyed at exit; the held lines it writes never are.
WriteHeldAtExit g_write_held_at_exit;

// The kept file's size as this process last knew it, 0 when it keeps none.
int64_t known_size(const std::string& path) {
  KeptLog* k = kept_of(path.c_str());
  return k != nullptr ? k->size : 0;
}

void append_formatted(std::string& out, const char* format, va_list ap) {
  char small[512];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, format, ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  if ((size_t)n < sizeof small) {
    out.append(small, (size_t)n);
  } else {
    size_t at = out.size();
    out.resize(at + (size_t)n + 1);
    vsnprintf(&out[at], (size_t)n + 1, format, again);
    out.resize(at + (size_t)n);
  }
  va_end(again);
}

// One line to one device, under the log lock, the time and thread tag first
// when asked. A line to a file joins the held lines and, unless its thread
// is inside a batch and the line is no warning or error, is written with
// them at once; every second line runs the rotation check before it.
void emit_line(const char* path, int level, bool tagged, const char* format, va_list ap) {
  if (!format) return;  // a caller's null format writes nothing
  bool console = is_console(path);
  std::lock_guard<std::mutex> hold(g_log_lock);
  if (console) {
    if (tagged) {
      char now[32];
      bop_format_now(now, sizeof now);
      fprintf(stdout, "[%s] %s ", now, thread_ctx_tag());
    }
    vfprintf(stdout, format, ap);
    fflush(stdout);
    return;
  }
  if (!g_held.text.empty() && g_held.path != path) write_held();
  int n = g_line_counter.load(std::memory_order_relaxed) + 1;
  g_line_counter.store(n, std::memory_order_relaxed);
  bool check = n % 2 == 0;
  // The lines held so far would take the file past its limit: they go
  // first, so that this line's check sees the file they made.
  if (check && !g_held.text.empty() &&
      rotation_due(g_held.path, known_size(g_held.path) + (int64_t)g_held.text.size()))
    write_held();
  if (g_held.text.empty()) g_held.path = path;
  g_held.check = g_held.check || check;
  if (tagged) {
    char now[32];
    bop_format_now(now, sizeof now);
    g_held.text += '[';
    g_held.text += now;
    g_held.text += "] ";
    g_held.text += thread_ctx_tag();
    g_held.text += ' ';
  }
  append_formatted(g_held.text, format, ap);
  // Only INFO and trace lines wait; a warning, an error or a line of no
  // level (ts_put_log) is written at once, with whatever waited before it.
  bool may_wait = (level & ~(LOG_TRACE | LOG_INFO)) == 0 && level != 0;
  if (t_batch_depth == 0 || !may_wait || g_held.text.size() >= kHeldBytesMax) write_held();
}

// What every writer asks first: is there a device, and is the level on?
const char* log_target(int level, bool file_only) {
  const char* path = conf_sys_log();
  if (!path || !(level & conf_log_mask()) || !path[0]) return nullptr;
  if (file_only && is_console(path)) return nullptr;
  return path;
}

}  // namespace

T_LOG_BATCH_SCOPE::T_LOG_BATCH_SCOPE() { t_batch_depth++; }

T_LOG_BATCH_SCOPE::~T_LOG_BATCH_SCOPE() {
  if (--t_batch_depth > 0) return;
  std::lock_guard<std::mutex> hold(g_log_lock);
  write_held();
}

int log_line_counter(void) { return g_line_counter.load(std::memory_order_relaxed); }

void close_log_files(void) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  write_held();
  for (KeptLog& k : g_kept) forget(k);
}

void rotate_log_file(const char* path) {
  if (!path || !path[0] || is_console(path)) return;
  if (!reaches_limit(sy_file_size(path))) return;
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
  emit_line(path, level, false, format, ap);
  va_end(ap);
}

void write_log_line_tagged(int level, const char* format, ...) {
  const char* path = log_target(level, false);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, level, true, format, ap);
  va_end(ap);
}

void write_file_log_line_tagged(int level, const char* format, ...) {
  const char* path = log_target(level, true);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, level, true, format, ap);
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
  emit_line(path, LOG_TRACE, false, format, ap);
  va_end(ap);
}

void ts_time_trace(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, false);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, LOG_TRACE, true, format, ap);
  va_end(ap);
}

void ts_trace_file(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, true);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, LOG_TRACE, false, format, ap);
  va_end(ap);
}

void ts_time_trace_file(const char* format, ...) {
  const char* path = log_target(LOG_TRACE, true);
  if (!path) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, LOG_TRACE, true, format, ap);
  va_end(ap);
}

void ts_put_log(const char* path, const char* format, ...) {
  if (!path || !path[0] || is_console(path)) return;
  va_list ap;
  va_start(ap, format);
  emit_line(path, 0, true, format, ap);
  va_end(ap);
}

void ts_get_log_dev(char* buffer) {
  if (!buffer) return;
  const char* path = conf_sys_log();
  snprintf(buffer, SY_MSG_SIZE, "%s", path ? path : "");
}
