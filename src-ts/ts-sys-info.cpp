// Versions, information items, the CPU throttle, the standard time and the
// workspace's counts and volume queries.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <atomic>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sys.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

char* resolved(char* msg) { return msg ? msg : wsp_current()->default_message; }

// Room ts_sys_get_info may fill in a caller's text.
constexpr size_t kInfoSize = 256;

// The largest CPU throttle: at 10000 the indexing code never sleeps.
constexpr int kMaxCpuThrottle = 10000;

}  // namespace

const char* ts_get_version(void) {
  static char version[256];
  snprintf(version, sizeof version, "%s %s", SYS_PACKAGE_VERSION, SYS_BUILD_TIME);
  return version;
}

const char* ts_get_build_time(void) { return SYS_BUILD_TIME; }
const char* ts_get_build_info_os_name(void) { return ""; }
const char* ts_get_build_info_os_release(void) { return ""; }
const char* ts_get_build_info_machine(void) { return ""; }

int ts_sys_get_info(char* msg, const char* item, char* out) {
  char* buf = resolved(msg);
  const char* value = nullptr;
  if (!item) item = "";
  if (!strcasecmp(item, "VOLUME VERSION")) value = SYS_VOLUME_VERSION;
  else if (!strcasecmp(item, "COMPATIBLE VOLUME VERSION")) value = SYS_COMPATIBLE_VOLUME_VERSION;
  else if (!strcasecmp(item, "BUILD TIME")) value = SYS_BUILD_TIME;
  else if (!strcasecmp(item, "PACKAGE VERSION")) value = ts_get_version();
  char count[32];
  if (!strcasecmp(item, "FORCE COUNT")) {
    snprintf(count, sizeof count, "%llu", (unsigned long long)sy_seam_force_count());
    value = count;
  }
  char causes[96];
  if (!strcasecmp(item, "FORCE CAUSES")) {
    snprintf(causes, sizeof causes, "%llu %llu %llu", (unsigned long long)sy_seam_forces_by(SY_FORCE_COMMIT),
             (unsigned long long)sy_seam_forces_by(SY_FORCE_WRITEBACK),
             (unsigned long long)sy_seam_forces_by(SY_FORCE_OTHER));
    value = causes;
  }
  if (!value) return sy_msg(buf, "invalid item '%s'.", item);
  if (out) snprintf(out, kInfoSize, "%s", value);
  return 0;
}

int ts_sys_get_info_int(char* msg, const char* item, int* out) {
  char* buf = resolved(msg);
  int value;
  if (!item) item = "";
  if (!strcasecmp(item, "TERM_WAIT_TIME")) value = 0;
  else if (!strcasecmp(item, "MAX_SEGMENT_SIZE")) value = SYS_MAX_SEGMENT_SIZE;
  else return sy_msg(buf, "invalid item '%s'.", item);
  if (out) *out = value;
  return 0;
}

int ts_sys_configure_rlimit(char* msg, const char* item, int value) {
  char* buf = resolved(msg);
  if (!item) item = "";
  if (strcasecmp(item, "CPU") != 0) return sy_msg(buf, "invalid item '%s'.", item);
  if (value < 0 || value > kMaxCpuThrottle) return sy_msg(buf, "%s value too large.", item);
  // Read by running inserts (conf_live), as a RECONFIGURE would store it.
  __atomic_store_n(&ts_conf()->rlimit_cpu, value, __ATOMIC_RELEASE);
  return 0;
}

// Every handle lookup of the client library reads the standard clock, and
// a handle monitor on another thread refreshes it: the clock is a relaxed
// atomic, read and written whole.
int ts_get_standard_time(void) {
  return (int)std::atomic_ref<time_t>(wsp_current()->standard_time).load(std::memory_order_relaxed);
}

void ts_set_standard_time(void) {
  std::atomic_ref<time_t>(wsp_current()->standard_time).store(time(nullptr), std::memory_order_relaxed);
}

int ts_sys_get_session_no_of_table_handle(int table_handle) {
  // The generation check: a zero, closed or stale handle, or one of another
  // kind, names a slot whose owner is no answer for it.
  char scratch[SY_MSG_SIZE];
  C_TABLE_HANDLE* t = find_table_handle(scratch, table_handle);
  return t != nullptr ? hnd_table_session_no(t->owner_session) : -1;
}

int ts_sys_get_volume_count(void) {
  C_VOLUME_MANAGER* m = wsp_volumes();
  return m ? m->count : 0;
}

const char* ts_sys_get_volume_name(int index) {
  C_VOLUME_MANAGER* m = wsp_volumes();
  C_VOLUME* v = m ? volmgr_volume(m, index) : nullptr;
  return v ? v->name : nullptr;
}

int ts_sys_volume_consistent(char* msg, const char* name, int* flag) {
  char* buf = resolved(msg);
  C_VOLUME_MANAGER* m = wsp_volumes();
  if (!m) return sy_msg(buf, "volume '%s' not exists.", name ? name : "");
  if (!flag) return sy_msg(buf, "no place for the %s.", "consistency flag");
  return volmgr_volume_consistent(buf, m, name ? name : "", flag);
}

int ts_sys_attach_volume(char* msg, const char* name, const char* conf_path) {
  char* buf = resolved(msg);
  buf[0] = 0;
  C_VOLUME_MANAGER* m = wsp_volumes();
  if (!m) return sy_msg(buf, "kernel not initialized.");
  if (!name || !conf_path) return sy_msg(buf, "invalid volume name or path.");
  return volmgr_attach_volume(buf, m, name, conf_path);
}

int sys_check_sequence_path(const char* path) {
  if (!path) return -1;
  size_t n = strlen(path);
  if (n < 9) return -1;
  return strcasecmp(path + n - 4, ".tmp") == 0 ? 0 : -1;
}

// Only a name that ends in five characters and ".tmp" is written to: any
// other path, or one shorter than nine characters, would have the digits
// written over its other parts or in front of its first byte.
void ts_sys_update_file_sequence(char* path, int number) {
  if (sys_check_sequence_path(path) < 0) return;
  char digits[16];
  snprintf(digits, sizeof digits, "%05d", number);
  memcpy(path + strlen(path) - 9, digits, 5);
}

void ts_sys_reclaim_working_memory(int elapsed) {
  C_WORKSPACE* w = wsp_current();
  if (ts_conf()->working_memory_idle_free_time != 0 && w->heap_built) sy_heap_idle_tick(&w->heap, elapsed);
}
