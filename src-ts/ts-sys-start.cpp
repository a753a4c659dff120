// Start-up and shutdown of the kernel workspace.
#include "src-ts/ts-sys.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fork.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-volexp-int.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-vol.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "sys/sy-thread.h"

namespace {

// Room of the status text in the resource report.
constexpr int kStatusSize = 8192;

// Working-memory geometry of the configuration: block count and bytes per
// block. A maximum of 0, or no block size, gives no blocks: every request
// then goes to the system allocator.
void heap_geometry(const C_CONF* c, int32_t* n_block, int32_t* block_bytes) {
  int64_t max_kb = c->max_temp_buffer_size;
  int64_t block_kb = c->working_memory_block_size;
  if (max_kb <= 0 || block_kb <= 0) {
    *n_block = 0;
    *block_bytes = 0;
    return;
  }
  int64_t n = (max_kb - 1) / block_kb + 1;
  int64_t bytes = block_kb * 1024;
  *n_block = n > INT32_MAX ? INT32_MAX : (int32_t)n;
  *block_bytes = bytes > INT32_MAX ? -1 : (int32_t)bytes;  // the heap refuses -1 with its text
}

int start_heap(char* msg, C_WORKSPACE* w) {
  const C_CONF* c = ts_conf();
  int32_t n_block, block_bytes;
  heap_geometry(c, &n_block, &block_bytes);
  if (sy_heap_init(msg, &w->heap, n_block, block_bytes, 1024, c->working_memory_idle_free_time) < 0) return -1;
  w->heap_built = 1;
  return 0;
}

int start_threads(char* msg, C_WORKSPACE* w) {
  C_THREAD_TABLE* t = new (std::nothrow) C_THREAD_TABLE();
  if (!t) return sy_msg(msg, "cannot allocate %d bytes (C6881).", (int)sizeof(C_THREAD_TABLE));
  if (sy_thread_table_init(msg, t) < 0) {
    delete t;
    return -1;
  }
  w->threads = t;
  return 0;
}

int start_bcache(char* msg, C_WORKSPACE* w) {
  const C_CONF* c = ts_conf();
  if (bcache_init(&w->bcache, msg, c->max_buffer_cache_size, c->buffer_cache_partition_size,
                  c->buffer_cache_lazy_binding, c->buffer_cache_address32) < 0)
    return -1;
  w->bcache_built = 1;
  return 0;
}

int start_oftab(char* msg, C_WORKSPACE* w) {
  if (oftab_init(msg, &w->oftab, ts_conf()->max_no_of_open_files) < 0) return -1;
  w->oftab_built = 1;
  return 0;
}

int start_sfpool(char* msg, C_WORKSPACE* w) {
  C_STORAGE_FILE_POOL* p = new (std::nothrow) C_STORAGE_FILE_POOL();
  if (!p) return sy_msg(msg, "cannot allocate %d bytes (C6881).", (int)sizeof(C_STORAGE_FILE_POOL));
  if (sfpool_init(p, msg, &w->heap) < 0) {
    delete p;
    return -1;
  }
  w->sfpool = p;
  return 0;
}

int start_handles(char* msg) {
  const C_CONF* c = ts_conf();
  return hnd_manager_init_pools(msg, c->max_no_of_volume_handles, c->max_no_of_connections,
                                c->max_no_of_table_handles, c->allocation_retry_time);
}

int start_volumes(char* msg, C_WORKSPACE* w) {
  const C_CONF* c = ts_conf();
  C_VOLUME_MANAGER* m = new (std::nothrow) C_VOLUME_MANAGER();
  if (!m) return sy_msg(msg, "insufficient working memory (C4803).");
  if (volmgr_init(msg, m, (const char* const*)c->volume_names, (const char* const*)c->volume_paths, c->volume_count,
                  c->max_volume_count) < 0) {
    delete m;
    return -1;
  }
  w->volumes = m;
  return 0;
}

void report_start(C_WORKSPACE* w) {
  int partitions = 0, frames = 0, page_size = 0;
  double d[8];
  int i[7];
  bcache_monitor(&w->bcache, &partitions, &frames, &page_size, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7],
                 &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6]);
  int page_kb = page_size / 1024;
  write_file_log_line_tagged(LOG_INFO, "buffer cache (%d MB) attached (%dx%dx%dKB).\n",
                             (int)((int64_t)partitions * frames * page_kb / 1024), partitions, frames, page_kb);
  int64_t max_kb = sy_heap_max_alloc(&w->heap) / 1024;
  write_file_log_line_tagged(LOG_INFO, "working memory (%d MB) created.\n",
                             (int)(max_kb * w->heap.n_block / 1024));
}

// The live allocations of the working memory, into the log and the leak
// file; nothing when it is empty.
void report_resources(C_WORKSPACE* w) {
  if (!w->heap_built || sy_heap_check_empty(&w->heap) == 0) return;
  static char status[kStatusSize];  // start-up and shutdown never overlap
  sy_heap_format_status(&w->heap, status, kStatusSize);
  write_log_line(LOG_INFO, "\n");
  write_log_line(LOG_INFO, "============ RESOURCE STATUS REPORT =============\n");
  write_log_line(LOG_INFO, "%s", status);
  char path[PATH_MAX];
  sys_leak_file_path(path, sizeof path);
  sy_heap_dump_allocations(&w->heap, path);
}

}  // namespace

void sys_leak_file_path(char* path, size_t size) {
  if (access(".", W_OK) == 0) {
    snprintf(path, size, "%s", SY_HEAP_LEAK_FILE);
    return;
  }
  const char* temp = conf_live(ts_conf()->temp);
  snprintf(path, size, "%s/%s", temp && temp[0] ? temp : "/tmp", SY_HEAP_LEAK_FILE);
}

int start_kernel_workspace(char* msg, const char* conf_path) {
  C_WORKSPACE* w = wsp_current();
  // A workspace still built would lose its members to the zeroing.
  if (w->state != WSP_LOADED) finalize_kernel_workspace();
  w->standard_time = time(nullptr);
  w->default_message[0] = 0;
  if (conf_init(msg, conf_path) < 0) return -1;
  if (start_threads(msg, w) < 0) return -1;
  fork_controller_init(&w->fork);
  if (start_heap(msg, w) < 0) return -1;
  if (start_bcache(msg, w) < 0) return -1;
  const C_CONF* c = ts_conf();
  if (modtab_create(msg, &w->modules, c->data_location, c->max_no_of_connections, &w->heap) < 0) return -1;
  if (start_oftab(msg, w) < 0) return -1;
  if (start_sfpool(msg, w) < 0) return -1;
  if (start_handles(msg) < 0) return -1;
  // A disconnect or an idle reclaim ends the handle's open transaction the
  // way an explicit rollback does, so a lock-free transaction is uncounted
  // too and the wait for readers stays bounded.
  hnd_set_close_hooks(volexp_close_hook, ftbl_close_hook);
  frame_set_table_hooks(ftbl_handle_table_name, nullptr);
  if (start_volumes(msg, w) < 0) return -1;
  w->state = WSP_INITIALIZED;
  report_start(w);
  return 0;
}

void finalize_kernel_workspace(void) {
  C_WORKSPACE* w = wsp_current();
  char scratch[SY_MSG_SIZE];
  if (w->handles.session_pool.slot_count > 0) hnd_reclaim_expired_session(scratch, 1);
  modtab_free(&w->modules);
  if (w->volumes) {
    // A volume that cannot be closed stays attached; its registry is then
    // left as it is rather than freed under it.
    if (volmgr_finalize(w->default_message, w->volumes) == 0) delete w->volumes;
    w->volumes = nullptr;
  }
  if (w->threads) {
    sy_thread_table_finalize(w->threads);
    delete w->threads;
    w->threads = nullptr;
  }
  if (w->sfpool) {
    sfpool_finalize(w->sfpool);
    delete w->sfpool;
    w->sfpool = nullptr;
  }
  if (w->bcache_built) {
    bcache_finalize(&w->bcache);
    w->bcache_built = 0;
  }
  hnd_manager_free();
  hnd_set_close_hooks(nullptr, nullptr);
  frame_set_table_hooks(nullptr, nullptr);
  if (w->oftab_built) {
    oftab_finalize(&w->oftab);
    w->oftab_built = 0;
  }
  fork_controller_init(&w->fork);
  report_resources(w);
  if (w->heap_built) {
    volexp_dir_forget_cursors();
    sy_heap_finalize(&w->heap);
    w->heap_built = 0;
  }
  conf_finalize();
  // Last: everything above may still log.
  close_log_files();
  w->state = WSP_LOADED;
}

int ts_sys_initialize(char* msg, const char* conf_path) {
  char* buf = msg ? msg : wsp_current()->default_message;
  buf[0] = 0;
  int r = start_kernel_workspace(buf, conf_path);
  if (r < 0) {
    // Finalisation may write into the default buffer; the start-up failure
    // is the text the caller must see.
    char kept[SY_MSG_SIZE];
    snprintf(kept, sizeof kept, "%s", buf);
    finalize_kernel_workspace();
    snprintf(buf, SY_MSG_SIZE, "%s", kept);
    return r;
  }
  return 0;
}

int ts_sys_finalize(void) {
  finalize_kernel_workspace();
  return 0;
}

// The text-filter daemon's service hooks do nothing in this system, so the
// services only move the workspace's state.
int ts_sys_start_services(char* msg) {
  if (msg) msg[0] = 0;
  C_WORKSPACE* w = wsp_current();
  if (w->state == WSP_INITIALIZED) w->state = WSP_SERVICES;
  return 0;
}

int ts_sys_stop_services(char* msg) {
  if (msg) msg[0] = 0;
  C_WORKSPACE* w = wsp_current();
  if (w->state == WSP_SERVICES) w->state = WSP_INITIALIZED;
  return 0;
}
