// File table and name table of a volume.
#include "src-ts/ts-ftab.h"

#include <string.h>

#include "src-ts/ts-disk-int.h"
#include "sys/sy-msg.h"
#include "sys/sy-utf8.h"

// Keeps two tables on the pages of a volume: file entries, whose place follows from the file
// number, and names, each in a slot beside the number it stands for and found by searching page
// after page. File numbers come from a bitmap on page 0. The three are changed by separate calls,
// so taking a number writes neither an entry nor a name. Each function fixes the page it needs, in
// mode 1 where it may change it, and unfixes it on every way out. A name slot is free when its
// first byte is 0, and the page's count of used slots has to follow each change, since pages with
// a count of 0 are skipped.
static_assert(FTAB_ENTRIES_PER_PAGE * FTAB_ENTRY_SIZE <= DISK_PAGE_SIZE, "file entries fit a page");
// The 8 bytes before the slots are two counts: the total of names, kept on the first name page,
// and at byte 4 the used slots of the page itself.
static_assert(8 + NTAB_SLOTS * NTAB_ENTRY_SIZE == 4076, "name slots end where the unused tail begins");
// File f lies on page f / FTAB_ENTRIES_PER_PAGE + 1, so the highest number decides the last page;
// the name table begins right after, on page 144.
static_assert((DISK_MAX_FILES - 1) / FTAB_ENTRIES_PER_PAGE + 1 <= 143, "file table fits pages 1 to 143");

void ftab_entry_encode(const T_FILE_ENTRY* e, uint8_t* b) {
  memset(b, 0, FTAB_ENTRY_SIZE);
  // The order of this array is the layout on disk and must match the one in ftab_entry_decode.
  // table_page4 comes before table_page3 (bytes 32 and 36), and free_size_page is word 10, at byte
  // 40.
  const int32_t words[] = {e->file_no,        e->btree_root,        e->key_dir_header, e->text_dir,
                           e->reserved16,     e->addr_array_header, e->table_page1,    e->table_page2,
                           e->table_page4,    e->table_page3,       e->free_size_page, e->first_record_page};
  for (int i = 0; i < 12; i++) sy_put_le32(b + i * 4, (uint32_t)words[i]);
  sy_put_le16(b + 48, (uint16_t)e->kind);
  sy_put_le16(b + 50, (uint16_t)e->reserved50);
  sy_put_le32(b + 52, (uint32_t)e->trash_page);
  sy_put_le64(b + 56, e->type_flags);
  memcpy(b + 64, e->tail, 8);
}

void ftab_entry_decode(const uint8_t* b, T_FILE_ENTRY* e) {
  int32_t* words[] = {&e->file_no,        &e->btree_root,        &e->key_dir_header, &e->text_dir,
                      &e->reserved16,     &e->addr_array_header, &e->table_page1,    &e->table_page2,
                      &e->table_page4,    &e->table_page3,       &e->free_size_page, &e->first_record_page};
  for (int i = 0; i < 12; i++) *words[i] = (int32_t)sy_get_le32(b + i * 4);
  e->kind = (int16_t)sy_get_le16(b + 48);
  e->reserved50 = (int16_t)sy_get_le16(b + 50);
  e->trash_page = (int32_t)sy_get_le32(b + 52);
  e->type_flags = sy_get_le64(b + 56);
  memcpy(e->tail, b + 64, 8);
}

// Only the first word of the entry decides: -1 means deleted, and anything else, 0 included, does
// not. With E entries a page, file E + 2 is entry 2 of page 2. Number 0 is refused, so the first
// entry of page 1 is not used.
int disk_file_is_deleted(C_DISK* d, int session, int f, int* deleted) {
  char* msg = session_message_buffer(session);
  if (f <= 0 || f >= DISK_MAX_FILES) return sy_msg(msg, "invalid file no %d (C2342).", f);
  C_BUFFER* b;
  int r = disk_fix(d, session, f / FTAB_ENTRIES_PER_PAGE + 1, 0, &b);
  if (r < 0) return r;
  *deleted = (int32_t)sy_get_le32(b->page + (f % FTAB_ENTRIES_PER_PAGE) * FTAB_ENTRY_SIZE) == -1;
  disk_unfix(session, b);
  return 0;
}

// Mode 0 reads the entry, 1 writes it, and any other mode marks it deleted without using entry.
// Writing does not look at what was there, so it also replaces a deletion mark.
int disk_file_entry_io(C_DISK* d, int session, T_FILE_ENTRY* entry, int f, int mode) {
  char* msg = session_message_buffer(session);
  if (f <= 0 || f >= DISK_MAX_FILES) return sy_msg(msg, "invalid file no %d (C2342).", f);
  C_BUFFER* b;
  int r = disk_fix(d, session, f / FTAB_ENTRIES_PER_PAGE + 1, mode == 0 ? 0 : 1, &b);
  if (r < 0) return r;
  uint8_t* at = b->page + (f % FTAB_ENTRIES_PER_PAGE) * FTAB_ENTRY_SIZE;
  if (mode == 0) {
    if ((int32_t)sy_get_le32(at) == -1) {
      // Deletion overwrites only the first word, so the kind is still there for the message. It
      // has to be read before the page is unfixed.
      int kind = (int16_t)sy_get_le16(at + 48);
      disk_unfix(session, b);
      return sy_msg(msg, "file %d already deleted (%d, %d).", f, kind, -1);
    }
    ftab_entry_decode(at, entry);
    disk_unfix(session, b);
  } else if (mode == 1) {
    ftab_entry_encode(entry, at);
    disk_unfix_dirty(session, b);
  } else {
    sy_put_le32(at, 0xFFFFFFFFu);
    disk_unfix_dirty(session, b);
  }
  return 0;
}

// With -1 it takes the lowest free number, otherwise exactly the wanted one or a failure. Page 0
// stays fixed for writing from the test of the bit until it is set, so two callers cannot get the
// same number.
int disk_alloc_file_no(C_DISK* d, int session, int wanted, int* file_no) {
  char* msg = session_message_buffer(session);
  if (wanted != -1 && (wanted < 1 || wanted >= DISK_MAX_FILES)) return sy_msg(msg, "invalid file no %d (C2342).", wanted);
  C_BUFFER* h;
  int r = disk_fix(d, session, 0, 1, &h);
  if (r < 0) return r;
  uint8_t* bits = h->page + VH_FILE_BITMAP;
  int in_use = (int16_t)sy_get_le16(h->page + VH_FILES_IN_USE), f = -1;
  if (wanted == -1) {
    // A count at the limit skips the search, and f stays -1 as it does when no bit is free. The
    // search starts at 1 because 0 is not a valid file number.
    if (in_use < DISK_MAX_FILES)
      for (int i = 1; i < DISK_MAX_FILES && f < 0; i++)
        if (!bit_test(bits, i)) f = i;
    if (f < 0) {
      disk_unfix(session, h);
      return sy_msg(msg, "too many tables created (%d/%d).", in_use, DISK_MAX_FILES);
    }
  } else {
    if (bit_test(bits, wanted)) {
      disk_unfix(session, h);
      return sy_msg(msg, "file %d already exists.", wanted);
    }
    f = wanted;
  }
  sy_put_le16(h->page + VH_FILES_IN_USE, (uint16_t)(in_use + 1));
  bit_put(bits, f, 1);
  disk_unfix_dirty(session, h);
  *file_no = f;
  return 0;
}

namespace {

uint8_t* slot_at(C_BUFFER* b, int i) { return b->page + 8 + i * NTAB_ENTRY_SIZE; }
int page_used(const C_BUFFER* b) { return (int32_t)sy_get_le32(b->page + 4); }

// Adds n to the total on page 144.
int add_total(C_DISK* d, int session, int n) {
  C_BUFFER* b;
  int r = disk_fix(d, session, NTAB_FIRST_PAGE, 1, &b);
  if (r < 0) return r;
  sy_put_le32(b->page, (uint32_t)((int32_t)sy_get_le32(b->page) + n));
  disk_unfix_dirty(session, b);
  return 0;
}

// The comparison stops after the 32 bytes of the name field. The memchr then refuses a field
// without a terminator, which would otherwise match a longer name that merely begins with the same
// 32 bytes.
bool slot_holds(const uint8_t* slot, const char* name) {
  return slot[0] && strncmp((const char*)slot, name, 32) == 0 && memchr(slot, 0, 32);
}

}  // namespace

// Gives 1 when no page has a free slot. The limit is 31 bytes, not characters, which leaves room
// for the terminator. Names already in the table are not looked up here.
int disk_add_name(C_DISK* d, int session, const char* name, int file_no) {
  char* msg = session_message_buffer(session);
  if (strlen(name) >= 32) return sy_msg(msg, "identifier too long (<= %d).", NTAB_NAME_MAX);
  if (!name[0]) return sy_msg(msg, "empty identifier.");
  if (!sy_utf8_valid(name, strlen(name))) return sy_msg(msg, "identifier not valid UTF-8.");
  for (int p = 0; p < NTAB_PAGES; p++) {
    C_BUFFER* b;
    int r = disk_fix(d, session, NTAB_FIRST_PAGE + p, 1, &b);
    if (r < 0) return r;
    int used = page_used(b);
    if (used >= 0 && used <= NTAB_SLOTS - 1) {
      for (int i = 0; i < NTAB_SLOTS; i++) {
        uint8_t* s = slot_at(b, i);
        if (s[0]) continue;
        // Clears what is left of a removed name, since removal zeroes only its first byte.
        memset(s, 0, 32);
        memcpy(s, name, strlen(name));
        sy_put_le32(s + 32, (uint32_t)file_no);
        sy_put_le32(b->page + 4, (uint32_t)(used + 1));
        disk_unfix_dirty(session, b);
        return add_total(d, session, 1);
      }
    }
    disk_unfix(session, b);
  }
  return 1;
}

int disk_find_file_name(C_DISK* d, int session, const char* name, int* file_no) {
  int total = -1, seen = 0;
  for (int p = 0; p < NTAB_PAGES; p++) {
    // total is -1 until the first page has been read, so this test cannot end the search before
    // that.
    if (total >= 0 && seen > total) break;
    C_BUFFER* b;
    int r = disk_fix(d, session, NTAB_FIRST_PAGE + p, 0, &b);
    if (r < 0) return r;
    if (p == 0) total = (int32_t)sy_get_le32(b->page);
    if (page_used(b) > 0) {
      for (int i = 0; i < NTAB_SLOTS; i++) {
        const uint8_t* s = slot_at(b, i);
        if (!s[0]) continue;
        if (slot_holds(s, name)) {
          *file_no = (int32_t)sy_get_le32(s + 32);
          disk_unfix(session, b);
          return 0;
        }
        seen++;
      }
    }
    disk_unfix(session, b);
  }
  return 1;
}

int disk_remove_name(C_DISK* d, int session, const char* name) {
  for (int p = 0; p < NTAB_PAGES; p++) {
    C_BUFFER* b;
    int r = disk_fix(d, session, NTAB_FIRST_PAGE + p, 1, &b);
    if (r < 0) return r;
    int used = page_used(b), freed = 0;
    if (used > 0)
      for (int i = 0; i < NTAB_SLOTS; i++) {
        uint8_t* s = slot_at(b, i);
        if (slot_holds(s, name)) {
          // A zero first byte is all that marks the slot free; the rest of the name and the file
          // number stay until the slot is used again.
          s[0] = 0;
          freed++;
        }
      }
    if (freed) {
      sy_put_le32(b->page + 4, (uint32_t)(used - freed));
      disk_unfix_dirty(session, b);
      return add_total(d, session, -1);
    }
    disk_unfix(session, b);
  }
  return 1;
}

// Changes the file number in place, so the slot keeps its position and neither count needs a
// change. Gives 1 when the name is not found.
int disk_repoint_name(C_DISK* d, int session, const char* name, int file_no) {
  for (int p = 0; p < NTAB_PAGES; p++) {
    C_BUFFER* b;
    int r = disk_fix(d, session, NTAB_FIRST_PAGE + p, 1, &b);
    if (r < 0) return r;
    if (page_used(b) > 0)
      for (int i = 0; i < NTAB_SLOTS; i++) {
        uint8_t* s = slot_at(b, i);
        if (!slot_holds(s, name)) continue;
        sy_put_le32(s + 32, (uint32_t)file_no);
        disk_unfix_dirty(session, b);
        return 0;
      }
    disk_unfix(session, b);
  }
  return 1;
}

// Steps through the names in page and slot order: start with 0, 0 and pass the returned position
// to the next call until it gives 1. Positions are places, not ranks, so removing a name between
// two calls does not shift the others. name needs room for 32 bytes.
int disk_next_name(C_DISK* d, int session, char* name, int* file_no, int j, int i, int* next_page, int* next_slot) {
  if (j < 0 || i < 0 || j >= NTAB_PAGES || i >= NTAB_SLOTS) return 1;
  // Only the first page starts at slot i; the pages after it start at 0.
  for (int p = j; p < NTAB_PAGES; p++, i = 0) {
    C_BUFFER* b;
    int r = disk_fix(d, session, NTAB_FIRST_PAGE + p, 0, &b);
    if (r < 0) return r;
    if (page_used(b) > 0)
      for (int k = i; k < NTAB_SLOTS; k++) {
        const uint8_t* s = slot_at(b, k);
        if (!s[0]) continue;
        memcpy(name, s, 31);
        name[31] = 0;
        *file_no = (int32_t)sy_get_le32(s + 32);
        disk_unfix(session, b);
        // After the last slot the position moves to slot 0 of the next page. Behind the last page
        // that is NTAB_PAGES, which the range test at the top answers with 1, ending the walk.
        if (k == NTAB_SLOTS - 1) {
          *next_page = p + 1;
          *next_slot = 0;
        } else {
          *next_page = p;
          *next_slot = k + 1;
        }
        return 0;
      }
    disk_unfix(session, b);
  }
  return 1;
}
