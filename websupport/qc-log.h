// The loggers of the web server program.
//
// qc-log writes day files of three kinds into one directory:
//   system  kind 0  "<dir>/<YYYYMMDD>-<NN>.msg"
//   access  kind 1  "<dir>/<YYYYMMDD>-<NN>.log"
//   debug   kind 2  "<dir>/<YYYYMMDD>-<NN>.dbg"
// where NN is the hour divided by the kind's hours-per-file (24 unless
// configured), so a kind has 24 / hours-per-file files a day. Each line is
// "[YYYYMMDD:HHMMSS] " followed by the caller's text (no line break added),
// cut to 16383 bytes in all. Stamps are local standard time (sd_time).
//
// Configuration: "<dir>, <kind><N>, ..." with kinds "system", "access",
// "debug" (any case); N from 1 to 24 gives 24 / N hours a file, anything
// else one file a day. An empty text, or an empty directory, enables
// nothing. One process-wide lock serialises every line; files are opened
// and closed for every line so that other programs may read or move them.
// A line that cannot be written returns its failure and prints
// "Warning: '<text>'" on standard output; the next line tries again.
#ifndef WEBSUPPORT_QC_LOG_H
#define WEBSUPPORT_QC_LOG_H

#include <time.h>

#define QC_LOG_SYSTEM 0
#define QC_LOG_ACCESS 1
#define QC_LOG_DEBUG 2

// The longest line written, prefix included.
#define QC_LOG_LINE_MAX 16383

int qc_log_open(char* errbuf, const char* configuration);
int qc_log_close(char* errbuf);
int qc_log_print(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies text with every run of blanks, tabs and line breaks made one blank
// (leading ones dropped), a backslash before every double quote, and a
// backslash with the character after it copied unchanged. destination
// holds twice the text's length + 1.
void qc_log_flatten(char* destination, const char* text);

// Appends "[YYYYMMDD:HHMMSS] " (local time) and the text to the file; -1
// when it cannot be opened; 0.
int AppendLogLine(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The file's size, or -1 when it cannot be queried.
long long FileSizeOf(const char* path);

// For tests: the clock of the stamps (null: time()).
void qc_log_set_clock(time_t (*now)(void));

#endif
