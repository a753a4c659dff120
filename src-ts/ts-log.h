// The kernel log, the trace file and the thread context table.
//
// Lines go to the device named by SYS_LOG: a file, standard output when it
// is "CONSOLE" (any case), nowhere when it is empty. A line of level L is
// written when L & SYS_LOG_MESSAGE is not 0 (levels: 1 trace, 2 INFO,
// 4 WARNING, 8 ERROR). The tagged writers put "[%s] %s " (local time, thread
// tag) in front; the caller supplies the newline. Each line is written with
// one write before the writer returns, except INFO and trace lines of a
// thread inside a T_LOG_BATCH_SCOPE: those wait, in order, and are written
// together with one write when its outermost scope ends, when 64 KiB of
// them wait, or at once with the next line that may not wait (a warning,
// an error, a line of a thread outside any scope, a line to another path)
// or with the kernel's finalisation or the process's end. Nothing is
// buffered beyond that. The file stays open between writes only while its
// path still names it: another process or a rename may take it at any
// time, and the next write opens the path again. It is moved aside to
// "<path>.YYYYMMDD.hhmmss" once it reaches SYS_LOG_LIMIT bytes (checked on
// every second line, before the lines waiting when they would reach it); a
// move that cannot be made (that second's name taken, the rename refused)
// is tried again once the clock has passed that second.
// None of the writers fails for the caller.
#ifndef SRC_TS_TS_LOG_H
#define SRC_TS_TS_LOG_H

#include <stddef.h>
#include <stdio.h>

#include "src-ts/hwzl.h"

#define LOG_TRACE 1
#define LOG_INFO 2
#define LOG_WARNING 4
#define LOG_ERROR 8

// Writers used inside the kernel.
void write_log_line(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write_log_line_tagged(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As write_log_line_tagged, but nothing when SYS_LOG is "CONSOLE".
void write_file_log_line_tagged(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats (cut to 1023 characters), adds "\n" unless the text ends in one,
// writes at level 8 tagged; a null, empty or "\n" format writes nothing.
void log_error_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// When the message tells of a range, permanence or disk-read fault, logs
// "(source:line)\n" at level 8 to the log file.
void log_error_site(const char* message, const char* source, int line);
// Puts "name " in front of a non-empty message that does not contain the
// name already; the old message is shortened to the room left.
void prefix_error_message(char* buffer, size_t size, const char* name);

// The rotation check of one log path (neither empty nor "CONSOLE"); called
// with the log lock held.
void rotate_log_file(const char* path);

// The open trace file of ts_start_trace, or null.
FILE* trace_file(void);

// Inside its scope (they nest) a thread's INFO and trace lines wait and are
// written with one write at the end of the outermost one: a bulk call that
// logs every record it changes writes its lines once, not once a line.
struct T_LOG_BATCH_SCOPE {
  T_LOG_BATCH_SCOPE();
  ~T_LOG_BATCH_SCOPE();
  T_LOG_BATCH_SCOPE(const T_LOG_BATCH_SCOPE&) = delete;
  T_LOG_BATCH_SCOPE& operator=(const T_LOG_BATCH_SCOPE&) = delete;
};

// Writes the lines that wait, then closes the log files kept open between
// writes (the kernel's finalisation).
void close_log_files(void);

// Number of lines the writers have sent to a file (tests watch rotation).
int log_line_counter(void);

// Thread context: tags "NAME/n" of registered threads, "----" for others.
const char* thread_ctx_tag(void);
int thread_ctx_number(void);
void thread_ctx_set_suffix(const char* text);
void thread_ctx_register(const char* tag, void* stack_base, size_t stack_size);
// Forgets every registration (tests and kernel unload).
void thread_ctx_reset_all(void);

#endif
