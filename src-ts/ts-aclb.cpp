// The ACLOB record store over the records of a storage file.
#include "src-ts/ts-aclb.h"

#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-bcache-fixed.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

static_assert(RADDR_SIZE == 6, "record addresses are stored in 6 bytes");

// Leaves both fields as they are, so a new local address holds no usable value until raddr_set,
// raddr_fill or raddr_get has filled it.
void raddr_init(T_RECORD_ADDR* a) { (void)a; }
void raddr_copy(T_RECORD_ADDR* to, const T_RECORD_ADDR* from) { *to = *from; }
// Puts one value in both fields, the slot keeping just its low 16 bits: -1 gives the null address
// (-1, -1), while 70000 would give page 70000 and slot 4464.
void raddr_set(T_RECORD_ADDR* a, int32_t v) {
  a->page_id = v;
  a->slot = (int16_t)v;
}
int raddr_page_is(const T_RECORD_ADDR* a, int32_t page_id) { return a->page_id == page_id; }
int raddr_page_is_not(const T_RECORD_ADDR* a, int32_t page_id) { return a->page_id != page_id; }
void raddr_fill(T_RECORD_ADDR* a, int32_t page_id, int16_t slot) {
  a->page_id = page_id;
  a->slot = slot;
}
void raddr_pack_fill(uint8_t* at, int32_t value) {
  T_RECORD_ADDR a;
  raddr_set(&a, value);
  raddr_put(at, &a);
}
int raddr_equals(const T_RECORD_ADDR* a, const T_RECORD_ADDR* b) {
  return a->page_id == b->page_id && a->slot == b->slot;
}
int raddr_differs(const T_RECORD_ADDR* a, const T_RECORD_ADDR* b) { return !raddr_equals(a, b); }
// The casts to unsigned keep the bit patterns, so negative values survive the trip through
// raddr_get. Page 258, slot 3 is stored as the bytes 02 01 00 00 03 00.
void raddr_put(uint8_t* at, const T_RECORD_ADDR* a) {
  sy_put_le32(at, (uint32_t)a->page_id);
  sy_put_le16(at + 4, (uint16_t)a->slot);
}
void raddr_get(const uint8_t* at, T_RECORD_ADDR* a) {
  a->page_id = (int32_t)sy_get_le32(at);
  a->slot = (int16_t)sy_get_le16(at + 4);
}

static const char kSite[] = "src-ts/ts-aclb1";

int aclb_create(int session, int volume_id, const char* name, int extra, int* out) {
  return aclb_create_at(session, volume_id, -1, name, extra, out);
}

// Builds the store in steps: the file, its rowid array, a formatted trash page, and last the file
// entry that names both pages. The out parameter is written after the last step, so on failure it
// keeps the caller's value.
int aclb_create_at(int session, int volume_id, int wanted, const char* name, int extra, int* out) {
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  char* msg = session_message_buffer(session);
  if (pool == nullptr) return sy_msg(msg, "no storage-file pool.");
  // An element is the 6-byte address plus the extra bytes and may not exceed 4096, so extra runs
  // from 0 to 4090.
  if (extra < 0 || extra > 4096 - RADDR_SIZE) return sy_msg(msg, "per-rowid data size %d out of range.", extra);
  int file_no = -1;
  int r = sfile_create(pool, session, volume_id, wanted, name, &file_no);
  if (r != 0) return r;
  int32_t header = -1, trash = -1;
  if ((r = parr_create(session, volume_id, file_no, RADDR_SIZE + extra, &header)) < 0) return r;
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) return sy_msg(msg, "volume %d not open.", volume_id);
  if ((r = disk_alloc_page(d, session, file_no, -1, &trash)) < 0) return r;
  {
    // The inner block ends the life of fx before the file entry is read and written.
    FixedPage fx(session);
    if ((r = fx.fresh(volume_id, file_no, trash)) < 0) return r;
    memset(fx.page(), 0, 4096);
    tbox_format_page(fx.page());
    fx.dirty();
  }
  T_FILE_ENTRY e;
  // The entry is read first (last argument 0) and written back whole (1), so its other fields keep
  // their values.
  if ((r = disk_file_entry_io(d, session, &e, file_no, 0)) < 0) return r;
  e.addr_array_header = header;
  e.trash_page = trash;
  if ((r = disk_file_entry_io(d, session, &e, file_no, 1)) < 0) return r;
  *out = file_no;
  return 0;
}

// The first opener builds the ACLOB object under the file lock; later openers find it in place and
// share it. The object is attached to the file after its fields are filled.
int aclb_open(C_STORAGE_FILE* f, int session) {
  sfile_lock(f);
  if (f->aclob == nullptr) {
    C_ACLOB* a = (C_ACLOB*)sfile_mem_alloc(f->heap, kSite, __LINE__, sizeof(C_ACLOB));
    if (a == nullptr) {
      sfile_unlock(f);
      return sy_msg(session_message_buffer(session), "insufficient working memory (C3110).");
    }
    tbox_init(&a->tbox, f->volume_id, f->entry.file_no, f->entry.trash_page);
    a->addr_map = parr_map_new();
    // Remembered so that aclb_get_state can tell whether the map still belongs to the array named
    // in the file entry.
    a->map_header = f->entry.addr_array_header;
    f->aclob = a;
  }
  sfile_unlock(f);
  return 0;
}

// Takes no lock itself; aclb_close calls it with the file lock held. The trash box and the map go
// before the memory that holds them, and the null pointer lets a later aclb_open build a new
// object.
void aclb_free_object(C_STORAGE_FILE* f) {
  if (f->aclob == nullptr) return;
  tbox_destroy(&f->aclob->tbox);
  parr_map_free(f->aclob->addr_map);
  sfile_mem_free(f->heap, f->aclob);
  f->aclob = nullptr;
}

void aclb_close(C_STORAGE_FILE* f) {
  sfile_lock(f);
  // A count of 1 is the caller's own use, so the object goes with the last user and stays while
  // others have the file open.
  if (sfile_use_count(f) <= 1) aclb_free_object(f);
  sfile_unlock(f);
}

// Takes over an open file and either returns it with its ACLOB object ready or closes it and
// returns null, so on null the caller has nothing to release. A null file passes straight through.
static C_STORAGE_FILE* opened(int session, C_STORAGE_FILE* f) {
  if (f == nullptr) return nullptr;
  // A record store needs both pages, and a page number of 0 or less means the entry does not name
  // one.
  if (f->entry.addr_array_header <= 0 || f->entry.trash_page <= 0) {
    sy_msg(session_message_buffer(session), "file %d is not a record store.", f->entry.file_no);
    sfile_close_table(sfpool_kernel(), session, f);
    return nullptr;
  }
  if (aclb_open(f, session) < 0) {
    sfile_close_table(sfpool_kernel(), session, f);
    return nullptr;
  }
  return f;
}

C_STORAGE_FILE* aclb_acquire(int session, int volume_id, const char* name) {
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  if (pool == nullptr) return nullptr;
  return opened(session, sfile_open_table_by_name(pool, session, volume_id, name));
}

C_STORAGE_FILE* aclb_acquire_by_number(int session, int volume_id, int file_no) {
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  if (pool == nullptr) return nullptr;
  return opened(session, sfile_open_table(pool, session, volume_id, file_no));
}

// The order matters: aclb_close tests the use count while this caller still holds the file, and f
// must not be touched once sfile_close_table has given it up.
int aclb_release(int session, C_STORAGE_FILE* f) {
  if (f == nullptr) return -1;
  aclb_close(f);
  return sfile_close_table(sfpool_kernel(), session, f);
}

C_TRASH_BOX* sfile_get_trash_box(C_STORAGE_FILE* f) { return f->aclob != nullptr ? &f->aclob->tbox : nullptr; }

// Passes r through unchanged and logs the session's message when it is negative. Callers hand in
// their own __LINE__, so the log tells which step failed.
static int array_op_site(int session, int r, int line) {
  if (r < 0) log_error_site(session_message_buffer(session), kSite, line);
  return r;
}

// Stores the record first, because the array element needs the address that clob_insert returns.
// The new rowid and the stored count come back from the append.
int aclb_insert(C_STORAGE_FILE* f, int session, const void* rec, int length, const void* data, int32_t* rowid,
                int32_t* stored) {
  T_RECORD_ADDR a;
  int r = clob_insert(f, session, rec, length, &a);
  if (r < 0) return array_op_site(session, r, __LINE__);
  uint8_t b[RADDR_SIZE];
  raddr_put(b, &a);
  r = parr_append_counted(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, rowid, stored, b,
                          RADDR_SIZE, data);
  return array_op_site(session, r < 0 ? r : 0, __LINE__);
}

// Like aclb_insert, but the caller names the rowid; the rowid that the append reports in got is
// not passed on.
int aclb_insert_at(C_STORAGE_FILE* f, int session, const void* rec, int length, const void* data, int32_t rowid) {
  T_RECORD_ADDR a;
  int r = clob_insert(f, session, rec, length, &a);
  if (r < 0) return array_op_site(session, r, __LINE__);
  uint8_t b[RADDR_SIZE];
  raddr_put(b, &a);
  int32_t got = -1;
  r = parr_append(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, rowid, &got, b, RADDR_SIZE,
                  data);
  return array_op_site(session, r < 0 ? r : 0, __LINE__);
}

// Reads the rowid's array element and derives the state from it, asking the trash box last and
// just for elements that hold a real address. The address is set to null first, so it names a
// record on return only for a live or trashed rowid.
int aclb_get_state(C_STORAGE_FILE* f, int session, int32_t rowid, T_RECORD_ADDR* addr, int* state) {
  raddr_set(addr, -1);
  // A map made for another header page would lead to the wrong data pages, so on a mismatch the
  // read gets a null map instead.
  T_PARR_MAP* map =
      f->aclob != nullptr && f->aclob->map_header == f->entry.addr_array_header ? f->aclob->addr_map : nullptr;
  uint8_t b[RADDR_SIZE];
  int r = parr_read_mapped(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, map, rowid, b,
                           RADDR_SIZE, nullptr);
  if (r < 0) return array_op_site(session, r, __LINE__);
  if (r == 1) {
    *state = ACLB_BEYOND;
    return 0;
  }
  T_RECORD_ADDR a;
  raddr_get(b, &a);
  // Page 0 marks an element nobody has written. Such a rowid lies within the element count, unlike
  // one beyond it, which the read answered with 1.
  if (a.page_id == 0) {
    *state = ACLB_UNWRITTEN;
    return 0;
  }
  if (a.page_id == -1 && a.slot == -1) {
    *state = ACLB_WIPED;
    return 0;
  }
  if (f->aclob == nullptr) return sy_msg(session_message_buffer(session), "record store of file %d not open.", f->entry.file_no);
  r = tbox_contains(&f->aclob->tbox, session, rowid);
  if (r < 0) return array_op_site(session, r, __LINE__);
  *addr = a;
  *state = r == 0 ? ACLB_TRASHED : ACLB_LIVE;
  return 0;
}

// Keeps the text already in the buffer in the log before it is replaced.
static void log_old_text(int session) {
  char* msg = session_message_buffer(session);
  if (msg[0] != 0) write_log_line(8, "%s\n", msg);
}

// Replaces the address of an existing rowid and passes null for the per-rowid data. A rowid beyond
// the array becomes an error with a text, after the older text has gone to the log.
int aclb_write_addr(C_STORAGE_FILE* f, int session, int32_t rowid, const T_RECORD_ADDR* addr) {
  uint8_t b[RADDR_SIZE];
  raddr_put(b, addr);
  int r = parr_write(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, rowid, b, RADDR_SIZE,
                     nullptr);
  if (r == 1) {
    log_old_text(session);
    return sy_msg(session_message_buffer(session), "rowid %d out-of-range (C6155).", rowid);
  }
  return r;
}

int aclb_update(C_STORAGE_FILE* f, int session, int32_t rowid, const void* rec, int length, const void* data) {
  char* msg = session_message_buffer(session);
  T_RECORD_ADDR a;
  int state = ACLB_BEYOND;
  int r = aclb_get_state(f, session, rowid, &a, &state);
  if (r < 0) return array_op_site(session, r, __LINE__);
  if (state == ACLB_TRASHED || state == ACLB_WIPED) return sy_msg(msg, "rowid %d already deleted (unable to update).", rowid);
  // What is left here is a rowid beyond the array or one never written; both get the same text.
  if (state != ACLB_LIVE) {
    log_old_text(session);
    return sy_msg(msg, "record %d out-of-range (cannot update).", rowid);
  }
  T_RECORD_ADDR moved;
  if ((r = clob_update(f, session, a.page_id, a.slot, rec, length, &moved)) < 0)
    return array_op_site(session, r, __LINE__);
  // The array is touched only when needed. A record at page 40, slot 2 that stays there needs no
  // write unless the caller brings new data; if it moved to page 57, slot 0, the element must
  // follow or the rowid would point at the old place.
  if (data == nullptr && raddr_equals(&a, &moved)) return 0;
  uint8_t b[RADDR_SIZE];
  raddr_put(b, &moved);
  r = parr_write(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, rowid, b, RADDR_SIZE, data);
  return r < 0 ? r : 0;
}

// Reads trashed records as well as live ones, in contrast to aclb_read_live. Every failure,
// whether from the state lookup, the state itself or the read, falls through to the one log line
// at the end.
int ReadACLOB(C_STORAGE_FILE* f, int session, int32_t rowid, C_GROW_BUFFER* gb, int* length) {
  char* msg = session_message_buffer(session);
  T_RECORD_ADDR a;
  int state = ACLB_BEYOND;
  int r = aclb_get_state(f, session, rowid, &a, &state);
  if (r == 0) {
    if (state == ACLB_LIVE || state == ACLB_TRASHED) {
      if ((r = clob_read(f, session, a.page_id, a.slot, gb, length)) == 0) return 0;
    } else if (state == ACLB_WIPED) {
      r = sy_msg(msg, "record %d permanently deleted (C8195).", rowid);
    } else {
      log_old_text(session);
      r = sy_msg(msg, "record %d out-of-range (C8196).", rowid);
    }
  }
  write_log_line(8, "ReadACLOB(rowid %d) %s\n", rowid, msg);
  return r;
}

int aclb_read_live(C_STORAGE_FILE* f, int session, int32_t rowid, C_GROW_BUFFER* gb, int* length) {
  T_RECORD_ADDR a;
  int state = ACLB_BEYOND;
  int r = aclb_get_state(f, session, rowid, &a, &state);
  // Tested before the read, so a rowid that is not live costs no record access and leaves no log
  // line.
  if (r == 0 && state != ACLB_LIVE) return 1;
  if (r == 0 && (r = clob_read(f, session, a.page_id, a.slot, gb, length)) == 0) return 0;
  write_log_line(8, "ReadACLOB(rowid %d) %s\n", rowid, session_message_buffer(session));
  return r;
}

// Removes a live or trashed record for good. The record is deleted, then its address is set to
// null, then the stored count is adjusted, each step running only if the one before returned 0.
// Wiping a rowid twice is no error: the second call finds the null address and returns 0.
int WipeOutACLOB(C_STORAGE_FILE* f, int session, int32_t rowid) {
  char* msg = session_message_buffer(session);
  T_RECORD_ADDR a, none;
  raddr_set(&none, -1);
  int state = ACLB_BEYOND;
  int r = aclb_get_state(f, session, rowid, &a, &state);
  if (r == 0) {
    if (state == ACLB_WIPED) return 0;
    if (state == ACLB_LIVE || state == ACLB_TRASHED) {
      r = clob_delete(f, session, a.page_id, a.slot);
      if (r == 0) r = aclb_write_addr(f, session, rowid, &none);
      // The stored count drops by one for a record that was live; wiping a trashed one leaves it
      // alone.
      if (r == 0 && state == ACLB_LIVE)
        r = parr_add_stored(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, -1);
      if (r == 0) return 0;
    } else {
      log_old_text(session);
      r = sy_msg(msg, "record %d out-of-range (C8197).", rowid);
    }
  }
  write_log_line(8, "WipeOutACLOB(rowid %d) %s\n", rowid, msg);
  // A positive result from one of the steps is turned into -1, so callers see a negative value for
  // each failure.
  return r < 0 ? r : -1;
}
