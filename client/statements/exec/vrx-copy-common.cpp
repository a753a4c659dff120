// COPY VOLUME's dispatch and what its kinds share (see vrx-exec-copy.h).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-copy-stream.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-copy.h"
#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"

namespace {

// Routes COPY VOLUME to a local or remote, full or incremental copy, and supplies the limits, size
// texts, file names and target folders for it. Segment size, free space and free memory come from
// the kernel or the system unless a setter has installed an override. The overrides are
// process-wide and relaxed: each stands alone and orders no other memory access.
std::atomic<int64_t> segment_size_for_tests{0};
// -1 means no override, because 0 is a valid reading: a full disk.
std::atomic<int64_t> free_space_for_tests{-1};
std::atomic<VrxFreeMemoryReader> free_memory_reader{nullptr};

// The system's available memory in KB (0 when it cannot be read).
int64_t available_memory_kb() {
  FILE* f = fopen("/proc/meminfo", "re");
  if (f == nullptr) return 0;
  char line[256];
  long long kb = 0;
  // Only the matching line makes sscanf return 1; without one, kb stays 0.
  while (fgets(line, sizeof line, f) != nullptr)
    if (sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}

// A zero slot reads as an empty string, so callers can test the first character without a null
// check.
const char* text(intptr_t slot) { return slot != 0 ? reinterpret_cast<const char*>(slot) : ""; }

// "%.1f" with a trailing ".0" removed, then the unit.
char* one_decimal(char* buf, double value, const char* unit) {
  snprintf(buf, 32, "%.1f", value);
  size_t n = strlen(buf);
  // 1536 bytes arrive as 1.5 and give "1.5 KB"; 2048 print as "2.0" and give "2 KB".
  if (n >= 2 && strcmp(buf + n - 2, ".0") == 0) buf[n - 2] = 0;
  strcat(buf, unit);
  return buf;
}

}  // namespace

int vrx_copy_max_segment_size(char* err, int64_t* bytes) {
  int64_t seam = segment_size_for_tests.load(std::memory_order_relaxed);
  if (seam > 0) {
    *bytes = seam;
    return 0;
  }
  char m[SY_MSG_SIZE] = "";
  int value = 0;
  // A value of 0 or less is refused even when the lookup succeeds, so callers get a positive size
  // on success.
  if (ts_sys_const_get_value(m, const_cast<char*>("MAX_SEGMENT_SIZE"), &value) < 0 || value <= 0) {
    return vrxc_set_message(err, "MAX_SEGMENT_SIZE unknown.\n");
  }
  *bytes = value;
  return 0;
}

void vrx_copy_set_max_segment_size(int64_t bytes) {
  // Zero or a negative size removes the override.
  segment_size_for_tests.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

int64_t vrx_copy_free_space_bytes(const char* const* dirs, int count) {
  int64_t seam = free_space_for_tests.load(std::memory_order_relaxed);
  if (seam >= 0) return seam;
  // The kernel counts whole megabytes: the check below is as coarse.
  return static_cast<int64_t>(ts_get_device_free_space_mb(dirs, count)) * 1048576;
}

void vrx_copy_set_free_space_bytes(int64_t bytes) {
  free_space_for_tests.store(bytes >= 0 ? bytes : -1, std::memory_order_relaxed);
}

int64_t vrx_copy_free_memory_kb(void) {
  VrxFreeMemoryReader reader = free_memory_reader.load(std::memory_order_relaxed);
  // An installed reader wins over both the kernel's heap figure and the system's.
  if (reader != nullptr) return reader();
  // The product's profile hands every request of the working memory to the
  // system's allocator: its free pages then say nothing.
  if (ts_usr_heap_get_max_alloc_size() > 0) return ts_usr_heap_get_free_size_kb();
  return available_memory_kb();
}

void vrx_copy_set_free_memory_reader(VrxFreeMemoryReader reader) {
  free_memory_reader.store(reader, std::memory_order_relaxed);
}

char* vrx_size_text(char* buf, double bytes) {
  // The unit is chosen before rounding: 1048575 bytes is below the MB limit and comes out as "1024
  // KB".
  if (bytes >= 1073741824.0) return one_decimal(buf, bytes / 1073741824.0, " GB");
  if (bytes >= 1048576.0) return one_decimal(buf, bytes / 1048576.0, " MB");
  if (bytes >= 1024.0) return one_decimal(buf, bytes / 1024.0, " KB");
  snprintf(buf, 32, "%.0f byte", bytes);
  return buf;
}

// Index 7 with suffix "dat" gives "ts00007.dat"; name must have room for 32 bytes.
void vrx_copy_file_name(char* name, int index, const char* suffix) { snprintf(name, 32, "ts%05d.%s", index, suffix); }

void vrx_remove_copy_files(const std::vector<std::string>& folders, const char* suffix, int count) {
  char name[32];
  for (int i = 0; i < count; i++) {
    vrx_copy_file_name(name, i, suffix);
    // Each name is tried in every folder and the result of unlink is ignored, so files that were
    // never created do no harm.
    for (const std::string& folder : folders) unlink((folder + "/" + name).c_str());
  }
}

namespace {

int device_folders(char* err, const char* volume, bool log, std::vector<std::string>* folders) {
  folders->clear();
  VrxKernelText k(err);
  char** dirs = nullptr;
  int count = 0;
  int rc = log ? ts_volume_get_log_device(k.text, const_cast<char*>(volume), &dirs, &count)
               : ts_volume_get_volume_device(k.text, const_cast<char*>(volume), &dirs, &count);
  if (rc < 0) return k.done(rc);
  // Null and empty entries are skipped, and the rest are copied into strings that do not depend on
  // the kernel's array.
  for (int i = 0; i < count; i++)
    if (dirs[i] != nullptr && dirs[i][0] != 0) folders->push_back(dirs[i]);
  // An empty list is an error even after a successful lookup, so success means at least one
  // folder.
  if (folders->empty()) return vrxc_set_message(err, "volume '%s' has no %s device folder.", volume, log ? "log" : "volume");
  return 0;
}

}  // namespace

int vrx_copy_target_folders(char* err, const char* target, VrxCopyFolders* f) {
  int rc = device_folders(err, target, false, &f->volume);
  // The log folders are looked up only once the volume folders are known; an earlier failure
  // leaves f->log untouched.
  return rc < 0 ? rc : device_folders(err, target, true, &f->log);
}

int vrx_exec_copy_volume(char* err, const intptr_t* args) {
  err[0] = 0;
  const char* source = text(args[0]);
  const char* host = text(args[1]);
  int port = static_cast<int>(args[2]);
  const char* target = text(args[3]);
  // Slot 5 and slot 10 serve both incremental kinds, 6 and 7 the remote incremental one, 8 the
  // remote full one, and 9 both remote kinds.
  bool incremental = args[4] != 0;
  if (source[0] == 0 || target[0] == 0) return vrxc_set_message(err, "volume not selected.");
  // An empty host selects a copy on this machine, and the port is then ignored.
  if (host[0] == 0) {
    return incremental ? vrx_copy_volume_local_incremental(err, source, target, static_cast<int>(args[10]),
                                                           static_cast<int>(args[5]))
                       : vrx_copy_volume_local(err, source, target);
  }
  if (!incremental) {
    return vrx_copy_volume_remote(err, source, host, port, target, static_cast<int>(args[8]),
                                  static_cast<int>(args[9]));
  }
  // Here host and port come before the source, unlike in the full remote call.
  return vrx_copy_volume_remote_incremental(err, host, port, source, target, static_cast<int>(args[9]),
                                            static_cast<int>(args[10]), static_cast<int>(args[5]),
                                            static_cast<int>(args[6]), static_cast<int>(args[7]));
}
