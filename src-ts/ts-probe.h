// Probes of the process: processors, open descriptors, file holds and one
// directory-listing line for a file.
#ifndef SRC_TS_TS_PROBE_H
#define SRC_TS_TS_PROBE_H

#include "src-ts/hwzl.h"

// Room format_file_stat_line writes into.
#define PROBE_STAT_LINE_SIZE 96
// What probe_open_file_count answers when the path cannot be opened.
#define PROBE_NO_FILE 999999

// The number of processors of the machine (at least 1).
int get_cpu_count(void);

// An estimate of the descriptors already open: the path is opened
// read-only up to 10 times and every descriptor kept; the last descriptor
// minus the number obtained, or 999999 when none opened. All are closed.
// Exported as ts_sys_get_opened_file_count; the kernel's own callers pass
// ".".
int probe_open_file_count(const char* path);

// One directory-listing line for the file into buffer
// (PROBE_STAT_LINE_SIZE bytes): type letter (d, c, -, ?), the owner's r, w
// and x (each - when missing), then the local modification time
// "%04d-%02d-%02d %02d:%02d:%02d" and the size in bytes. The empty text
// when the file's status cannot be read. Returns buffer.
char* format_file_stat_line(char* buffer, const char* path);

// The number of lines of cpuinfo (normally /proc/cpuinfo) that begin with
// "processor" in any case; -1 when it cannot be opened.
int probe_cpuinfo_count(const char* cpuinfo);

// The descriptor that file name of the data location gets when opened, minus
// the three standard ones; 0 when it cannot be opened.
int probe_data_file_descriptors(const char* data_location, const char* name);

// How many times the file can be held open at once, at most limit (8192
// when limit is 0 or less); all are closed again.
int probe_file_hold_count(const char* path, int limit);

// How many 1 MB blocks the process can allocate at once, at most limit
// (32768 when limit is 0 or less); all are freed again.
int probe_allocatable_mb_blocks(int limit);

// How much memory can be allocated and zeroed, in KB: pieces of 128, 64,
// 16, 8 and then 1 MB, largest first, each size while it can be had, at most
// max_pieces in all (4096 when max_pieces is 0 or less); all freed again.
long long probe_zeroable_kb(int max_pieces);

#endif
