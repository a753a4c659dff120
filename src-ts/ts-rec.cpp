// Placing, deleting and updating the untyped records of a storage file.
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-rec.h"
#include "src-ts/ts-bcache-fixed.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Places, deletes, resizes and fixes untyped records by joining the slotted-page operations to the
// free-size bookkeeping. An insert first asks the bookkeeping for a page with room and otherwise
// allocates a new one, and changes to a page report its old and new free space. A record that
// outgrows its page is stored elsewhere, and its old slot can stay behind as a forward stub, which
// deletes, updates and fixes follow for one step. The allocation hook is a single variable shared
// by all sessions and files.
static T_REC_PAGE_ALLOC g_alloc = nullptr;

void rec_set_page_alloc(T_REC_PAGE_ALLOC fn) { g_alloc = fn; }

// The hook, when set, replaces the whole path, so the volume need not be open for it. Otherwise a
// volume that is not open fails here with a message before any allocation.
static int alloc_page(C_STORAGE_FILE* f, int session, int32_t* id) {
  if (g_alloc != nullptr) return g_alloc(session, f->volume_id, f->entry.file_no, id);
  C_DISK* d = vol_get_disk(f->volume_id);
  if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d not open.", f->volume_id);
  return disk_alloc_page(d, session, f->entry.file_no, -1, id);
}

// Must round as the page layer does, or the space asked of the bookkeeping would differ from what
// the record takes: 10 bytes occupy 12.
static int round4(int n) { return (n + 3) & ~3; }

// Stores the two parts back to back as one record, on a page with known room or on a new one. out
// is written only after page and bookkeeping have both succeeded.
static int place(C_STORAGE_FILE* f, int session, const void* p1, int l1, const void* p2, int l2,
                 T_RECORD_ADDR* out) {
  char* msg = session_message_buffer(session);
  int len = l1 + l2;
  if (len < 0 || len > RPAGE_USED_SLOTS - 4) return sy_msg(msg, "data size error (%d)", len);
  // The 4 extra bytes pay for a new directory entry. This is the worst case, since the page may
  // have an emptied slot to reuse: a length of 10 asks for 16 but may take only 12.
  int need = round4(len) + 4;
  FixedPage fx(session);
  int slot = -1, r;
  // Records needing 3936 bytes or more skip the search and get a page of their own. The longest
  // record that can still share is 3928 bytes (need 3932); 3929 rounds to 3932 and needs 3936.
  if (need < REC_OWN_PAGE_NEED) {
    int32_t id = -1;
    int recorded = 0;
    if ((r = sfile_find_free_page(f, session, need, &id, &recorded)) < 0) return r;
    // Zero means a page was found. A positive answer falls through to allocating a new page.
    if (r == 0) {
      if ((r = fx.fix(f->volume_id, f->entry.file_no, id, 1)) < 0) return r;
      if ((r = rpage_add_record2(msg, fx.page(), p1, l1, p2, l2, &slot)) < 0) return r;
      fx.dirty();
      int now = page_free_space(fx.page());
      fx.release();
      // The update gets the size the bookkeeping had recorded for the page, not one measured on
      // the page before the insert.
      if ((r = sfile_freesize_update(f, session, id, recorded, now)) < 0) return r;
      out->page_id = id;
      out->slot = (int16_t)slot;
      return 0;
    }
  }
  int32_t id = -1;
  if ((r = alloc_page(f, session, &id)) < 0) return r;
  if ((r = fx.fresh(f->volume_id, f->entry.file_no, id)) < 0) return r;
  rpage_init(fx.page(), f->entry.file_no, id);
  fx.dirty();
  if ((r = rpage_add_record2(msg, fx.page(), p1, l1, p2, l2, &slot)) < 0) return r;
  int now = page_free_space(fx.page());
  fx.release();
  // A page taken by a record of 3936 or more is not entered, so the search is not told of its
  // small remainder.
  if (need < REC_OWN_PAGE_NEED && (r = sfile_freesize_add(f, session, id, now)) < 0) return r;
  out->page_id = id;
  out->slot = (int16_t)slot;
  return 0;
}

int sfile_insert_record(C_STORAGE_FILE* f, int session, const void* data, int length, T_RECORD_ADDR* out) {
  return place(f, session, data, length, nullptr, 0, out);
}

int sfile_insert_record2(C_STORAGE_FILE* f, int session, const void* p1, int l1, const void* p2, int l2,
                         T_RECORD_ADDR* out) {
  return place(f, session, p1, l1, p2, l2, out);
}

// The page is this file's and the slot inside its directory.
static int check_place(C_STORAGE_FILE* f, int session, const uint8_t* page, int32_t id, int slot, const char* what) {
  int used = rpage_used_slot_count(page);
  if (page_file_no(page) != f->entry.file_no || slot < 0 || slot >= used || page_own_id(page) != id)
    return sy_msg(session_message_buffer(session), "%s (%d,%d,%d,%d,%d).", what, page_file_no(page),
                  f->entry.file_no, id, slot, used);
  if (rpage_check(session_message_buffer(session), page) < 0) return -1;
  return 0;
}

// Deletes one slot of a page; gives the page back when it empties.
static int delete_one(C_STORAGE_FILE* f, int session, int32_t id, int slot, void* removed, T_RECORD_ADDR* stub) {
  // removed may be null. stub receives the address held in a forward stub, or page -1 for an
  // ordinary record, so the caller can go on to the target.
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  int r = fx.fix(f->volume_id, f->entry.file_no, id, 1);
  if (r < 0) return r;
  if ((r = check_place(f, session, fx.page(), id, slot, "incorrect volume data")) < 0) return r;
  int before = page_free_space(fx.page());
  stub->page_id = -1;
  stub->slot = -1;
  // The stub must be read before the delete, which resets the slot and closes the gap over its
  // bytes.
  if (page_record_flags(fx.page(), slot, RPAGE_FLAG_FORWARD)) *stub = page_read_forward(fx.page(), slot);
  if (removed != nullptr) {
    const uint8_t* rec = page_record_ptr(fx.page(), slot);
    if (rec != nullptr) memcpy(removed, rec, (size_t)page_record_length(fx.page(), slot));
  }
  int freed = 0;
  if ((r = rpage_delete_record(msg, fx.page(), slot, &freed)) < 0) return r;
  fx.dirty();
  int now = page_free_space(fx.page());
  // Deleting does not shrink the slot directory, so only a page with a one-slot directory reaches
  // RPAGE_USED_SLOTS - 4 and is given back. With two slots, both empty, the free space is
  // RPAGE_USED_SLOTS - 8 and the page is kept.
  if (now < RPAGE_USED_SLOTS - 4) {
    fx.release();
    return sfile_freesize_update(f, session, id, before, now);
  }
  fx.discard();
  C_DISK* d = vol_get_disk(f->volume_id);
  if (d == nullptr) return sy_msg(msg, "volume %d not open.", f->volume_id);
  if ((r = disk_free_page(d, session, f->entry.file_no, id)) < 0) return r;
  r = sfile_freesize_remove(f, session, id, before);
  return r < 0 ? r : 0;
}

// Deletes the addressed slot first and then, if it was a stub, the record it pointed to. An
// address found in that second slot is not followed.
int sfile_delete_record(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, void* removed) {
  T_RECORD_ADDR target;
  int r = delete_one(f, session, page_id, slot, removed, &target);
  if (r < 0 || target.page_id == -1) return r;
  T_RECORD_ADDR none;
  return delete_one(f, session, target.page_id, target.slot, removed, &none);
}

// Resizes a record in place under an exclusive fix and records the page's
// new free space.
static int resize_in_place(C_STORAGE_FILE* f, int session, int32_t id, int slot, const void* data, int length) {
  // Does not check the page's owner or id again; sfile_update_record runs inspect on the same slot
  // first.
  FixedPage fx(session);
  int r = fx.fix(f->volume_id, f->entry.file_no, id, 1);
  if (r < 0) return r;
  int before = page_free_space(fx.page());
  int freed = 0;
  if ((r = rpage_resize_record(session_message_buffer(session), fx.page(), slot, data, length, &freed)) < 0)
    return r;
  fx.dirty();
  int now = page_free_space(fx.page());
  fx.release();
  return sfile_freesize_update(f, session, id, before, now);
}

// Length, stub target and free space of a slot, checked.
static int inspect(C_STORAGE_FILE* f, int session, int32_t id, int slot, const char* what, int* length,
                   T_RECORD_ADDR* target, int* free_space) {
  // Changes nothing and fixes with mode 0. The values it hands back describe the page only as long
  // as nobody else changes the file's records.
  FixedPage fx(session);
  int r = fx.fix(f->volume_id, f->entry.file_no, id, 0);
  if (r < 0) return r;
  if ((r = check_place(f, session, fx.page(), id, slot, what)) < 0) return r;
  if (page_record_ptr(fx.page(), slot) == nullptr)
    return sy_msg(session_message_buffer(session), "null record at [%d.%d].", id, slot);
  *length = page_record_length(fx.page(), slot);
  target->page_id = -1;
  target->slot = -1;
  if (page_record_flags(fx.page(), slot, RPAGE_FLAG_FORWARD)) *target = page_read_forward(fx.page(), slot);
  *free_space = page_free_space(fx.page());
  return 0;
}

int sfile_update_record(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, const void* data, int length,
                        int keep_address, T_RECORD_ADDR* out) {
  char* msg = session_message_buffer(session);
  if (length < 0 || length > RPAGE_USED_SLOTS - 4) return sy_msg(msg, "data size error (%d)", length);
  int old_len = 0, free_space = 0;
  T_RECORD_ADDR target;
  int r = inspect(f, session, page_id, slot, "cannot update", &old_len, &target, &free_space);
  if (r < 0) return r;
  if (target.page_id == -1) {
    // Moves the record only when it grows past its old length plus the free space. With 100 bytes
    // stored and 40 free, 130 is resized in place and 150 moves.
    if (length > old_len && old_len + free_space < length) {
      T_RECORD_ADDR moved;
      // The new copy is stored first, so a failed insert leaves the old record and its address as
      // they were.
      if ((r = sfile_insert_record(f, session, data, length, &moved)) < 0) return r;
      if (keep_address) {
        FixedPage fx(session);
        if ((r = fx.fix(f->volume_id, f->entry.file_no, page_id, 1)) < 0) return r;
        int before = page_free_space(fx.page());
        // The old record shrinks to a 4-byte stub, which changes the page's free space and so
        // calls for the update below.
        if ((r = rpage_make_forward(msg, fx.page(), slot, moved)) < 0) return r;
        fx.dirty();
        int now = page_free_space(fx.page());
        fx.release();
        if ((r = sfile_freesize_update(f, session, page_id, before, now)) < 0) return r;
        out->page_id = page_id;
        out->slot = (int16_t)slot;
        return 0;
      }
      // Without keep_address no stub is left: the old slot is emptied and the caller must use the
      // new address from now on.
      T_RECORD_ADDR none;
      if ((r = delete_one(f, session, page_id, slot, nullptr, &none)) < 0) return r;
      *out = moved;
      return 0;
    }
    if ((r = resize_in_place(f, session, page_id, slot, data, length)) < 0) return r;
    out->page_id = page_id;
    out->slot = (int16_t)slot;
    return 0;
  }
  T_RECORD_ADDR none;
  // For a stub, the length read by the first call is really the target's slot number, so length
  // and free space are read again from the target.
  if ((r = inspect(f, session, target.page_id, target.slot, "cannot update", &old_len, &none, &free_space)) < 0)
    return r;
  if (length > old_len && old_len + free_space < length) {
    T_RECORD_ADDR moved;
    if ((r = sfile_insert_record(f, session, data, length, &moved)) < 0) return r;
    if ((r = delete_one(f, session, target.page_id, target.slot, nullptr, &none)) < 0) return r;
    FixedPage fx(session);
    if ((r = fx.fix(f->volume_id, f->entry.file_no, page_id, 1)) < 0) return r;
    if ((r = rpage_set_forward(msg, fx.page(), slot, moved)) < 0) return r;
    fx.dirty();
    *out = moved;
    return 0;
  }
  // The stub still points to the right place, so the caller keeps the home address.
  if ((r = resize_in_place(f, session, target.page_id, target.slot, data, length)) < 0) return r;
  out->page_id = page_id;
  out->slot = (int16_t)slot;
  return 0;
}

C_BUFFER* sfile_fix_record(C_STORAGE_FILE* f, int session, T_RECORD_ADDR* resolved, int32_t page_id, int slot,
                           int mode) {
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  T_RECORD_ADDR at = {page_id, (int16_t)slot};
  // The first pass may land on a stub and the second must land on a record; a stub found on the
  // second pass is refused as a null record.
  for (int hop = 0; hop < 2; hop++) {
    if (fx.fix(f->volume_id, f->entry.file_no, at.page_id, mode) < 0) return nullptr;
    const uint8_t* p = fx.page();
    if (page_file_no(p) != f->entry.file_no || page_own_id(p) != at.page_id || rpage_check(msg, p) < 0) {
      // rpage_check leaves its own message, so this one is written only when the file number or
      // page id is wrong.
      if (page_file_no(p) != f->entry.file_no || page_own_id(p) != at.page_id)
        sy_msg(msg, "incorrect volume data (%d,%d,%d,%d,%d).", page_file_no(p), f->entry.file_no, at.page_id,
               at.slot, rpage_used_slot_count(p));
      return nullptr;
    }
    if (hop == 0 && page_record_flags(p, at.slot, RPAGE_FLAG_FORWARD) && page_record_ptr(fx.page(), at.slot)) {
      at = page_read_forward(p, at.slot);
      continue;
    }
    // A record of length zero is treated like an empty slot and cannot be fixed.
    if (page_record_ptr(fx.page(), at.slot) == nullptr || page_record_length(p, at.slot) == 0 ||
        page_record_flags(p, at.slot, RPAGE_FLAG_FORWARD)) {
      // The raw slot words are read for the message only if the slot is inside the directory;
      // otherwise -1 and 0 are shown.
      int in = at.slot >= 0 && at.slot < rpage_used_slot_count(p);
      int off = in ? (int16_t)sy_get_le16(p + RPAGE_SLOT0 - 4 * at.slot) : -1;
      int lw = in ? sy_get_le16(p + RPAGE_SLOT0 + 2 - 4 * at.slot) : 0;
      sy_msg(msg, "null record at [%d.%d] (%d.%d).", at.page_id, at.slot, off, lw);
      return nullptr;
    }
    *resolved = at;
    return fx.take();
  }
  return nullptr;
}
