// The few support-library services the kernel's configuration, log and basic
// operations need, behind one seam. Each is a thin call into the support
// library where it provides the service; the rest stay here until it does.
#ifndef SRC_TS_TS_BOP_SYS_H
#define SRC_TS_TS_BOP_SYS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

// Copies text into buf of size bytes; a text that does not fit keeps its
// head and tail around dots ("WO..R"), as the support library's
// sy_shorten_name does. size 0 leaves buf untouched.
void tsx_shorten_name(char* buf, size_t size, const char* text);

// The current local time (TZ honoured): weekday 0-6, year, month 1-12, day,
// hour, minute, second.
void tsx_local_time_parts(int* weekday, int* year, int* month, int* day, int* hour, int* minute, int* second);

// The system's text for the calling thread's last errno, at most 254
// characters, in a thread-local buffer that the next call overwrites.
const char* tsx_last_error_text(void);

// Size of a file in bytes, 0 when its status cannot be read.
int64_t tsx_file_size(const char* path);

// Total and caller-available space of the device holding path, in MB.
// 0, or -1 when the device cannot be queried.
int tsx_disk_space_mb(const char* path, int* total_mb, int* free_mb);

// A short spin lock: guards only in-memory updates of a few words. Spins
// with a pause, then yields.
struct TsxSpinLock {
  std::atomic<int> word{0};
  void lock();
  void unlock() { word.store(0, std::memory_order_release); }
};



// Section stopwatches of elapsed time (sections 0..3); starting section 0
// resets every section. The report writes one line per used section.
void tsx_wall_watch_start(int section);
void tsx_wall_watch_stop(int section);
void tsx_wall_watch_report(void* stream);

#endif
