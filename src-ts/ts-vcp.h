// Incremental copy, source side: whether another volume is this one's
// replica and behind it, and the pages it lacks as patch records.
//
// A patch record is 4100 bytes, little-endian:
//   +0  4     page id (segment << 17 | page number)
//   +4  4096  the page's image on the source
// Records go out in ascending page-id order as disk_next_page_id visits
// the pages; a page is sent when its age is above the replica's age.
//
// Texts go to the session's message buffer; 0 success, 1 where stated,
// negative failure.
#ifndef SRC_TS_TS_VCP_H
#define SRC_TS_TS_VCP_H

#include <stdint.h>

#include "src-ts/ts-volmgr.h"

enum { PATCH_RECORD_SIZE = 4100 };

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

#endif
