// Record addresses and the ACLOB record store: a table's records as byte
// strings in a storage file, found by dense rowid through a page array of
// record addresses, with the table's trash box beside it.
//
// T_RECORD_ADDR on disk (6 bytes, little-endian): 0 int32 page id,
// 4 int16 slot; (-1, -1) is the null address.
//
// Rowid page array element (6 + e bytes; tables use e = 0):
//   0 int32 page id, 4 int16 slot, 6.. e bytes of the caller's per-rowid data
// Page id 0: never written; the null address: wiped out.
//
// The ACLOB file's entry keeps the array's header page at byte 20 and the
// trash box's first page at byte 52.
//
// Rowid states: 0 live, 1 in the trash box, 2 wiped out, 3 beyond the
// element count, 4 never written.
#ifndef SRC_TS_TS_ACLB_H
#define SRC_TS_TS_ACLB_H

#include <stdint.h>

#include "src-ts/ts-rpage.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-tbox.h"
#include "sys/sy-buf-grow.h"

#define RADDR_SIZE 6

void raddr_init(T_RECORD_ADDR* a);
void raddr_copy(T_RECORD_ADDR* to, const T_RECORD_ADDR* from);
void raddr_set(T_RECORD_ADDR* a, int32_t value);
int raddr_page_is(const T_RECORD_ADDR* a, int32_t page_id);
// The opposite test: 1 when the page id is not page_id (with -1: the
// address names a record).
int raddr_page_is_not(const T_RECORD_ADDR* a, int32_t page_id);
// Sets the address to a page and a slot.
void raddr_fill(T_RECORD_ADDR* a, int32_t page_id, int16_t slot);
// Writes the 6-byte stored form with both fields filled from one value
// (-1 gives the stored null address: six 0xFF bytes).
void raddr_pack_fill(uint8_t* at, int32_t value);
int raddr_equals(const T_RECORD_ADDR* a, const T_RECORD_ADDR* b);
int raddr_differs(const T_RECORD_ADDR* a, const T_RECORD_ADDR* b);
void raddr_put(uint8_t* at, const T_RECORD_ADDR* a);
void raddr_get(const uint8_t* at, T_RECORD_ADDR* a);

// The ACLOB part of an open storage file. The map of the rowid array
// (ts-parr.h; null without memory) serves the array whose header page it
// was made for, so that a rowid's state costs a fix of one data page.
struct T_PARR_MAP;
struct C_ACLOB {
  C_TRASH_BOX tbox;
  T_PARR_MAP* addr_map;
  int32_t map_header;
};

enum { ACLB_LIVE = 0, ACLB_TRASHED = 1, ACLB_WIPED = 2, ACLB_BEYOND = 3, ACLB_UNWRITTEN = 4 };

int aclb_create(int session, int volume_id, const char* name, int extra, int* file_no);
// The same under a wanted file number (-1: a new one), as a truncated table
// keeps its own.
int aclb_create_at(int session, int volume_id, int wanted, const char* name, int extra, int* file_no);
// Through the kernel's storage-file pool (sfpool_kernel).
C_STORAGE_FILE* aclb_acquire(int session, int volume_id, const char* name);
C_STORAGE_FILE* aclb_acquire_by_number(int session, int volume_id, int file_no);
int aclb_release(int session, C_STORAGE_FILE* f);
int aclb_open(C_STORAGE_FILE* f, int session);
void aclb_close(C_STORAGE_FILE* f);
// Frees the ACLOB object whatever the holders (the pool empties objects).
void aclb_free_object(C_STORAGE_FILE* f);

// data: e bytes of per-rowid data or null.
int aclb_insert(C_STORAGE_FILE* f, int session, const void* rec, int length, const void* data, int32_t* rowid,
                int32_t* stored);
int aclb_insert_at(C_STORAGE_FILE* f, int session, const void* rec, int length, const void* data, int32_t rowid);
int aclb_get_state(C_STORAGE_FILE* f, int session, int32_t rowid, T_RECORD_ADDR* addr, int* state);
int aclb_update(C_STORAGE_FILE* f, int session, int32_t rowid, const void* rec, int length, const void* data);
int ReadACLOB(C_STORAGE_FILE* f, int session, int32_t rowid, C_GROW_BUFFER* gb, int* length);
// The same for a live record only: 1 without a text for any other state, so
// that a reader of live rows learns the state and the address in one look.
int aclb_read_live(C_STORAGE_FILE* f, int session, int32_t rowid, C_GROW_BUFFER* gb, int* length);
int WipeOutACLOB(C_STORAGE_FILE* f, int session, int32_t rowid);
int aclb_write_addr(C_STORAGE_FILE* f, int session, int32_t rowid, const T_RECORD_ADDR* addr);
C_TRASH_BOX* sfile_get_trash_box(C_STORAGE_FILE* f);

#endif
