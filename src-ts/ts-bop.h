// Basic operations of the kernel: bit arrays, file access that honours the
// read-only mode, exact reads and writes, temporary files, time and duration
// texts, and a few small helpers. Plain functions; the ones that can fail
// take a caller's message buffer (SY_MSG_SIZE bytes) first and return 0 or
// a negative value with one line in it.
#ifndef SRC_TS_TS_BOP_H
#define SRC_TS_TS_BOP_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/hwzl.h"

// Bit arrays: bit n is the bit of value 0x80 >> (n % 8) in byte n / 8, so
// bit 0 is the high bit of the first byte.
void bop_set_bit(uint8_t* bytes, int n, int value);
int bop_test_bit(const uint8_t* bytes, int n);
// 1 when any of the count bits from bit n equals value (0 or 1).
int bop_find_bit_value(const uint8_t* bytes, int n, int count, int value);
void bop_clear_bits(uint8_t* bytes, int n, int count);

// Opens a file with open(2). In read-only mode a write or read-write open
// fails with "access denied (read-only mode)." before touching the file. A
// file that the call creates gets mode 0660.
int bop_open_file(char* msg, const char* path, int flags, int* fd);
// Reads exactly size bytes. An empty read at the end of a regular file fails
// at once with "end of file at %lld (%d of %d bytes read, file of %lld
// bytes, %d)." (position, bytes so far, size, file size, fd); any other
// empty read is retried after 10 ms, and the 51st gives "reading data
// stalled (...)".
int bop_read_exact(char* msg, int fd, void* buffer, int size);
// Writes all size bytes; refused in read-only mode.
int bop_write_all(char* msg, int fd, const void* buffer, int size);
// Sets the length of the file at path.
int bop_truncate_file(char* msg, const char* path, int64_t size);

// The next temporary file name "<TEMP>/vrx%05d.tmp" (counter 1..99999, then
// 0 again). A name only: use bop_create_temp_file to make a file.
void bop_temp_file_path(char* path, size_t size);
// Creates a new private temporary file "<TEMP>/vrxXXXXXX" with mkstemp;
// the path goes to path (size bytes), the open descriptor to *fd.
int bop_create_temp_file(char* msg, char* path, size_t size, int* fd);

struct C_PAGE_HEAP;

// Runs the program DATA_LOCATION/program with the arguments first, second
// and the path of a new private temporary file in TEMP, waits for it, and
// returns what it wrote into that file: 0 with *output (from heap, tag
// src-ts/ts-bop; the caller frees it with sy_heap_free) and *length; -2 when
// the program failed or wrote nothing; -1 otherwise. The temporary file is
// removed on every path.
int bop_run_program_output(char* msg, C_PAGE_HEAP* heap, const char* program, const char* first, const char* second,
                           uint8_t** output, int* length);
// The same for bytes in memory: they go to the program as the path of a
// private temporary file of their own (the second argument), removed on
// every path, so that no other process sees them.
int bop_run_program_on_bytes(char* msg, C_PAGE_HEAP* heap, const char* program, const char* first, const void* data,
                             int32_t size, uint8_t** output, int* length);

// A broken-down time, each part 16 bits (month 1-12, day of week 0-6).
struct SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "eight 16-bit parts");

void bop_get_system_time(SYSTEMTIME* out);
// The time from start to end as "[D ]H:MM:SS", from the real difference of
// the two calendar times; an end before the start gives 0:00:00.
char* bop_format_duration(char* buffer, size_t size, const SYSTEMTIME* start, const SYSTEMTIME* end);
char* bop_format_duration_since(char* buffer, size_t size, const SYSTEMTIME* start);
// Local time "%04d-%02d-%02d %02d:%02d:%02d" (the time of every log line).
char* bop_format_now(char* buffer, size_t size);
// Local time "%02d:%02d:%02d".
char* bop_format_clock(char* buffer, size_t size);

// The signed 64-bit value (low, high words) as a double, by its decimal text.
double bop_int64_to_double(uint32_t low, int32_t high);
// Stable ascending insertion sort of signed 32-bit values.
void bop_sort_words(int32_t* words, int count);
// When text lacks name, text becomes name, separator and the old text, cut
// to limit - 1 characters.
void bop_prefix_message(char* text, int limit, const char* name, const char* separator);
// 1 when text ends with suffix, without regard to case.
int bop_ends_with_nocase(const char* text, const char* suffix);
// n in decimal with a comma before every group of three digits.
char* bop_format_commas(char* buffer, size_t size, int n);
// Sum of the space free to the caller on the devices of the paths, in MB;
// paths that cannot be queried add nothing.
int bop_device_free_space_mb(const char* const* paths, int count);

#endif
