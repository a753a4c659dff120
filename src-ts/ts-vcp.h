// Incremental copy: on the source, whether another volume is this one's
// replica and behind it, and the pages it lacks as patch records (block by
// block into the caller's buffer, or whole into memory blocks and patch
// files); on the replica, the patch applied (ts-vcp-apply.cpp).
//
// A patch record is 4100 bytes, little-endian:
//   +0  4     page id (segment << 17 | page number)
//   +4  4096  the page's image on the source
// Records go out in ascending page-id order as disk_next_page_id visits
// the pages; a page is sent when its age is above the replica's age.
//
// A whole patch lists memory blocks of at most PATCH_BLOCK_BYTES (256
// records, from the kernel's working memory) and then patch files of at
// most PATCH_FILE_BYTES, made in the kernel's temporary folder under the
// next "vrx%05d.tmp" name with exclusive creation (mode 0600), so that a
// file of the same name is never written over. Only blocks and files that
// vol_create_patch made and vol_destroy_patch has not yet freed are known
// to the kernel: the destroy frees or removes nothing else, so a pointer or
// path the caller changed is refused instead of freed.
//
// The pages are read through the buffer cache as they are when fixed: a
// patch of one committed state is taken inside a read transaction of the
// source (no writer runs meanwhile).
//
// Texts go to the session's message buffer; 0 success, 1 where stated,
// negative failure.
#ifndef SRC_TS_TS_VCP_H
#define SRC_TS_TS_VCP_H

#include <stdint.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-volmgr.h"

enum { PATCH_RECORD_SIZE = 4100, PATCH_BLOCK_RECORDS = 256 };
#define PATCH_BLOCK_BYTES (PATCH_RECORD_SIZE * PATCH_BLOCK_RECORDS)
#define PATCH_FILE_BYTES 419430400
// The most patch files any volume needs: 16384 segments (the 14 bits of a
// page id's segment) of the largest size.
static_assert((int64_t)TS_PATCH_MAX_FILES * (PATCH_FILE_BYTES / PATCH_RECORD_SIZE) >=
                  (int64_t)16384 * (DISK_SEGMENT_MAX_BYTES / DISK_PAGE_SIZE),
              "a patch of the largest volume fits the file limit");

// 0 when the magics agree and the replica's age is below this volume's;
// 1 "replica '%s' up-to-date." when it is not below; -1 "volume '%s' not a
// replica of '%s'." when the magics differ.
int vol_check_replica(C_VOLUME* v, int session, const char* replica_name, uint32_t replica_magic,
                      uint32_t replica_age);
// Fills buffer with the records of the pages from *cursor on, up to the
// segment of limit_page_id, newer than replica_age, while another record
// fits; *cursor becomes the next page to visit, *used the bytes written.
// 1 when nothing was written (the end). A buffer shorter than one record
// is refused (-1), never answered as the end.
int vol_get_next_patch_block(C_VOLUME* v, int session, int* cursor, int limit_page_id, uint32_t replica_age,
                             char* buffer, int size, int* used);


// Every page newer than replica_age, up to the last page of the extent that
// holds the volume's last used page, into blocks (while fewer than
// max_blocks exist and the working memory's free part stays at a quarter
// of what it was at the start), then files ("too many patch files (%d)."
// with max_files once they are all full). The four arrays are cleared
// first. *last_segment and *last_segment_bytes: the last used segment and
// its size up to that extent's end. On failure what was made stays listed
// for vol_destroy_patch.
int vol_create_patch(C_VOLUME* v, int session, uint32_t replica_age, char** blocks, int* block_bytes, int max_blocks,
                     char** files, int* file_bytes, int max_files, int* used_blocks, int* used_files,
                     int* last_segment, int* last_segment_bytes);
// Frees the listed blocks and removes the listed files, clearing each
// entry; a null entry is passed over, one the kernel did not make is
// refused ("patch block %d not made by the kernel." or "patch file %d not
// made by the kernel.") after the others were freed.
int vol_destroy_patch(char* msg, char** blocks, int block_count, char** files, int file_count);

// Replica side: applies a patch to the named volume (see ts-vcp-apply.cpp
// for the steps and what a cut leaves). 1 with "replica '%s' up-to-date."
// when the patch is empty or its header page is not newer than the
// replica's.
int volmgr_put_patch(char* msg, C_VOLUME_MANAGER* m, const char* name, char* const* blocks, const int* block_bytes,
                     int block_count, char* const* files, const int* file_bytes, int file_count, int last_segment,
                     int last_segment_bytes, int rate, int with_undo);
// Its two steps, for a caller that holds a session: the growth to the
// source's segments, and the records written with the throttle's rate
// (sys/sy-sock-throttle.h) and a progress line every 1000 pages.
int vol_grow_to(C_VOLUME* v, int session, int last_segment, int last_segment_bytes);
int vol_apply_patch(C_VOLUME* v, int session, char* const* blocks, const int* block_bytes, int block_count,
                    char* const* files, const int* file_bytes, int file_count, int rate, int with_undo);

#endif
