/*
 * Appends stamped lines to log files whose names follow from the date, the hour and the kind of
 * line. qc_log_open resets the one process-wide logger and reads the configuration into it;
 * qc_log_print then builds the file name and the line from the clock and opens, extends and closes
 * the file. One mutex covers open, print and close, because they share the logger's buffers and
 * error text. Before an open or after a close, printing a known kind succeeds and writes nothing.
 * AppendLogLine shares only the replaceable clock and takes no lock.
 */
#include "websupport/qc-log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>

#include "websupport/sd-buffer.h"
#include "websupport/sd-file.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-time.h"

namespace {

struct qc_logger {
  sd_time times;
  sd_buffer directory;
  sd_buffer line;
  int enabled[3];
  int hours_per_file[3];
  char errbuf[WS_ERRBUF_SIZE];
};

// The position in both arrays is the kind number, so their order must match QC_LOG_SYSTEM,
// QC_LOG_ACCESS and QC_LOG_DEBUG.
const char* const kWords[] = {"system", "access", "debug"};
const char* const kSuffixes[] = {"msg", "log", "dbg"};

// The lock is a plain process-wide mutex that always exists, so a line
// printed while another thread opens or closes the logger is safe.
std::mutex log_lock;
// All zero until the first open, hours_per_file included, so write_line must test opened before it
// divides by that field.
qc_logger logger;
bool opened = false;
// Atomic because AppendLogLine reads it without holding log_lock.
std::atomic<time_t (*)(void)> clock_source{nullptr};

time_t now() {
  time_t (*source)(void) = clock_source.load();
  return source != nullptr ? source() : time(nullptr);
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The first item is the directory, the others are kinds. "/logs, access4, system" enables access
// with 6 hours a file and system with 24. An item that matches no word, such as the empty one
// after a trailing comma, ends the parsing with a failure; kinds before it stay enabled.
int configure(char* errbuf, const char* configuration) {
  if (configuration == nullptr) return 0;
  std::string text = configuration;
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t cut = text.find(',', start);
    std::string item = trimmed(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (first) {
      if (item.empty()) return 0;
      if (sd_buffer_set_text(&logger.directory, item.c_str()) != 0) return SD_TAG(errbuf, -1);
      first = false;
    } else {
      int kind = -1;
      for (int k = 0; k < 3; k++) {
        // Only the start of the item is compared, which lets the number follow the word directly.
        if (strncasecmp(item.c_str(), kWords[k], strlen(kWords[k])) == 0) kind = k;
      }
      if (kind < 0) return sd_msg(errbuf, "unknown logging type '%s' (C1529)", item.c_str());
      logger.enabled[kind] = 1;
      int n = atoi(item.c_str() + strlen(kWords[kind]));
      // Integer division: 4 gives 6 hours, 5 gives 4. No number reads as 0 and so gives 24. The
      // result is never 0, which write_line needs as it divides by it.
      logger.hours_per_file[kind] = (n >= 1 && n <= 24) ? 24 / n : 24;
    }
    if (cut == std::string::npos) return 0;
    start = cut + 1;
  }
}

// The caller must hold log_lock. An unknown kind fails even while the logger is closed.
int write_line(int kind, const char* format, va_list args) {
  char* errbuf = logger.errbuf;
  if (kind < 0 || kind > 2) return sd_msg(errbuf, "unknown log message %d (C4341)", kind);
  if (!opened || !logger.enabled[kind]) return 0;
  // One byte more than the longest line, for the NUL. The first call allocates; later ones find
  // the room and keep the storage.
  if (sd_buffer_reserve(&logger.line, QC_LOG_LINE_MAX + 1) != 0) return SD_TAG(errbuf, -1);
  char date[9], time_text[7];
  int hour = 0;
  sd_time_format_parts_hour(&logger.times, date, time_text, &hour, now());
  std::string path = std::string(logger.directory.data != nullptr ? logger.directory.data : "") + "/" +
                     date + "-";
  char number[16];
  // At 13 hours with 6 hours a file, 13 / 6 = 2 gives "02.log" for access; with 24 hours a file
  // the number is always 00.
  snprintf(number, sizeof number, "%02d.%s", hour / logger.hours_per_file[kind], kSuffixes[kind]);
  path += number;

  int n = snprintf(logger.line.data, QC_LOG_LINE_MAX + 1, "[%s:%s] ", date, time_text);
  vsnprintf(logger.line.data + n, static_cast<size_t>(QC_LOG_LINE_MAX + 1 - n), format, args);
  // Measured from the buffer because vsnprintf returns the length before cutting, which would make
  // the write run past the end of a cut line.
  int length = static_cast<int>(strlen(logger.line.data));

  int fd = 0;
  // Opening comes first because sd_create_file truncates; creating first would empty the day's
  // file at each line.
  if (sd_open_file(errbuf, &fd, path.c_str()) != 0 && sd_create_file(errbuf, &fd, path.c_str()) != 0) {
    return SD_TAG(errbuf, -1);
  }
  int r = sd_seek_end(errbuf, fd);
  if (r == 0) r = sd_write_file(errbuf, fd, logger.line.data, length);
  sd_close_file(errbuf, fd);
  if (r != 0) return SD_TAG(errbuf, r);
  return 0;
}

}  // namespace

int qc_log_open(char* errbuf, const char* configuration) {
  std::lock_guard<std::mutex> hold(log_lock);
  if (opened) {
    sd_buffer_release(&logger.directory);
    sd_buffer_release(&logger.line);
  }
  sd_time_init(&logger.times);
  sd_buffer_init(&logger.directory, logger.errbuf);
  sd_buffer_init(&logger.line, logger.errbuf);
  for (int k = 0; k < 3; k++) {
    logger.enabled[k] = 0;
    logger.hours_per_file[k] = 24;
  }
  // Set before configure runs, so a bad configuration still leaves an open logger with the kinds
  // accepted so far.
  opened = true;
  int r = configure(errbuf, configuration);
  // An allocation failure of the directory buffer is reported in the logger's own buffer; it
  // reaches the caller only if errbuf was passed in empty.
  if (r != 0 && logger.errbuf[0] != '\0' && errbuf != nullptr && errbuf[0] == '\0') {
    snprintf(errbuf, WS_ERRBUF_SIZE, "%s", logger.errbuf);
  }
  return r;
}

int qc_log_close(char*) {
  std::lock_guard<std::mutex> hold(log_lock);
  if (opened) {
    sd_buffer_release(&logger.directory);
    sd_buffer_release(&logger.line);
  }
  opened = false;
  return 0;
}

int qc_log_print(int kind, const char* format, ...) {
  char warning[WS_ERRBUF_SIZE] = "";
  int r;
  {
    std::lock_guard<std::mutex> hold(log_lock);
    logger.errbuf[0] = '\0';
    va_list args;
    va_start(args, format);
    r = write_line(kind, format, args);
    va_end(args);
    // Copied while the lock is held, since another thread's print may overwrite the logger's text
    // once it is released. Printing itself happens outside the lock.
    if (r != 0) snprintf(warning, sizeof warning, "%s", logger.errbuf);
  }
  if (r != 0) printf("Warning: '%s'\n", warning);
  return r;
}

void qc_log_flatten(char* destination, const char* text) {
  char* out = destination;
  bool blank = false;
  bool leading = true;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    // A run of blanks is written only when the next character arrives, so a leading run can be
    // dropped.
    if (blank && !leading) *out++ = ' ';
    blank = false;
    leading = false;
    if (c == '"') {
      *out++ = '\\';
      *out++ = '"';
    } else if (c == '\\') {
      *out++ = '\\';
      // Taking the next character along keeps an already escaped quote from getting a second
      // backslash. A final backslash is copied alone.
      if (p[1] != '\0') *out++ = *++p;
    } else {
      *out++ = c;
    }
  }
  if (blank && !leading) *out++ = ' ';
  *out = '\0';
}

int AppendLogLine(const char* path, const char* format, ...) {
  FILE* f = fopen(path, "ab");
  if (f == nullptr) return -1;
  time_t t = now();
  struct tm local;
  localtime_r(&t, &local);
  fprintf(f, "[%d%02d%02d:%02d%02d%02d] ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour, local.tm_min, local.tm_sec);
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
  return 0;
}

long long FileSizeOf(const char* path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

void qc_log_set_clock(time_t (*source)(void)) { clock_source.store(source); }
