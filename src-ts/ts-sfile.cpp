// Creating, destroying and opening storage files.
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-rpage.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Creates, destroys, opens and closes the storage files of a volume and steps through its file
// names. Creation takes a file number and pages from the disk, formats the pages and then writes
// the file entry; named files and index files build on that plain file. Opening goes through the
// pool, which hands out shared objects, so a successful open must be paired with its matching
// close. Index files also carry a B-tree that their users share under the file's lock. Negative
// results or null mean failure, and messages go to the session's buffer.
static C_DISK* disk_of(int session, int volume_id) {
  C_DISK* d = vol_get_disk(volume_id);
  if (d == nullptr) sy_msg(session_message_buffer(session), "volume %d not open.", volume_id);
  return d;
}

// Makes a nameless file of two pages, a free space list and one empty record page. wanted is the
// file number asked for; 0 is passed to the disk as -1. *out is set only when all steps have
// succeeded.
int sfile_create_by_no(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int wanted, int* out) {
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  int file_no = -1, r;
  if ((r = disk_alloc_file_no(d, session, wanted == 0 ? -1 : wanted, &file_no)) < 0) return r;
  int32_t list_page = -1, rec_page = -1;
  if ((r = disk_alloc_page(d, session, file_no, -1, &list_page)) < 0) return r;
  FixedPage list(session);
  if ((r = list.fresh(volume_id, file_no, list_page)) < 0) return r;
  fsl_format_page(list.page(), file_no, list_page);
  list.dirty();
  if ((r = disk_alloc_page(d, session, file_no, list_page, &rec_page)) < 0) return r;
  {
    FixedPage rec(session);
    if ((r = rec.fresh(volume_id, file_no, rec_page)) < 0) return r;
    rpage_init(rec.page(), file_no, rec_page);
    rec.dirty();
  }
  sy_put_le32(list.page() + FSL_ENTRIES, (uint32_t)rec_page);
  // The list's single entry pairs the record page with its free space: 4068 less the 4 bytes of
  // one slot entry, 4064, is what an empty page can offer a first record.
  sy_put_le32(list.page() + FSL_ENTRIES + 4, (uint32_t)(RPAGE_USED_SLOTS - 4));
  sy_put_le32(list.page() + FSL_COUNT, 1);
  list.dirty();
  list.release();
  T_FILE_ENTRY e;
  memset(&e, 0, sizeof(e));
  e.file_no = file_no;
  // -1 marks a structure the file does not have. Page id 0 left by memset would not say so, hence
  // each field is set by hand.
  e.btree_root = e.key_dir_header = e.text_dir = -1;
  e.addr_array_header = e.table_page1 = e.table_page2 = e.table_page4 = e.table_page3 = -1;
  e.trash_page = -1;
  e.free_size_page = list_page;
  e.first_record_page = rec_page;
  // Written after both pages are formatted, so that the entry never names a page still without
  // content. The last argument is 1 to write and 0 to read.
  if ((r = disk_file_entry_io(d, session, &e, file_no, 1)) < 0) return r;
  if ((r = sfpool_forget(pool, session, volume_id, file_no)) < 0) return r;
  *out = file_no;
  return 0;
}

int sfile_create(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int wanted, const char* name, int* out) {
  // The reserved name asks for a file without a name: nothing is looked up or added to the name
  // table.
  if (strcmp(name, SFILE_RESERVED_NAME) == 0) return sfile_create_by_no(pool, session, volume_id, wanted, out);
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  char* msg = session_message_buffer(session);
  if (name[0] == 0 || strlen(name) > NTAB_NAME_MAX) return sy_msg(msg, "invalid file name '%s'.", name);
  int found = -1;
  // Gives 0 when the name is found, a negative value on error and a positive one when it is
  // unknown. Looking first means a duplicate is refused before any page is taken.
  int r = disk_find_file_name(d, session, name, &found);
  if (r < 0) return r;
  if (r == 0) return sy_msg(msg, "'%s' already exists.", name);
  int file_no = -1;
  if ((r = sfile_create_by_no(pool, session, volume_id, wanted, &file_no)) != 0) return r;
  r = disk_add_name(d, session, name, file_no);
  if (r < 0) return r;
  if (r == 1) return sy_msg(msg, "name table full, cannot add '%s'.", name);
  *out = file_no;
  return 0;
}

// Starts from a plain file, whose entry has -1 for the three index pages, and fills them in once
// btr_create has made them.
int sfile_create_index(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int wanted, int* out) {
  int file_no = -1;
  int r = sfile_create_by_no(pool, session, volume_id, wanted, &file_no);
  if (r != 0) return r;
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  int32_t kdir = -1, text = -1, root = -1;
  if ((r = btr_create(session, volume_id, file_no, &kdir, &text, &root)) < 0) return r;
  T_FILE_ENTRY e;
  // The entry is read back and changed rather than built anew, which keeps the free space list and
  // record page stored by sfile_create_by_no.
  if ((r = disk_file_entry_io(d, session, &e, file_no, 0)) < 0) return r;
  e.btree_root = root;
  e.key_dir_header = kdir;
  e.text_dir = text;
  if ((r = disk_file_entry_io(d, session, &e, file_no, 1)) < 0) return r;
  *out = file_no;
  return 0;
}

int sfile_destroy_by_no(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no) {
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  // Refused before anything is destroyed while a session holds the file.
  int r = sfpool_forget(pool, session, volume_id, file_no);
  if (r < 0) return r;
  if ((r = disk_delete_file(d, session, file_no)) < 0) return r;
  // The number may be used again, so pages cached under it must not outlive the file.
  bcache_drop_file(wsp_bcache(), volume_id, file_no);
  // Repeated because the pool may have taken the file up again between the first call and the
  // deletion.
  return sfpool_forget(pool, session, volume_id, file_no);
}

int sfile_destroy_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name) {
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  int file_no = -1;
  int r = disk_find_file_name(d, session, name, &file_no);
  if (r != 0) return r;
  // The name goes only after the file: if the destroy is refused because the file is in use, the
  // name still leads to it. An unknown name has already returned its positive result above.
  if ((r = sfile_destroy_by_no(pool, session, volume_id, file_no)) < 0) return r;
  r = disk_remove_name(d, session, name);
  return r < 0 ? r : 0;
}

int sfile_name_exists(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name, int* flag) {
  (void)pool;
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  int file_no = -1;
  int r = disk_find_file_name(d, session, name, &file_no);
  if (r < 0) return r;
  *flag = r == 0 ? 1 : 0;
  return 0;
}

// A positive result means the name is unknown; *kind is then left as it was, as it is on error.
int sfile_read_entry_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name, int* kind) {
  (void)pool;
  C_DISK* d = disk_of(session, volume_id);
  if (d == nullptr) return -1;
  int file_no = -1;
  int r = disk_find_file_name(d, session, name, &file_no);
  if (r != 0) return r;
  T_FILE_ENTRY e;
  if ((r = disk_file_entry_io(d, session, &e, file_no, 0)) < 0) return r;
  *kind = (int)e.kind;
  return 0;
}

C_STORAGE_FILE* sfile_open_table_by_name(C_STORAGE_FILE_POOL* pool, int session, int volume_id, const char* name) {
  return sfpool_get_by_name(pool, session, volume_id, name);
}

C_STORAGE_FILE* sfile_open_table(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no) {
  return sfpool_get(pool, session, volume_id, file_no);
}

int sfile_close_table(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f) {
  if (f == nullptr) return -1;
  sfile_lock(f);
  // Discarded at each close, whatever the number of users, unlike the B-tree in sfile_close_index.
  if (f->free_cache != nullptr) sfile_discard_accelerator(f);
  sfile_unlock(f);
  // Must come last and after the unlock: once given back, the object may soon stand for another
  // file.
  return sfpool_release(pool, session, f);
}

C_STORAGE_FILE* sfile_open_index(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no) {
  C_STORAGE_FILE* f = sfpool_get(pool, session, volume_id, file_no);
  if (f == nullptr) return nullptr;
  sfile_lock(f);
  // The first opener builds the tree and later ones share it. The lock is held over both test and
  // build, so two sessions cannot each make one.
  if (f->btree == nullptr) {
    C_BTREE* t = (C_BTREE*)sfile_mem_alloc(f->heap, "src-ts/ts-fidx1", __LINE__, sizeof(C_BTREE));
    if (t == nullptr) {
      sfile_unlock(f);
      sy_msg(session_message_buffer(session), "insufficient working memory (C720).");
      sfpool_release(pool, session, f);
      return nullptr;
    }
    memset(t, 0, sizeof(*t));
    if (btr_open(session, t, volume_id, file_no, f->entry.btree_root, f->entry.key_dir_header, f->entry.text_dir) <
        0) {
      sfile_mem_free(f->heap, t);
      sfile_unlock(f);
      sfpool_release(pool, session, f);
      return nullptr;
    }
    // Attached only after btr_open succeeded, so other sessions never see a half-opened tree. Both
    // failure paths above unlock and give the pool reference back.
    f->btree = t;
  }
  sfile_unlock(f);
  return f;
}

int sfile_close_index(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f) {
  if (f == nullptr) return -1;
  sfile_lock(f);
  // The caller's own use is still counted here, so 1 means the last user. With two sessions, the
  // first close sees 2 and leaves the tree; the second sees 1 and frees it.
  if (sfile_use_count(f) <= 1 && f->btree != nullptr) {
    btr_close(session, f->btree);
    sfile_mem_free(f->heap, f->btree);
    f->btree = nullptr;
  }
  sfile_unlock(f);
  return sfpool_release(pool, session, f);
}

C_STORAGE_FILE* sfile_acquire(C_STORAGE_FILE_POOL* pool, int session, int volume_id, int file_no, int post_type,
                              C_STORAGE_FILE* owner) {
  C_STORAGE_FILE* f = sfile_open_index(pool, session, volume_id, file_no);
  if (f == nullptr) return nullptr;
  // A failed attach undoes just the open, so the caller has nothing to release after null.
  // sfile_release takes the same two steps back in reverse order.
  if (fpst_attach(f, session, post_type, owner) < 0) {
    sfile_close_index(pool, session, f);
    return nullptr;
  }
  return f;
}

int sfile_release(C_STORAGE_FILE_POOL* pool, int session, C_STORAGE_FILE* f) {
  if (f == nullptr) return -1;
  fpst_detach(f, session);
  return sfile_close_index(pool, session, f);
}

// The memory comes from the kernel pool's heap, or from a null heap without a pool. fdir_free
// makes the same choice, so the pool must not appear or vanish in between. fdir_close frees
// nothing.
int fdir_open(int session, int volume_id, C_FILE_DIR** out) {
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  C_FILE_DIR* it = (C_FILE_DIR*)sfile_mem_alloc(pool != nullptr ? pool->heap : nullptr, "src-ts/ts-fdir", __LINE__,
                                                sizeof(C_FILE_DIR));
  if (it == nullptr) return -1;
  it->session = session;
  it->volume_id = volume_id;
  fdir_reset(it);
  *out = it;
  return 0;
}

void fdir_reset(C_FILE_DIR* it) {
  it->page_index = 0;
  it->slot_index = 0;
}

int fdir_read_entry(C_FILE_DIR* it, char* name) {
  // Looked up on each call instead of being kept in the iterator, so a volume closed between two
  // reads ends in an error.
  C_DISK* d = disk_of(it->session, it->volume_id);
  if (d == nullptr) return -1;
  int file_no = -1;
  // The position goes in by value and comes back through the pointers, which is how the next call
  // continues; fdir_reset starts over.
  return disk_next_name(d, it->session, name, &file_no, it->page_index, it->slot_index, &it->page_index,
                        &it->slot_index);
}

void fdir_close(C_FILE_DIR* it) { (void)it; }

void fdir_free(C_FILE_DIR* it) {
  C_STORAGE_FILE_POOL* pool = sfpool_kernel();
  sfile_mem_free(pool != nullptr ? pool->heap : nullptr, it);
}

int sfile_rowid_count(const C_STORAGE_FILE* f, int session, int32_t* count) {
  char* msg = session_message_buffer(session);
  // An object given back to the pool holds no file any more, or soon another.
  if (sfile_use_count(f) <= 0)
    return sy_msg(msg, "table %d of volume %d is no longer open (C19721).", f->entry.file_no, f->volume_id);
  // Covers both the -1 set at creation and a zero field.
  if (f->entry.addr_array_header <= 0)
    return sy_msg(msg, "table %d of volume %d has no rowid array (C19722).", f->entry.file_no, f->volume_id);
  return parr_get_count(session, f->volume_id, f->entry.file_no, f->entry.addr_array_header, count) < 0 ? -1 : 0;
}
