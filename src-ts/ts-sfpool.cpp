// The kernel's pool of open storage-file objects: preallocated objects in
// partitions by file number, so that opening a file allocates nothing.
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-free-memo.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

const char SFILE_RESERVED_NAME[5] = {0x1F, 0x37, 0x1F, 0x36, 0};

static C_STORAGE_FILE_POOL* g_kernel_pool = nullptr;

void* sfile_mem_alloc(C_PAGE_HEAP* heap, const char* tag, int line, size_t n) {
  return heap != nullptr ? sy_heap_alloc_at(heap, tag, line, n) : malloc(n);
}

void sfile_mem_free(C_PAGE_HEAP* heap, void* p) {
  if (p == nullptr) return;
  if (heap != nullptr)
    sy_heap_free(heap, p);
  else
    free(p);
}

C_STORAGE_FILE_POOL* sfpool_kernel(void) { return g_kernel_pool; }

void sfile_lock(C_STORAGE_FILE* f) { pthread_mutex_lock(&f->lock); }
void sfile_unlock(C_STORAGE_FILE* f) { pthread_mutex_unlock(&f->lock); }

// Frees what hangs on the object and makes it empty. The table descriptor
// is the table layer's: only the pointer is cleared.
// Under the partition lock; atomic for the holders that read the count
// without it (sfile_use_count).
static void set_use_count(C_STORAGE_FILE* f, int32_t n) { __atomic_store_n(&f->use_count, n, __ATOMIC_RELAXED); }

// Each claim of an object for a file gets a lock of its own. The lock order
// (ts-sfile.h) is by kind: a view before its tables, a table before its index
// files. An object serves a table in one claim and an index in the next, so
// one mutex kept across claims would link the locks of unrelated files, and a
// lock-order checker would read two files' orders as one inverted order.
// Nobody holds or waits for the lock of an unclaimed object (use count 0,
// under the partition lock): a lock is taken only by a holder of a use.
static void renew_lock(C_STORAGE_FILE* f) {
  pthread_mutex_destroy(&f->lock);
  pthread_mutex_init(&f->lock, nullptr);
}

static void empty_object(C_STORAGE_FILE* f) {
  if (f->aclob != nullptr) aclb_free_object(f);
  if (f->free_cache != nullptr) sfile_discard_accelerator(f);
  fslm_free(f);
  if (f->btree != nullptr) {
    btr_close(-1, f->btree);
    sfile_mem_free(f->heap, f->btree);
    f->btree = nullptr;
  }
  fpst_desc_drop(f);
  memset(&f->entry, 0, sizeof(f->entry));
  f->entry.file_no = -1;
  f->entry.free_size_page = -1;
  f->entry.first_record_page = -1;
  f->volume_id = -1;
  set_use_count(f, 0);
  f->table_desc = nullptr;
}

int sfpool_init_sized(C_STORAGE_FILE_POOL* pool, char* msg, C_PAGE_HEAP* heap, int n, int s) {
  memset(pool, 0, sizeof(*pool));
  sy_spin_lock_init(&pool->lock);
  pool->heap = heap;
  if (n < 1) n = 1;
  if (s < 1) s = 1;
  int c = 1;
  while (c < (n - 1) / s + 1) c *= 2;
  int per = (n - 1) / c + 1;
  pool->parts = (C_SFPOOL_PART*)sfile_mem_alloc(heap, "src-ts/ts-file0", __LINE__, sizeof(C_SFPOOL_PART) * c);
  if (pool->parts == nullptr) return sy_msg(msg, "insufficient working memory (C250).");
  memset(pool->parts, 0, sizeof(C_SFPOOL_PART) * c);
  pool->count = c;
  pool->mask = c - 1;
  for (int i = 0; i < c; i++) {
    C_SFPOOL_PART* p = &pool->parts[i];
    sy_spin_lock_init(&p->lock);
    p->heap = heap;
    p->files = (C_STORAGE_FILE*)sfile_mem_alloc(heap, "src-ts/ts-file1", __LINE__, sizeof(C_STORAGE_FILE) * per);
    if (p->files == nullptr) {
      sfpool_finalize(pool);
      return sy_msg(msg, "insufficient working memory (C260).");
    }
    memset((void*)p->files, 0, sizeof(C_STORAGE_FILE) * per);
    p->count = per;
    for (int k = 0; k < per; k++) {
      C_STORAGE_FILE* f = &p->files[k];
      pthread_mutex_init(&f->lock, nullptr);
      lockset_init(&f->lock_set);
      f->heap = heap;
      empty_object(f);
    }
  }
  if (g_kernel_pool == nullptr) g_kernel_pool = pool;
  return 0;
}

int sfpool_init(C_STORAGE_FILE_POOL* pool, char* msg, C_PAGE_HEAP* heap) {
  C_CONF* conf = ts_conf();
  int n = conf->max_no_of_storage_files > 0 ? conf->max_no_of_storage_files : 8000;
  int s = conf->storage_file_partition_size > 0 ? conf->storage_file_partition_size : 32;
  return sfpool_init_sized(pool, msg, heap, n, s);
}

int sfpool_finalize(C_STORAGE_FILE_POOL* pool) {
  if (pool->parts != nullptr) {
    for (int i = 0; i < pool->count; i++) {
      C_SFPOOL_PART* p = &pool->parts[i];
      if (p->files == nullptr) continue;
      for (int k = 0; k < p->count; k++) {
        empty_object(&p->files[k]);
        lockset_destroy(&p->files[k].lock_set);
        pthread_mutex_destroy(&p->files[k].lock);
      }
      sfile_mem_free(pool->heap, p->files);
    }
    sfile_mem_free(pool->heap, pool->parts);
  }
  if (g_kernel_pool == pool) g_kernel_pool = nullptr;
  pool->parts = nullptr;
  pool->count = 0;
  pool->mask = 0;
  return 0;
}

void sfpool_memory_usage(C_STORAGE_FILE_POOL* pool, int64_t* total, int64_t* largest) {
  int64_t t = (int64_t)sizeof(C_SFPOOL_PART) * pool->count, big = t;
  for (int i = 0; i < pool->count; i++) {
    int64_t n = (int64_t)sizeof(C_STORAGE_FILE) * pool->parts[i].count;
    t += n;
    if (n > big) big = n;
  }
  *total = t;
  *largest = big;
}

static C_SFPOOL_PART* part_of(C_STORAGE_FILE_POOL* pool, int file_no) {
  return &pool->parts[(uint32_t)file_no & (uint32_t)pool->mask];
}

C_STORAGE_FILE* sfpool_get(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no) {
  char* msg = session_message_buffer(session);
  if (file_no < 1 || file_no >= DISK_MAX_FILES) {
    sy_msg(msg, "file number %d out of range.", file_no);
    return nullptr;
  }
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) {
    sy_msg(msg, "volume %d not open.", volume_id);
    return nullptr;
  }
  C_SFPOOL_PART* p = part_of(pool, file_no);
  sy_spin_lock_lock(&p->lock);
  C_STORAGE_FILE* idle = nullptr;
  for (int k = 0; k < p->count; k++) {
    C_STORAGE_FILE* f = &p->files[k];
    if (f->use_count > 0 && f->volume_id == volume_id && f->entry.file_no == file_no) {
      set_use_count(f, f->use_count + 1);
      sy_spin_lock_unlock(&p->lock);
      return f;
    }
    if (idle == nullptr && f->use_count == 0) idle = f;
  }
  if (idle == nullptr) {
    sy_spin_lock_unlock(&p->lock);
    sy_msg(msg, "too many open tables or short of storage files.");
    return nullptr;
  }
  // Claimed before the entry is read, so that no other caller takes it
  // while the partition lock is dropped around the read.
  empty_object(idle);
  renew_lock(idle);
  set_use_count(idle, 1);
  idle->volume_id = volume_id;
  idle->entry.file_no = -2;
  sy_spin_lock_unlock(&p->lock);
  T_FILE_ENTRY e;
  int r = disk_file_entry_io(d, session, &e, file_no, 0);
  if (r == 0 && e.file_no != file_no) r = sy_msg(msg, "file %d not exists.", file_no);
  sy_spin_lock_lock(&p->lock);
  if (r < 0) {
    empty_object(idle);
    sy_spin_lock_unlock(&p->lock);
    return nullptr;
  }
  // Another caller may have taken the same file meanwhile: share its object.
  for (int k = 0; k < p->count; k++) {
    C_STORAGE_FILE* f = &p->files[k];
    if (f != idle && f->use_count > 0 && f->volume_id == volume_id && f->entry.file_no == file_no) {
      set_use_count(f, f->use_count + 1);
      empty_object(idle);
      sy_spin_lock_unlock(&p->lock);
      return f;
    }
  }
  idle->entry = e;
  sy_spin_lock_unlock(&p->lock);
  return idle;
}

C_STORAGE_FILE* sfpool_get_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name) {
  int file_no = 1;
  if (strcmp(name, SFILE_RESERVED_NAME) != 0) {
    C_DISK* d = vol_get_disk(volume_id);
    if (d == nullptr) {
      sy_msg(session_message_buffer(session), "volume %d not open.", volume_id);
      return nullptr;
    }
    int r = disk_find_file_name(d, session, name, &file_no);
    if (r < 0) return nullptr;
    if (r == 1) {
      sy_msg(session_message_buffer(session), "'%s' not exists.", name);
      return nullptr;
    }
  }
  return sfpool_get(pool, session, volume_id, file_no);
}

int sfpool_release(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f) {
  (void)session;
  if (f == nullptr) return 0;
  int file_no = f->entry.file_no;
  C_SFPOOL_PART* p = file_no >= 0 ? part_of(pool, file_no) : nullptr;
  if (p != nullptr) sy_spin_lock_lock(&p->lock);
  if (f->use_count > 0) set_use_count(f, f->use_count - 1);
  if (f->use_count == 0) empty_object(f);
  if (p != nullptr) sy_spin_lock_unlock(&p->lock);
  return 0;
}

int sfpool_forget(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no) {
  if (file_no < 0) return 0;
  C_SFPOOL_PART* p = part_of(pool, file_no);
  sy_spin_lock_lock(&p->lock);
  for (int k = 0; k < p->count; k++) {
    C_STORAGE_FILE* f = &p->files[k];
    if (f->volume_id == volume_id && f->entry.file_no == file_no && f->use_count > 0) {
      int held = f->use_count;
      sy_spin_lock_unlock(&p->lock);
      return sy_msg(session_message_buffer(session), "file %d of volume %d is in use (%d holders).", file_no,
                    volume_id, held);
    }
  }
  for (int k = 0; k < p->count; k++) {
    C_STORAGE_FILE* f = &p->files[k];
    if (f->volume_id == volume_id && f->entry.file_no == file_no) empty_object(f);
  }
  sy_spin_lock_unlock(&p->lock);
  return 0;
}
