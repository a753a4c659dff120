// The posting descriptor of an open index, its attach and detach, and the
// index and posting locks.
#include "src-ts/ts-fpst-desc.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-gather.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

// Builds, shares and tears down the posting state of an open index and hands out its two locks.
// The first fpst_attach creates the descriptor and later ones only count themselves in;
// fpst_detach frees it when the count runs out, both under the storage file's mutex. Index and
// posting lock requests go through take, which turns a failed acquisition into a short busy
// message. A writer brackets its work with fpst_hold_key_for_update and fpst_release_key_update,
// so a key is on record only while the posting lock is held.
static const char kSite[] = "src-ts/ts-fpst1";

int fpst_choose_post_type(uint64_t flags) {
  // TEXT is tested first and hides the other base types: 0x200001 (TEXT and UNIQUE) gives type 0,
  // 0x40001 (TEXT and LIST) type 1. LIST counts only together with TEXT.
  if (flags & FPST_FIELD_TEXT) return (flags & FPST_FIELD_LIST) ? FPST_TYPE_ROWID : FPST_TYPE_TEXT;
  if (flags & FPST_FIELD_AUDIO) return FPST_TYPE_TEXT;
  if (flags & FPST_FIELD_UNIQUE) return FPST_TYPE_UNIQUE;
  return FPST_TYPE_ROWID;
}

int fpst_desc_init(C_POST_DESC* d, int post_type) {
  // The atomic member makes the record non-trivial: build it in place.
  memset((void*)d, 0, sizeof(*d));
  // Has to follow the memset, which would wipe the -1 back to 0.
  new (&d->key_under_update) std::atomic<int32_t>(-1);
  d->post_type = post_type;
  d->rowid_field = -1;
  d->post_cache = nullptr;
  d->key_cache = nullptr;
  lockset_init(&d->index_lock);
  lockset_init(&d->posting_lock);
  sy_spin_lock_init(&d->store_lock);
  d->owner = nullptr;
  d->file = nullptr;
  return 0;
}

void fpst_desc_free(C_POST_DESC* d) {
  // Releases only what the members hold. The descriptor's own memory stays with the caller, and
  // the atomic is still alive for the store below; free_desc ends it afterwards.
  fpst_gather_free(d);
  lockset_destroy(&d->index_lock);
  lockset_destroy(&d->posting_lock);
  sy_spin_lock_destroy(&d->store_lock);
  d->key_under_update.store(-1, std::memory_order_relaxed);
}

static void note_owner(C_POST_DESC* d, C_STORAGE_FILE* owner) {
  // Keeps the owner's volume and file number beside the pointer, for fpst_base_rowid_count to
  // compare later; without an owner both are -1.
  d->owner = owner;
  d->owner_seen = owner;
  d->owner_volume = owner != nullptr ? owner->volume_id : -1;
  d->owner_file_no = owner != nullptr ? owner->entry.file_no : -1;
}

int fpst_attach(C_STORAGE_FILE* f, int session, int post_type, C_STORAGE_FILE* owner) {
  if (post_type < FPST_TYPE_TEXT || post_type > FPST_TYPE_UNIQUE)
    return sy_msg(session_message_buffer(session), "no such post type %d.", post_type);
  // The test for a descriptor and its creation share one hold of the mutex, so two sessions
  // attaching at once cannot both allocate one.
  sfile_lock(f);
  if (f->post_desc != nullptr) {
    C_POST_DESC* d = f->post_desc;
    d->attach_count++;
    if (d->owner == nullptr && owner != nullptr) note_owner(d, owner);
    sfile_unlock(f);
    return 0;
  }
  C_POST_DESC* d = (C_POST_DESC*)sfile_mem_alloc(f->heap, kSite, __LINE__, sizeof(C_POST_DESC));
  if (d == nullptr) {
    sfile_unlock(f);
    return sy_msg(session_message_buffer(session), "insufficient working memory (D812).");
  }
  fpst_desc_init(d, post_type);
  note_owner(d, owner);
  d->file = f;
  d->attach_count = 1;
  f->post_desc = d;
  sfile_unlock(f);
  return 0;
}

static void free_desc(C_STORAGE_FILE* f) {
  // Order matters: the members go first, then the atomic, then the memory. The cleared pointer
  // lets a later attach build a new descriptor and makes a second drop do nothing.
  C_POST_DESC* d = f->post_desc;
  fpst_desc_free(d);
  d->key_under_update.~atomic();
  sfile_mem_free(f->heap, d);
  f->post_desc = nullptr;
}

int fpst_detach(C_STORAGE_FILE* f, int session) {
  (void)session;
  sfile_lock(f);
  C_POST_DESC* d = f->post_desc;
  // With two attachments the first detach leaves 1 and keeps the descriptor; the second reaches 0
  // and frees it.
  if (d != nullptr && --d->attach_count <= 0) free_desc(f);
  sfile_unlock(f);
  return 0;
}

void fpst_desc_drop(C_STORAGE_FILE* f) {
  if (f->post_desc != nullptr) free_desc(f);
}

C_POST_DESC* fpst_descriptor(const C_STORAGE_FILE* f) { return f->post_desc; }
const char* fpst_index_name(const C_POST_DESC* d) { return d->index_name; }

void fpst_set_index_name(C_POST_DESC* d, const char* name) {
  snprintf(d->index_name, sizeof d->index_name, "%s", name != nullptr ? name : "");
}

int fpst_post_type(const C_POST_DESC* d) { return d->post_type; }
int fpst_is_type0(const C_POST_DESC* d) { return d->post_type == FPST_TYPE_TEXT; }
int fpst_is_type1(const C_POST_DESC* d) { return d->post_type == FPST_TYPE_ROWID; }
int post_is_unique_typed(const C_POST_DESC* d) { return d->post_type == FPST_TYPE_UNIQUE; }

int fpst_base_rowid_count(C_POST_DESC* d, int session, int32_t* count) {
  C_STORAGE_FILE* o = d->owner;
  char* msg = session_message_buffer(session);
  if (o == nullptr) return sy_msg(msg, "%s has no base table (C19720).", d->index_name);
  // A base table given back to the pool may hold another file by now.
  if (o == d->owner_seen && (o->volume_id != d->owner_volume || o->entry.file_no != d->owner_file_no))
    return sy_msg(msg, "%s base table %d of volume %d is no longer open (C19721).", d->index_name,
                  d->owner_file_no, d->owner_volume);
  if (sfile_rowid_count(o, session, count) < 0) {
    log_error_site(msg, kSite, __LINE__);
    return -1;
  }
  return 0;
}

// A configured wait in seconds; 0 or less means none was set.
static int32_t wait_of(int32_t configured) { return configured > 0 ? configured : LOCKSET_NO_LIMIT; }

static int take(C_LOCK_SET* set, int session, int exclusive, int32_t wait_s, const char* busy) {
  if (lockset_acquire(set, session, exclusive, wait_s) == 0) return 0;
  // The buffer is logged before sy_msg overwrites it with the busy text, so the earlier detail
  // remains only in the log.
  char* msg = session_message_buffer(session);
  log_error_text("%s", msg);
  return sy_msg(msg, "%s", busy);
}

int fpst_lock_index_wait(C_POST_DESC* d, int session, int exclusive, int32_t wait_s) {
  return take(&d->index_lock, session, exclusive, wait_s, "index busy.");
}

int fpst_lock_index(C_POST_DESC* d, int session, int exclusive) {
  // A setting of 0 becomes LOCKSET_NO_LIMIT in wait_of, so an unset wait means waiting without
  // limit, not giving up at once.
  return fpst_lock_index_wait(d, session, exclusive, wait_of(conf_live(ts_conf()->index_wait_time)));
}

void fpst_unlock_index(C_POST_DESC* d, int session) { lockset_release(&d->index_lock, session); }

int fpst_lock_posting_wait(C_POST_DESC* d, int session, int exclusive, int32_t wait_s) {
  return take(&d->posting_lock, session, exclusive, wait_s, "posting busy.");
}

int fpst_lock_posting(C_POST_DESC* d, int session, int exclusive) {
  return fpst_lock_posting_wait(d, session, exclusive, wait_of(conf_live(ts_conf()->posting_wait_time)));
}

void fpst_unlock_posting(C_POST_DESC* d, int session) { lockset_release(&d->posting_lock, session); }

int fpst_hold_key_for_update(C_POST_DESC* d, int session, int32_t key) {
  // The key is stored only once the lock is held; a failed request leaves the key of the current
  // writer untouched.
  if (fpst_lock_posting_wait(d, session, 1, LOCKSET_NO_LIMIT) < 0) return -1;
  d->key_under_update.store(key, std::memory_order_relaxed);
  return 0;
}

void fpst_release_key_update(C_POST_DESC* d, int session) {
  // Cleared before the unlock: afterwards the next writer may already have stored its own key,
  // which a late -1 would erase.
  d->key_under_update.store(-1, std::memory_order_relaxed);
  fpst_unlock_posting(d, session);
}
