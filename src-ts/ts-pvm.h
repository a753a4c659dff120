// Page-age files: for every page of a volume, the volume's age at the last
// commit that changed the page. Incremental copies send exactly the pages
// whose age is above the replica's.
//
// File n ("ts%05d.pvm") holds the segment maps of segments n*1024 to
// n*1024+1023; the map of segment s lies at offset (s mod 1024) * 409600 in
// file s div 1024:
//   map of segment s: 102400 little-endian int32 ages, the age of page p at
//   offset 4p (segment 0 uses pages 0..214 only).
//
// The object also carries the log buffer, the set of pages touched by the
// running transaction. A mutex is held by every public operation.
#ifndef SRC_TS_TS_PVM_H
#define SRC_TS_TS_PVM_H

#include <pthread.h>
#include <stdint.h>

#include "src-ts/ts-devrep.h"
#include "src-ts/ts-logset-buf.h"

#define PVM_PAGES_PER_SEGMENT 102400
#define PVM_MAP_BYTES (PVM_PAGES_PER_SEGMENT * 4)
#define PVM_MAPS_PER_FILE 1024

// The successor of a page id in the volume's page order.
typedef int32_t (*T_NEXT_PAGE_FN)(void* ctx, int32_t page_id);

struct C_AGE_FILES {
  int fd;  // open age file, -1 none
  int32_t file_no;
  int32_t segment;  // last positioned segment
  int32_t mapped_segments;  // segments that have a map
  int32_t volume_id;
  C_DEVICE_FILES files;
  C_LOG_BUFFER touched;
  pthread_mutex_t lock;
};

// A segment map read into memory.
struct T_SEGMENT_MAP {
  int32_t segment;  // -1 none
  int32_t ages[PVM_PAGES_PER_SEGMENT];
};

int agefiles_init(char* msg, C_AGE_FILES* af, int volume_id, const char* const* dirs, int count,
                  int max_segments);
void agefiles_finalize(C_AGE_FILES* af);
// A fresh map of segment s: age 1 for pages 0..last, 0 beyond.
int agefiles_write_map(char* msg, C_AGE_FILES* af, int segment, int last);
// Maps (page 0 aged 1) for every segment below count that has none.
int agefiles_ensure_maps(char* msg, C_AGE_FILES* af, int count);
// The age for every page of the log buffer.
int agefiles_age_touched_pages(char* msg, C_AGE_FILES* af, int age, int count);
// The age for every page after first up to and including last.
int agefiles_age_page_range(char* msg, C_AGE_FILES* af, int32_t first, int32_t last, int age, int count,
                            T_NEXT_PAGE_FN next, void* ctx);
// Maps for segments 0..n-1, segment i with pages up to last_used[i] aged 1.
int agefiles_rebuild(char* msg, C_AGE_FILES* af, const int32_t* last_used, int n);
// Heap map for reading (null when memory is short) and its release.
T_SEGMENT_MAP* agefiles_alloc_map(void);
void agefiles_free_map(T_SEGMENT_MAP* map);
int agefiles_read_age(char* msg, C_AGE_FILES* af, T_SEGMENT_MAP* map, int32_t page_id, int32_t* age);
// Files ts00000.pvm, ts00001.pvm, ... that exist in a row.
int agefiles_file_count(C_AGE_FILES* af);
int agefiles_file_path(char* msg, C_AGE_FILES* af, int n, char* path, size_t size, int64_t* bytes);

// Replacement of the age files by the files ts%05d.<new_ext> 0 .. new_count-1
// of the same devices (ts-pvm-replace.cpp): the present files are set aside
// as ts%05d.__p, then the new ones renamed to .pvm. *progress = (files set
// aside) << 16 | (files moved in), also on failure, which stops at the
// first failed step. new_ext is three letters, digits or '_' other than
// "pvm" and "__p" ("invalid file extension '%s'.").
int ReplaceAgeFiles(char* msg, C_AGE_FILES* af, const char* new_ext, int new_count, int* progress);
// Completion: removes the set-aside files.
void agefiles_replace_commit(C_AGE_FILES* af, int progress);
// Reversal of what progress says was done: the moved-in files get their
// new extension back, then the set-aside files become .pvm again.
void agefiles_replace_undo(C_AGE_FILES* af, const char* new_ext, int progress);
// Logs "<step>: ts00000.pvm missing" with the device report when the first
// age file is not there; changes nothing.
void agefiles_probe(C_AGE_FILES* af, const char* step);

#endif
