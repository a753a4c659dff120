// Storage files: the numbered files of a volume that hold a table's
// records, an index's B-tree and postings, or a view, and the open
// storage-file object that all sessions using one file share.
//
// A storage file starts with two pages: its first free-size list page
// (ts-free.h) with one entry, and that entry's page, an empty record page
// (ts-rpage.h) with 4064 free bytes.
//
// Every operation that takes a session number writes its failure text into
// that session's message buffer; 0 is success, 1 "not found" where stated,
// negative failure.
#ifndef SRC_TS_TS_SFILE_H
#define SRC_TS_TS_SFILE_H

#include <pthread.h>
#include <stdint.h>

#include "src-ts/ts-ftab.h"
#include "src-ts/ts-lock.h"
#include "sys/sy-sync.h"

struct C_PAGE_HEAP;
struct C_BTREE;
struct C_FREE_SPACE_CACHE;
struct C_FREE_LIST_MEMO;
struct C_ACLOB;
struct C_POST_DESC;

// The name that stands for file 1 without a name-table entry.
extern const char SFILE_RESERVED_NAME[5];

// One open file of one volume. Empty: use count 0, file number and volume
// id -1, free-size and record pages -1, kind 0, every pointer null.
struct C_STORAGE_FILE {
  T_FILE_ENTRY entry;  // copy of the directory entry; file_no -1 when empty
  // sfile_lock: the attachments below. A mutex, not a spin lock: attaching
  // a free-space cache or a posting descriptor reads and writes pages
  // while it is held. Nested only by kind: a view's before its base
  // tables', a table's before its index files', never the other way. A
  // fresh mutex for each claim of the object (ts-sfpool.cpp).
  pthread_mutex_t lock;
  C_LOCK_SET lock_set;
  int32_t volume_id;
  // Changed only under the pool partition's lock, always with an atomic
  // store, so that a holder may read it (sfile_use_count) while another
  // session's release changes it.
  int32_t use_count;
  C_BTREE* btree;
  void* table_desc;  // the table layer's
  C_POST_DESC* post_desc;
  C_FREE_SPACE_CACHE* free_cache;
  C_FREE_LIST_MEMO* list_memo;  // ts-free-memo.h
  C_ACLOB* aclob;
  C_PAGE_HEAP* heap;
};

// The file's use count, read without the partition lock: exact for the
// caller's own hold (at least 1 while it holds the file), a hint for others.
inline int32_t sfile_use_count(const C_STORAGE_FILE* f) { return __atomic_load_n(&f->use_count, __ATOMIC_RELAXED); }

struct C_SFPOOL_PART {
  T_SPIN_LOCK lock;
  C_STORAGE_FILE* files;
  int count;
  C_PAGE_HEAP* heap;
};

struct C_STORAGE_FILE_POOL {
  T_SPIN_LOCK lock;
  int mask;   // partition count - 1
  int count;  // a power of two
  C_SFPOOL_PART* parts;
  C_PAGE_HEAP* heap;  // null: the C library's allocator
};

// Builds the pool from MAX_NO_OF_STORAGE_FILES and
// STORAGE_FILE_PARTITION_SIZE; the first pool built becomes the kernel's
// (sfpool_kernel) until it is finalised.
int sfpool_init(C_STORAGE_FILE_POOL* pool, char* msg, C_PAGE_HEAP* heap);
// As sfpool_init with explicit sizes.
int sfpool_init_sized(C_STORAGE_FILE_POOL* pool, char* msg, C_PAGE_HEAP* heap, int max_files,
                      int partition_size);
// Frees every object's attachments and the memory, writing nothing. 0.
int sfpool_finalize(C_STORAGE_FILE_POOL* pool);
C_STORAGE_FILE_POOL* sfpool_kernel(void);
void sfpool_memory_usage(C_STORAGE_FILE_POOL* pool, int64_t* total, int64_t* largest);

// Take a reference on the file's object: null with the text on failure.
C_STORAGE_FILE* sfpool_get(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no);
C_STORAGE_FILE* sfpool_get_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id,
                                   const char* name);
int sfpool_release(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f);
// Empties the objects of a file number of a volume. Refused (-1, nothing
// emptied) while any session still holds one: emptying it under its holder
// would leave that holder working on an object that another file may take.
int sfpool_forget(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no);

// Opening flavours; each gives its reference back on failure.
C_STORAGE_FILE* sfile_open_table_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id,
                                         const char* name);
C_STORAGE_FILE* sfile_open_table(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no);
// Discards the free-space cache without writing it back, then releases.
int sfile_close_table(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f);
// Opens the file's B-tree once, for the first opener.
C_STORAGE_FILE* sfile_open_index(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no);
int sfile_close_index(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f);
// The inverted-file flavour: the index flavour with the posting descriptor
// attached (ts-fpst-desc.h). owner is the base table's open file (may be
// null when no rowid count is needed). Null with the text on failure, the
// reference given back.
C_STORAGE_FILE* sfile_acquire(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no, int post_type,
                              C_STORAGE_FILE* owner);
// Detaches the posting descriptor and closes the index flavour.
int sfile_release(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f);

// Files.
int sfile_create(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int wanted, const char* name,
                 int* file_no);
int sfile_create_by_no(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int wanted, int* file_no);
int sfile_create_index(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int wanted, int* file_no);
// Refused while another session holds the file (see sfpool_forget).
int sfile_destroy_by_no(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no);
// 1 when the name is absent.
int sfile_destroy_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name);
int sfile_name_exists(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name, int* flag);
// 1 when absent (kind untouched); else 0 with the entry's kind.
int sfile_read_entry_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name,
                             int* kind);

// The rowid count of an open table: the element count of its rowid page
// array, so rowids at or above it do not exist. Refused for an object no
// longer in use ("table %d of volume %d is no longer open (C19721).") and
// for a file without a rowid array ("table %d of volume %d has no rowid
// array (C19722).").
int sfile_rowid_count(const C_STORAGE_FILE* f, int session, int32_t* count);

// The object's mutex, around its attachments (which may do page I/O).
void sfile_lock(C_STORAGE_FILE* f);
void sfile_unlock(C_STORAGE_FILE* f);

// Directory listing of a volume's names.
struct C_FILE_DIR {
  int session;
  int volume_id;
  int page_index;
  int slot_index;
};
int fdir_open(int session, int volume_id, C_FILE_DIR** out);
void fdir_reset(C_FILE_DIR* it);
// 0 with the next name (32 bytes), 1 at the end.
int fdir_read_entry(C_FILE_DIR* it, char* name);
void fdir_close(C_FILE_DIR* it);
void fdir_free(C_FILE_DIR* it);

// Working memory of the storage code: the heap when given, else malloc.
void* sfile_mem_alloc(C_PAGE_HEAP* heap, const char* tag, int line, size_t n);
void sfile_mem_free(C_PAGE_HEAP* heap, void* p);

#endif
