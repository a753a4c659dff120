// Typed records: plain records and CLOB records cut into pieces with a
// directory record.
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-bcache-fixed.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "sys/sy-text-out.h"

// Stores records that may be too long for one page: short data becomes one plain record, longer
// data is cut into piece records listed by a directory record, whose address stands for the whole.
// clob_insert writes the pieces before the directory, which needs their addresses. Reading and
// deleting go the other way: they copy the directory through read_head and then visit the pieces.
// record_total_length checks a record's head and gives -1 for a bad one, which the readers turn
// into an error. clob_format_chain prints the same structure as text.
#define CLOB_CELL 8
// Type word, total data length and piece count, four bytes each; the cells follow.
#define CLOB_HEAD 12
static_assert(CLOB_HEAD + CLOB_CELL * 506 == 4060, "the largest directory fills a plain record");

// A directory's cell i: the piece's page id (4 bytes) and slot (2 bytes).
static int32_t cell_page(const uint8_t* dir, int i) { return (int32_t)sy_get_le32(dir + CLOB_HEAD + CLOB_CELL * i); }
static int16_t cell_slot(const uint8_t* dir, int i) {
  return (int16_t)sy_get_le16(dir + CLOB_HEAD + CLOB_CELL * i + 4);
}

// The data length without the type word; a piece counts like a plain record, so 104 stored bytes
// give 100. For a directory it is the stored total, accepted only when all cells lie inside the
// record and that many pieces could hold it.
int record_total_length(const uint8_t* page, int slot) {
  const uint8_t* rec = page_record_ptr((uint8_t*)page, slot);
  int len = page_record_length(page, slot);
  if (rec == nullptr || len < 4) return -1;
  uint32_t type = sy_get_le32(rec);
  if (type == REC_TYPE_CLOB) {
    if (len < CLOB_HEAD) return -1;
    int32_t total = (int32_t)sy_get_le32(rec + 4), n = (int32_t)sy_get_le32(rec + 8);
    // In 64 bits: both values come from the page and may be anything.
    if (n < 0 || CLOB_HEAD + (int64_t)CLOB_CELL * n > len || total < 0 || (int64_t)total > (int64_t)n * REC_PIECE_DATA)
      return -1;
    return total;
  }
  if (type != REC_TYPE_PLAIN && type != REC_TYPE_PIECE) return -1;
  return len - 4;
}

static int check_length(int session, int length) {
  char* msg = session_message_buffer(session);
  if (length < 0) return sy_msg(msg, "data size error (%d)", length);
  if (length > REC_CLOB_MAX) return sy_msg(msg, "record too long (%d > %d)", length, REC_CLOB_MAX);
  return 0;
}

int clob_insert(C_STORAGE_FILE* f, int session, const void* data, int length, T_RECORD_ADDR* out) {
  int r = check_length(session, length);
  if (r < 0) return r;
  uint8_t type[4];
  if (length <= REC_PIECE_DATA) {
    sy_put_le32(type, REC_TYPE_PLAIN);
    return sfile_insert_record2(f, session, type, 4, data, length, out);
  }
  // Rounds up: 2 * REC_PIECE_DATA + 1 bytes give 3 pieces. dir has room for 506 cells and nothing
  // below checks n, so REC_CLOB_MAX must not exceed 506 * REC_PIECE_DATA.
  int n = (length + REC_PIECE_DATA - 1) / REC_PIECE_DATA;
  uint8_t dir[CLOB_HEAD + CLOB_CELL * 506];
  // A cell uses six of its eight bytes; zeroing gives the other two a fixed value in the stored
  // record.
  memset(dir, 0, sizeof(dir));
  sy_put_le32(dir, REC_TYPE_CLOB);
  sy_put_le32(dir + 4, (uint32_t)length);
  sy_put_le32(dir + 8, (uint32_t)n);
  sy_put_le32(type, REC_TYPE_PIECE);
  const uint8_t* p = (const uint8_t*)data;
  for (int i = 0; i < n; i++) {
    // What is left from piece i on, so only the last piece can be shorter than REC_PIECE_DATA.
    // Readers rely on this to compute a piece's number from an offset.
    int k = length - i * REC_PIECE_DATA;
    if (k > REC_PIECE_DATA) k = REC_PIECE_DATA;
    T_RECORD_ADDR a;
    if ((r = sfile_insert_record2(f, session, type, 4, p + (size_t)i * REC_PIECE_DATA, k, &a)) < 0) {
      // Pieces already stored would be lost space: take them back.
      for (int j = 0; j < i; j++) sfile_delete_record(f, session, cell_page(dir, j), cell_slot(dir, j), nullptr);
      return r;
    }
    sy_put_le32(dir + CLOB_HEAD + CLOB_CELL * i, (uint32_t)a.page_id);
    sy_put_le16(dir + CLOB_HEAD + CLOB_CELL * i + 4, (uint16_t)a.slot);
  }
  // Only the n cells in use are stored, and *out gets the directory's address, not a piece's.
  return sfile_insert_record(f, session, dir, CLOB_HEAD + CLOB_CELL * n, out);
}

// Type word and, for a directory, a copy of the directory.
static int read_head(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, uint32_t* type, uint8_t* dir,
                     int* total, T_RECORD_ADDR* resolved) {
  // A bad record is not a failure of this function: it returns 0 with *total -1, and with *type
  // 0xFFFFFFFF when there is no type word to read. Callers have to look at *total themselves.
  C_BUFFER* fr = sfile_fix_record(f, session, resolved, page_id, slot, 0);
  if (fr == nullptr) return -1;
  FixedPage hold(session);
  const uint8_t* rec = page_record_ptr(fr->page, resolved->slot);
  int len = page_record_length(fr->page, resolved->slot);
  int t = record_total_length(fr->page, resolved->slot);
  *type = rec != nullptr && len >= 4 ? sy_get_le32(rec) : 0xFFFFFFFFu;
  *total = t;
  // Copied while the page is still fixed, because rec points into it, and only when the head is
  // valid. dir must have room for the whole record; the callers that want it pass 4064 bytes.
  if (t >= 0 && *type == REC_TYPE_CLOB && dir != nullptr) memcpy(dir, rec, (size_t)len);
  bcache_unfix_page(wsp_bcache(), session, fr);
  return 0;
}

// Works from a copy of the directory, so the cells stay readable while the pieces are deleted. A
// directory with an invalid head is deleted without following its cells, which could point
// anywhere.
int clob_delete(C_STORAGE_FILE* f, int session, int32_t page_id, int slot) {
  uint8_t dir[4064];
  uint32_t type;
  int total;
  T_RECORD_ADDR at;
  int r = read_head(f, session, page_id, slot, &type, dir, &total, &at);
  if (r < 0) return r;
  if (type == REC_TYPE_CLOB && total >= 0) {
    int n = (int)sy_get_le32(dir + 8);
    for (int i = 0; i < n; i++)
      if ((r = sfile_delete_record(f, session, cell_page(dir, i), cell_slot(dir, i), nullptr)) < 0) return r;
  }
  return sfile_delete_record(f, session, page_id, slot, nullptr);
}

int clob_update(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, const void* data, int length,
                T_RECORD_ADDR* out) {
  int r = check_length(session, length);
  if (r < 0) return r;
  uint32_t type;
  int total;
  T_RECORD_ADDR at;
  if ((r = read_head(f, session, page_id, slot, &type, nullptr, &total, &at)) < 0) return r;
  // A directory is replaced even when the new data would fit a plain record. The record then gets
  // a new address, so the caller must go on with *out instead of page_id and slot.
  if (type == REC_TYPE_CLOB || length > REC_PIECE_DATA) {
    // The new copy first: when it cannot be stored (a full disk) the old
    // record is still whole.
    T_RECORD_ADDR fresh;
    if ((r = clob_insert(f, session, data, length, &fresh)) < 0) return r;
    if ((r = clob_delete(f, session, page_id, slot)) < 0) {
      // The data is safe in the new copy; the old one's space is lost.
      log_error_text("%s", session_message_buffer(session));
      write_log_line(4, "Warning: old record [%d.%d] not deleted after its update.\n", page_id, slot);
    }
    *out = fresh;
    return 0;
  }
  uint8_t buf[4 + REC_PIECE_DATA];
  // The type word is part of the stored record, so it is written anew and counted in length + 4.
  sy_put_le32(buf, REC_TYPE_PLAIN);
  memcpy(buf + 4, data, (size_t)length);
  return sfile_update_record(f, session, page_id, slot, buf, length + 4, 0, out);
}

// Copies bytes [from, from + n) of a piece's data.
static int copy_piece(C_STORAGE_FILE* f, int session, const uint8_t* dir, int i, int from, int n, uint8_t* to) {
  T_RECORD_ADDR at;
  C_BUFFER* fr = sfile_fix_record(f, session, &at, cell_page(dir, i), cell_slot(dir, i), 0);
  if (fr == nullptr) return -1;
  const uint8_t* rec = page_record_ptr(fr->page, at.slot);
  int len = page_record_length(fr->page, at.slot);
  int r = 0;
  if (rec == nullptr || len < 4 || sy_get_le32(rec) != REC_TYPE_PIECE || 4 + from + n > len)
    r = sy_msg(session_message_buffer(session), "corrupt CLOB piece %d at [%d.%d].", i, at.page_id, at.slot);
  else
    memcpy(to, rec + 4 + from, (size_t)n);
  // Reached for a corrupt piece as well, so the page is given back either way.
  bcache_unfix_page(wsp_bcache(), session, fr);
  return r;
}

// read_head for a read, which needs a whole record: a bad one is an
// internal error told apart by the caller's site code.
static int read_whole_head(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, uint32_t* type, uint8_t* dir,
                           int* total, T_RECORD_ADDR* at, int site) {
  int r = read_head(f, session, page_id, slot, type, dir, total, at);
  if (r < 0) return r;
  if (*total < 0)
    return sy_msg(session_message_buffer(session), "internal error (clob [%d.%d],[%d.%d]) %d (C%d).", page_id, slot,
                  at->page_id, at->slot, *total, site);
  return 0;
}

static int read_range(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, int offset, int count,
                      uint8_t* to, int* copied, int site) {
  uint8_t dir[4064];
  uint32_t type;
  int total;
  T_RECORD_ADDR at;
  int r = read_whole_head(f, session, page_id, slot, &type, dir, &total, &at, site);
  if (r < 0) return r;
  // Cuts the range to the data: with total 100, offset 90 and count 20 give 10 bytes, and offset
  // 100 gives 0, which is a success. Comparing count with total - offset avoids the sum offset +
  // count, which could overflow.
  int n = offset >= total ? 0 : (count < total - offset ? count : total - offset);
  if (n > 0 && type != REC_TYPE_CLOB) {
    // read_head has given the page back, so it is fixed again for the copy.
    C_BUFFER* fr = sfile_fix_record(f, session, &at, page_id, slot, 0);
    if (fr == nullptr) return -1;
    const uint8_t* rec = page_record_ptr(fr->page, at.slot);
    memcpy(to, rec + 4 + offset, (size_t)n);
    bcache_unfix_page(wsp_bcache(), session, fr);
  } else if (n > 0) {
    // The pieces of the range that are neighbours on the file come in with
    // one read a run, not one a page.
    const int last = (offset + n - 1) / REC_PIECE_DATA;
    for (int i = offset / REC_PIECE_DATA; i <= last;) {
      int k = i + 1;
      while (k <= last && (int64_t)cell_page(dir, k) == (int64_t)cell_page(dir, k - 1) + 1) k++;
      // Pieces on pages 10, 11, 12 and 20 give one call for 3 pages from 10; page 20 stands alone
      // and is left to copy_piece, which fixes every piece's page itself in any case.
      if (k - i > 1) bcache_read_ahead(wsp_bcache(), session, f->volume_id, f->entry.file_no, cell_page(dir, i), k - i);
      i = k;
    }
    int done = 0;
    // Only the first piece can start in its middle. With P for REC_PIECE_DATA, offset P + 10 and n
    // = P take P - 10 bytes from piece 1, starting at 10, and then 10 bytes from the start of
    // piece 2.
    for (int i = (offset) / REC_PIECE_DATA; done < n; i++) {
      int from = i == offset / REC_PIECE_DATA ? offset % REC_PIECE_DATA : 0;
      int k = REC_PIECE_DATA - from;
      if (k > n - done) k = n - done;
      if ((r = copy_piece(f, session, dir, i, from, k, to + done)) < 0) return r;
      done += k;
    }
  }
  *copied = n;
  return 0;
}

// A whole plain record copied under one fix of its page: 0, 1 when it is
// not one (a directory or a bad record, which the general way reads or
// reports), or a failure.
static int read_plain(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, C_GROW_BUFFER* gb, int* length) {
  T_RECORD_ADDR at;
  C_BUFFER* fr = sfile_fix_record(f, session, &at, page_id, slot, 0);
  if (fr == nullptr) return -1;
  const uint8_t* rec = page_record_ptr(fr->page, at.slot);
  int total = record_total_length(fr->page, at.slot);
  int r = 1;
  // The order of the tests matters: a total of 0 or more proves that rec is not null and has a
  // type word.
  if (total >= 0 && sy_get_le32(rec) != REC_TYPE_CLOB) {
    // An empty record still asks for one byte, so a reservation of zero bytes is never requested.
    if (sy_growbuf_reserve(gb, total > 0 ? total : 1) < 0) {
      r = sy_msg(session_message_buffer(session), "insufficient working memory %d (C6789).", total);
    } else {
      memcpy(gb->data, rec + 4, (size_t)total);
      gb->user0 = total;
      *length = total;
      r = 0;
    }
  }
  bcache_unfix_page(wsp_bcache(), session, fr);
  return r;
}

// read_plain settles anything but a directory or a bad record with one fix of its page, and only
// its answer 1 goes on from here. The general way then reads the head twice: here for the length
// to reserve, and in read_range for the cells.
int clob_read(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, C_GROW_BUFFER* gb, int* length) {
  int r = read_plain(f, session, page_id, slot, gb, length);
  if (r <= 0) return r;
  uint32_t type;
  int total;
  T_RECORD_ADDR at;
  r = read_whole_head(f, session, page_id, slot, &type, nullptr, &total, &at, 5921);
  if (r < 0) return r;
  if (sy_growbuf_reserve(gb, total > 0 ? total : 1) < 0)
    return sy_msg(session_message_buffer(session), "insufficient working memory %d (C6789).", total);
  int n = 0;
  if ((r = read_range(f, session, page_id, slot, 0, total, (uint8_t*)gb->data, &n, 5921)) < 0) return r;
  gb->user0 = n;
  *length = n;
  return 0;
}

int clob_read_part(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, int offset, int count, void* buf,
                   int* copied) {
  *copied = 0;
  // An empty request succeeds before the offset is checked or the record is looked up, so it says
  // nothing about whether the record exists.
  if (count == 0) return 0;
  if (offset < 0 || count < 0)
    return sy_msg(session_message_buffer(session), "bad range %d,%d of record [%d.%d].", offset, count, page_id,
                  slot);
  return read_range(f, session, page_id, slot, offset, count, (uint8_t*)buf, copied, 5922);
}

namespace {
// The place of a record, through a forward stub: the page fixed shared in
// fx, *at the resolved address, *via 1 when a stub was followed.
int resolve(C_STORAGE_FILE* f, int, FixedPage& fx, int32_t page_id, int slot, T_RECORD_ADDR* at, int* via) {
  *via = 0;
  at->page_id = page_id;
  at->slot = (int16_t)slot;
  int r = fx.fix(f->volume_id, f->entry.file_no, page_id, 0);
  if (r < 0) return r;
  // Only one stub is followed. Its target is read into *at before the second fix, while fx still
  // holds the stub's page.
  if (page_record_ptr(fx.page(), slot) != nullptr && page_record_flags(fx.page(), slot, RPAGE_FLAG_FORWARD)) {
    *at = page_read_forward(fx.page(), slot);
    *via = 1;
    if ((r = fx.fix(f->volume_id, f->entry.file_no, at->page_id, 0)) < 0) return r;
  }
  return 0;
}
}  // namespace

int clob_format_chain(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, char* text, size_t cap,
                      int* length) {
  FixedPage fx(session);
  T_RECORD_ADDR at;
  int via = 0;
  int r = resolve(f, session, fx, page_id, slot, &at, &via);
  if (r < 0) return r;
  const uint8_t* p = fx.page();
  int total = record_total_length(p, at.slot);
  if (total < 0) {
    // The slot entry is printed raw for a bad record, so the slot is checked against the page's
    // count and the maximum first. Entries lie four bytes apart going down from RPAGE_SLOT0, slot
    // 3 at RPAGE_SLOT0 - 12; a slot outside the range shows as (xFFFF.x0).
    int in = at.slot >= 0 && at.slot < rpage_used_slot_count(p) && at.slot < RPAGE_MAX_SLOTS;
    unsigned off = in ? sy_get_le16(p + RPAGE_SLOT0 - 4 * at.slot) : 0xFFFFu;
    unsigned lw = in ? sy_get_le16(p + RPAGE_SLOT0 + 2 - 4 * at.slot) : 0;
    sy_text_append(text, cap, length, "[%d.%d] slot %d/%d=(x%X.x%X)*", at.page_id, at.slot, at.slot,
                   rpage_used_slot_count(p), off, lw);
    return 0;
  }
  sy_text_append(text, cap, length, "[%d(%d,%d).%d]", page_id, disk_segment_of(page_id), disk_page_of(page_id), slot);
  if (via)
    sy_text_append(text, cap, length, "=>[%d(%d,%d).%d]", at.page_id, disk_segment_of(at.page_id),
                   disk_page_of(at.page_id), at.slot);
  sy_text_append(text, cap, length, " ");
  const uint8_t* rec = page_record_ptr((uint8_t*)p, at.slot);
  if (sy_get_le32(rec) != REC_TYPE_CLOB) {
    sy_text_append(text, cap, length, "%d byte.", total);
    return 0;
  }
  uint8_t dir[4064];
  memcpy(dir, rec, (size_t)page_record_length(p, at.slot));
  // rec points into the page released here, so the directory had to be copied first. From now on
  // each piece's page is fixed and released in turn.
  fx.release();
  int n = (int)sy_get_le32(dir + 8), counted = 0;
  for (int i = 0; i < n; i++) {
    int32_t pid = cell_page(dir, i);
    int ps = cell_slot(dir, i);
    T_RECORD_ADDR pa;
    int pvia = 0;
    // The piece's page is fixed only to learn whether a stub leads elsewhere; its type and length
    // are not checked. A failure ends the dump with the text so far already appended.
    if ((r = resolve(f, session, fx, pid, ps, &pa, &pvia)) < 0) return r;
    fx.release();
    sy_text_append(text, cap, length, "%d:[%d(%d,%d).%d]", i, pid, disk_segment_of(pid), disk_page_of(pid), ps);
    if (pvia)
      sy_text_append(text, cap, length, "=>[%d(%d,%d).%d]", pa.page_id, disk_segment_of(pa.page_id),
                     disk_page_of(pa.page_id), pa.slot);
    sy_text_append(text, cap, length, " ");
    // The piece's share is computed from the total, not read from its record: 2 * REC_PIECE_DATA +
    // 5 bytes in 3 pieces count as two full pieces and 5.
    int k = total - counted < REC_PIECE_DATA ? total - counted : REC_PIECE_DATA;
    counted += k;
  }
  sy_text_append(text, cap, length, "%d byte.", counted);
  return 0;
}
