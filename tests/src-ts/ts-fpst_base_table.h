// A base table for an index under test: a table file whose rowid array
// counts a given number of records, so that reads by key stop at the
// table's last rowid as they do under the table layer.
#ifndef TESTS_SRC_TS_TS_FPST_BASE_TABLE_H
#define TESTS_SRC_TS_TS_FPST_BASE_TABLE_H

#include <stdint.h>

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-sfile.h"

// Opens the storage file file_no of the volume as a table whose rowid array
// counts `rows` records. *base is the open table (close it with
// sfile_close_table) even when the array could not be made; -1 on failure,
// the message in the session's buffer.
inline int open_base_table(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no, int32_t rows,
                           C_STORAGE_FILE** base) {
  *base = sfile_open_table(pool, session, volume_id, file_no);
  if (*base == nullptr) return -1;
  int32_t header = -1;
  if (parr_create(session, volume_id, (*base)->entry.file_no, 8, &header) != 0) return -1;
  if (parr_set_count(session, volume_id, (*base)->entry.file_no, header, rows) != 0) return -1;
  (*base)->entry.addr_array_header = header;
  return 0;
}

// Makes the table the index's base table (again after every acquire of
// the index, which starts without one).
inline void own_base_table(C_POST_DESC* d, C_STORAGE_FILE* base) {
  d->owner = base;
  d->owner_volume = base->volume_id;
  d->owner_file_no = base->entry.file_no;
}

#endif
