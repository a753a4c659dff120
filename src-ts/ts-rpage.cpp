// Slotted record pages: the in-page operations.
#include "src-ts/ts-rpage.h"

#include <string.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "sys/sy-text-out.h"

// The page is the image of a cache frame or of a private frame.
static void rpage_set_dirty(uint8_t* page) { buf_set_dirty(bcache_frame_of_other(page), 1); }

// Adding 3 and clearing the two low bits gives 0 for 0, 8 for 5 and 8 for 8. Record space is
// counted in these units, so every record starts at a multiple of 4.
static inline int round4(int n) { return (n + 3) & ~3; }

// Records fill the page upwards from offset 0, while the directory grows downwards from
// RPAGE_SLOT0 with 4 bytes per slot: slot 3 lies 12 bytes below slot 0.
static inline int slot_pos(int slot) { return RPAGE_SLOT0 - 4 * slot; }
// The signed cast turns a stored 0xFFFF into -1, the mark of an empty slot.
static inline int slot_offset(const uint8_t* page, int slot) { return (int16_t)sy_get_le16(page + slot_pos(slot)); }
// The low bits hold the record's length, or the target's slot number in a forward stub; the flag
// bits share the same word.
static inline uint16_t slot_lenword(const uint8_t* page, int slot) { return sy_get_le16(page + slot_pos(slot) + 2); }
// Overwrites both halves of the entry, so a caller that wants to keep the flags must pass them in
// lenword.
static inline void set_slot(uint8_t* page, int slot, int offset, uint16_t lenword) {
  sy_put_le16(page + slot_pos(slot), (uint16_t)(int16_t)offset);
  sy_put_le16(page + slot_pos(slot) + 2, lenword);
}

// Record space a length word stands for: a forward stub keeps 4 bytes
// whatever its low bits say.
static inline int record_space(uint16_t lenword) {
  return (lenword & RPAGE_FLAG_FORWARD) ? 4 : round4(lenword & RPAGE_LEN_MASK);
}

int rpage_used_slot_count(const uint8_t* page) { return sy_get_le16(page + RPAGE_USED_SLOTS); }
int page_rid_count(const uint8_t* page) { return sy_get_le16(page + RPAGE_RID_COUNT); }
int page_used_bytes(const uint8_t* page) { return sy_get_le16(page + RPAGE_USED_BYTES); }
int32_t page_own_id(const uint8_t* page) { return (int32_t)sy_get_le32(page + RPAGE_OWN_ID); }
int32_t page_file_no(const uint8_t* page) { return (int32_t)sy_get_le32(page + RPAGE_FILE_NO); }

// RPAGE_USED_SLOTS is the offset of the slot count word and also the size of the area that records
// and directory share. Two slots and 24 used bytes leave RPAGE_USED_SLOTS - 32. The entry a new
// slot would need is not taken off.
int page_free_space(const uint8_t* page) {
  return RPAGE_USED_SLOTS - 4 * rpage_used_slot_count(page) - page_used_bytes(page);
}

// Resets the counters, the first directory entries and the page's identity. Old record bytes stay
// in place but are out of reach, because no slot is in use.
void rpage_init(uint8_t* page, int32_t file_no, int32_t page_id) {
  sy_put_le16(page + RPAGE_USED_SLOTS, 0);
  sy_put_le16(page + RPAGE_RID_COUNT, 0);
  sy_put_le16(page + RPAGE_USED_BYTES, 0);
  for (int i = 0; i < RPAGE_INIT_SLOTS; i++) set_slot(page, i, -1, 0);
  sy_put_le32(page + RPAGE_FILE_NO, (uint32_t)file_no);
  sy_put_le32(page + RPAGE_OWN_ID, (uint32_t)page_id);
  rpage_set_dirty(page);
}

// A slot that names a record inside the record area.
static bool slot_live(const uint8_t* page, int slot) {
  if (slot < 0 || slot >= rpage_used_slot_count(page) || slot >= RPAGE_MAX_SLOTS) return false;
  int off = slot_offset(page, slot);
  // The rounded space must end within the used bytes: with 24 used, a 5-byte record at offset 16
  // ends at 24 and is live, while one at 20 would end at 28 and is not.
  return off >= 0 && off + record_space(slot_lenword(page, slot)) <= page_used_bytes(page);
}

// The pointer leads into the page itself, so a later change that shifts records makes it stale.
uint8_t* page_record_ptr(uint8_t* page, int slot) { return slot_live(page, slot) ? page + slot_offset(page, slot) : nullptr; }

// Does not ask whether the slot is live. An emptied slot gives 0, and a forward stub gives its
// target's slot number, so test the forward flag first.
int page_record_length(const uint8_t* page, int slot) {
  if (slot < 0 || slot >= RPAGE_MAX_SLOTS) return 0;
  return slot_lenword(page, slot) & RPAGE_LEN_MASK;
}

int page_record_flags(const uint8_t* page, int slot, int mask) {
  if (slot < 0 || slot >= RPAGE_MAX_SLOTS) return 0;
  // The mask is cut down to the two flag bits, so length bits cannot leak into the answer.
  return slot_lenword(page, slot) & mask & (RPAGE_FLAG_FORWARD | RPAGE_FLAG_HIGH);
}

// Only adds flags; those already set stay. Clearing is left to rpage_clear_record_flags.
int page_set_record_flags(uint8_t* page, int slot, int flags) {
  if (!slot_live(page, slot)) return -1;
  uint16_t w = slot_lenword(page, slot) | (uint16_t)(flags & (RPAGE_FLAG_FORWARD | RPAGE_FLAG_HIGH));
  set_slot(page, slot, slot_offset(page, slot), w);
  rpage_set_dirty(page);
  return 0;
}

int rpage_clear_record_flags(uint8_t* page, int slot, int flags) {
  if (!slot_live(page, slot)) return -1;
  uint16_t w = slot_lenword(page, slot) & (uint16_t)~(flags & (RPAGE_FLAG_FORWARD | RPAGE_FLAG_HIGH));
  set_slot(page, slot, slot_offset(page, slot), w);
  rpage_set_dirty(page);
  return 0;
}

static int corrupt(char* msg, const uint8_t* page, const char* what) {
  return sy_msg(msg, "record page %d corrupt (%s).", page_own_id(page), what);
}

// Walks the whole directory and compares it with the three header counters. The slot count is
// tested first because it bounds the walk.
int rpage_check(char* msg, const uint8_t* page) {
  int n = rpage_used_slot_count(page), used = page_used_bytes(page);
  if (n > RPAGE_MAX_SLOTS) return corrupt(msg, page, "slot count");
  if (used % 4 != 0 || used > RPAGE_USED_SLOTS - 4 * n) return corrupt(msg, page, "used bytes");
  int live = 0, space = 0;
  for (int i = 0; i < n; i++) {
    // Only -1 means empty; any other negative offset fails the live test below.
    if (slot_offset(page, i) == -1) continue;
    if (!slot_live(page, i)) return corrupt(msg, page, "slot offset");
    live++;
    space += record_space(slot_lenword(page, i));
  }
  if (live != page_rid_count(page)) return corrupt(msg, page, "record count");
  // The spaces must add up to the used bytes exactly: a 5-byte record and a stub take 8 + 4, so
  // used must be 12. Deletes and resizes close their gaps to keep this true.
  if (space != used) return corrupt(msg, page, "record area");
  return 0;
}

// The checks every change makes before it moves bytes.
static int check_header(char* msg, const uint8_t* page) {
  int n = rpage_used_slot_count(page), used = page_used_bytes(page);
  if (n > RPAGE_MAX_SLOTS) return corrupt(msg, page, "slot count");
  if (used % 4 != 0 || used > RPAGE_USED_SLOTS - 4 * n) return corrupt(msg, page, "used bytes");
  return 0;
}

// Tells an absent record (slot out of range or emptied) from a damaged one (an offset that leaves
// the record area), with a different message for each.
static int check_slot(char* msg, const uint8_t* page, int slot) {
  if (check_header(msg, page) < 0) return -1;
  if (slot < 0 || slot >= rpage_used_slot_count(page) || slot_offset(page, slot) == -1)
    return sy_msg(msg, "no record in slot %d of page %d.", slot, page_own_id(page));
  if (!slot_live(page, slot)) return corrupt(msg, page, "slot offset");
  return 0;
}

// Moves the records behind end by delta (either way) and fixes the offsets
// of every other slot at or beyond end, and the used bytes.
static void shift_tail(uint8_t* page, int self, int end, int delta) {
  int used = page_used_bytes(page);
  if (delta == 0) return;
  // The ranges may overlap, hence memmove. With records at 0, 8 and 20 and 24 bytes used, growing
  // the middle one by 4 moves bytes 20 to 23 to 24, turns offset 20 into 24 and raises used to 28.
  memmove(page + end + delta, page + end, (size_t)(used - end));
  int n = rpage_used_slot_count(page);
  for (int i = 0; i < n; i++) {
    int off = slot_offset(page, i);
    // The record being changed is left out because an empty one starts exactly at end and would
    // otherwise be moved away with the tail.
    if (i != self && off != -1 && off >= end) set_slot(page, i, off + delta, slot_lenword(page, i));
  }
  sy_put_le16(page + RPAGE_USED_BYTES, (uint16_t)(used + delta));
}

static int add_parts(char* msg, uint8_t* page, const void* p1, int l1, const void* p2, int l2, int* out_slot,
                     int* out_used) {
  if (check_header(msg, page) < 0) return -1;
  int length = l1 + l2;
  int free_space = page_free_space(page);
  // The length shares its word with the flags, so a value above RPAGE_LEN_MASK would spill into
  // them.
  if (l1 < 0 || l2 < 0 || length > RPAGE_LEN_MASK)
    return sy_msg(msg, "record of %d bytes does not fit in page %d (free=%d).", length, page_own_id(page), free_space);
  int n = rpage_used_slot_count(page);
  // Takes the first emptied slot, so numbers of deleted records are used again and the directory
  // grows only when no slot is empty.
  int slot = 0;
  while (slot < n && slot_offset(page, slot) != -1) slot++;
  // A length of 10 needs 12 bytes in a reused slot and 16 when the directory must grow.
  int need = round4(length) + (slot == n ? 4 : 0);
  // Only logs, comparing the bare length without rounding or directory entry. The test after it
  // decides, and refuses before the page has been changed.
  if (free_space < length) {
    if (p2 == nullptr)
      write_log_line(LOG_WARNING, "Warning: adding %d byte to page %d (free=%d)..\n", length, page_own_id(page),
                free_space);
    else
      write_log_line(LOG_WARNING, "Warning: adding %d,%d byte to page %d (free=%d)..\n", l1, l2, page_own_id(page),
                free_space);
  }
  if (need > free_space)
    return sy_msg(msg, "record of %d bytes does not fit in page %d (free=%d).", length, page_own_id(page), free_space);
  if (slot == n) sy_put_le16(page + RPAGE_USED_SLOTS, (uint16_t)(n + 1));
  // With no gaps in the record area, the used bytes are also the offset where the next record
  // starts.
  int off = page_used_bytes(page);
  if (l1 > 0) memcpy(page + off, p1, (size_t)l1);
  if (l2 > 0) memcpy(page + off + l1, p2, (size_t)l2);
  set_slot(page, slot, off, (uint16_t)length);
  sy_put_le16(page + RPAGE_USED_BYTES, (uint16_t)(off + round4(length)));
  sy_put_le16(page + RPAGE_RID_COUNT, (uint16_t)(page_rid_count(page) + 1));
  rpage_set_dirty(page);
  if (out_slot) *out_slot = slot;
  // Includes the 4 directory bytes if a slot was added.
  if (out_used) *out_used = need;
  return 0;
}

int rpage_add_record(char* msg, uint8_t* page, const void* data, int length, int* slot, int* used) {
  return add_parts(msg, page, data, length, nullptr, 0, slot, used);
}

int rpage_add_record2(char* msg, uint8_t* page, const void* part1, int length1, const void* part2, int length2,
                      int* slot) {
  // An empty second part still reports the two-part warning.
  static const uint8_t none = 0;
  return add_parts(msg, page, part1, length1, part2 ? part2 : &none, length2, slot, nullptr);
}

// Resizes slot's record to new_len bytes, keeping its first keep bytes and
// the flag bits, writing data (data_len bytes) at data_at; answers the
// change of the record's space.
static int resize_parts(char* msg, uint8_t* page, int slot, int new_len, int keep_flags, int data_at,
                        const void* data, int data_len, int* delta_out) {
  if (check_slot(msg, page, slot) < 0) return -1;
  uint16_t w = slot_lenword(page, slot);
  int off = slot_offset(page, slot);
  // For a stub this is 4 bytes past its start, whatever its low bits say.
  int old_end = off + record_space(w);
  int new_end = off + round4(new_len);
  int delta = new_end - old_end;
  // Compares only the growth with the free space, since the slot already has its directory entry.
  // A shrinking record has a negative delta and passes.
  if (new_len < 0 || new_len > RPAGE_LEN_MASK || delta > page_free_space(page))
    return sy_msg(msg, "record of %d bytes does not fit in page %d (free=%d).", new_len, page_own_id(page),
                  page_free_space(page));
  // The tail must move before the data is written, or a growing record would overwrite its
  // neighbour. As data is read after the move, it must not point into the records being shifted.
  shift_tail(page, slot, old_end, delta);
  if (data_len > 0) memcpy(page + off + data_at, data, (size_t)data_len);
  // Flags outside keep_flags are dropped. The callers here pass RPAGE_FLAG_HIGH, so a resized stub
  // loses its forward flag and becomes an ordinary record.
  set_slot(page, slot, off, (uint16_t)((w & keep_flags) | new_len));
  rpage_set_dirty(page);
  *delta_out = delta;
  return 0;
}

int rpage_grow_record(char* msg, uint8_t* page, int slot, const void* data, int n, int* used) {
  if (check_slot(msg, page, slot) < 0) return -1;
  uint16_t w = slot_lenword(page, slot);
  // A stub's low bits are a slot number, so there is no length to append to.
  if (w & RPAGE_FLAG_FORWARD) return sy_msg(msg, "slot %d of page %d is a forward stub.", slot, page_own_id(page));
  int old = w & RPAGE_LEN_MASK, delta = 0;
  if (n < 0) return sy_msg(msg, "record of %d bytes does not fit in page %d (free=%d).", n, page_own_id(page), page_free_space(page));
  // The new bytes go right behind the old length, partly into the padding: 10 bytes plus 2 stay
  // within 12 and use no space, while 10 plus 3 use 4 more.
  if (resize_parts(msg, page, slot, old + n, RPAGE_FLAG_HIGH, old, data, n, &delta) < 0) return -1;
  if (used) *used = delta;
  return 0;
}

int rpage_resize_record(char* msg, uint8_t* page, int slot, const void* data, int n, int* freed) {
  int delta = 0;
  if (resize_parts(msg, page, slot, n, RPAGE_FLAG_HIGH, 0, data, n, &delta) < 0) return -1;
  // Counts rounded space and is negative when the record grew: from 20 to 9 bytes frees 8, from 9
  // to 20 gives -8.
  if (freed) *freed = -delta;
  return 0;
}

int rpage_delete_record(char* msg, uint8_t* page, int slot, int* freed) {
  if (check_slot(msg, page, slot) < 0) return -1;
  int off = slot_offset(page, slot);
  int space = record_space(slot_lenword(page, slot));
  shift_tail(page, slot, off + space, -space);
  // The entry is emptied but stays in the directory, so the other records keep their slot numbers.
  set_slot(page, slot, -1, 0);
  sy_put_le16(page + RPAGE_RID_COUNT, (uint16_t)(page_rid_count(page) - 1));
  rpage_set_dirty(page);
  // Leaves out the 4 directory bytes, which remain in use.
  if (freed) *freed = space;
  return 0;
}

// The target's page id goes into the 4 record bytes and its slot number into the length bits. The
// slot must already own 4 bytes, which both callers make sure of.
static void write_stub(uint8_t* page, int slot, T_RECORD_ADDR target, uint16_t keep) {
  sy_put_le32(page + slot_offset(page, slot), (uint32_t)target.page_id);
  set_slot(page, slot, slot_offset(page, slot), (uint16_t)(keep | RPAGE_FLAG_FORWARD | (target.slot & RPAGE_LEN_MASK)));
  rpage_set_dirty(page);
}

int rpage_make_forward(char* msg, uint8_t* page, int slot, T_RECORD_ADDR target) {
  int delta = 0;
  uint8_t id[4];
  sy_put_le32(id, (uint32_t)target.page_id);
  // Brings the record to exactly 4 bytes first: one of 20 bytes frees 16, while an empty one needs
  // 4 free bytes and can fail.
  if (resize_parts(msg, page, slot, 4, RPAGE_FLAG_HIGH, 0, id, 4, &delta) < 0) return -1;
  write_stub(page, slot, target, slot_lenword(page, slot) & RPAGE_FLAG_HIGH);
  return 0;
}

int rpage_set_forward(char* msg, uint8_t* page, int slot, T_RECORD_ADDR target) {
  if (check_slot(msg, page, slot) < 0) return -1;
  uint16_t w = slot_lenword(page, slot);
  // Nothing is moved here, so the slot must already take 4 bytes: an existing stub, or a record of
  // 1 to 4 bytes.
  if (record_space(w) != 4) return sy_msg(msg, "slot %d of page %d is not 4 bytes long.", slot, page_own_id(page));
  write_stub(page, slot, target, w & RPAGE_FLAG_HIGH);
  return 0;
}

T_RECORD_ADDR page_read_forward(const uint8_t* page, int slot) {
  // Page -1 is the answer for a slot that is not live or not a stub, and callers test for it.
  T_RECORD_ADDR a = {-1, -1};
  if (!slot_live(page, slot)) return a;
  uint16_t w = slot_lenword(page, slot);
  if (!(w & RPAGE_FLAG_FORWARD)) return a;
  a.page_id = (int32_t)sy_get_le32(page + slot_offset(page, slot));
  a.slot = (int16_t)(w & RPAGE_LEN_MASK);
  return a;
}

// Writes a readable dump of one record. It reads the raw slot words without the live test, so it
// can also report on a damaged slot; length gets the count in every case.
void rpage_format_record(const uint8_t* page, int slot, char* text, size_t cap, int* length) {
  int count = 0;
  if (slot < 0 || slot >= RPAGE_MAX_SLOTS) {
    sy_text_append(text, cap, &count, "page type mismatched (%X,%X).\n", 0, 0);
    *length = count;
    return;
  }
  uint16_t raw_off = sy_get_le16(page + slot_pos(slot));
  uint16_t raw_len = slot_lenword(page, slot);
  int off = (int16_t)raw_off, len = raw_len & RPAGE_LEN_MASK;
  // A record must lie inside the page for its bytes to be shown.
  if (len > RPAGE_SIZE || off < 0 || off > RPAGE_SIZE || off + len > RPAGE_SIZE) {
    sy_text_append(text, cap, &count, "page type mismatched (%X,%X).\n", raw_off, raw_len);
    *length = count;
    return;
  }
  sy_text_append(text, cap, &count, "Offset = %d (%X)\n", off, raw_off);
  sy_text_append(text, cap, &count, "Length = %d (%X)\n", len, raw_len);
  // Shows 16 bytes per row: a 20-byte record gives row 00000 with 16 bytes and row 00016 with 4.
  for (int at = 0; at < len; at += 16) {
    int k = len - at < 16 ? len - at : 16;
    sy_text_append(text, cap, &count, "%05d: ", at);
    for (int i = 0; i < k; i++) sy_text_append(text, cap, &count, "%02X ", page[off + at + i]);
    char shown[17];
    for (int i = 0; i < k; i++) {
      uint8_t c = page[off + at + i];
      // Control characters, 127 and 255 become blanks so that they cannot break up the row.
      shown[i] = (c < 32 || c == 127 || c == 255) ? ' ' : (char)c;
    }
    shown[k] = 0;
    sy_text_append(text, cap, &count, "[%s]\n", shown);
  }
  *length = count;
}
