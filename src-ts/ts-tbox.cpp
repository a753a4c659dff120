// The trash box: load, change and partial save of the rowid pages.
#include "src-ts/ts-tbox.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-bcache-fixed.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Keeps a table's deleted rowids as one sorted array in memory and mirrors it to a chain of tagged
// pages. A change takes the box's exclusive lock, loads the array if it is marked stale, finds the
// place by binary search, shifts the array and saves from the first page affected. Readers take
// the shared lock, which is granted only on a loaded box. The count and the stale mark are also
// read without the lock. The tbox_page functions at the end work on the bytes of a single page and
// use neither the array nor the lock.
static const char kTboxTag[8] = {'R', 'O', 'W', 'I', 'D', ' ', 'P', 'G'};

// The count and the reload mark are read without the box's lock (a record
// count, a table load marking the box stale): every access to them is an
// atomic one, the rowids themselves stay under the lock.
static void set_count(C_TRASH_BOX* b, int32_t count) { __atomic_store_n(&b->count, count, __ATOMIC_RELEASE); }
static int32_t count_of(const C_TRASH_BOX* b) { return __atomic_load_n(&b->count, __ATOMIC_ACQUIRE); }
static void set_reload(C_TRASH_BOX* b, uint8_t on) { __atomic_store_n(&b->reload, on, __ATOMIC_RELEASE); }
static bool needs_reload(const C_TRASH_BOX* b) { return __atomic_load_n(&b->reload, __ATOMIC_ACQUIRE) != 0; }

void tbox_mark_reload(C_TRASH_BOX* b) { set_reload(b, 1); }

// Reads no page: the box starts out stale, so the first operation that needs the rowids loads them
// and reports any error.
void tbox_init(C_TRASH_BOX* b, int32_t volume_id, int32_t file_no, int32_t first_page) {
  memset(b, 0, sizeof(*b));
  lockset_init(&b->lock);
  b->volume_id = volume_id;
  b->file_no = file_no;
  b->first_page = first_page;
  set_reload(b, 1);
}

void tbox_destroy(C_TRASH_BOX* b) {
  free(b->rowids);
  lockset_destroy(&b->lock);
  memset(b, 0, sizeof(*b));
}

// Writes only the first 20 bytes, so a caller that needs the rest of the page defined must clear
// it beforehand. The next id 0xFFFFFFFF reads back as -1, the end of the chain.
void tbox_format_page(uint8_t* page) {
  memcpy(page, kTboxTag, 8);
  sy_put_le32(page + TBOX_TOTAL, 0);
  sy_put_le32(page + TBOX_PAGE_COUNT, 0);
  sy_put_le32(page + TBOX_NEXT, 0xFFFFFFFFu);
}

// Checks the tag on every fix, so a wrong link in the chain ends in an error before any rowid is
// read or written. Mode 1 is passed where the page will be changed, mode 0 where it is only read.
static int fix_box_page(C_TRASH_BOX* b, int session, FixedPage& fx, int32_t id, int mode) {
  int r = fx.fix(b->volume_id, b->file_no, id, mode);
  if (r < 0) return r;
  if (memcmp(fx.page(), kTboxTag, 8) != 0) {
    fx.release();
    return sy_msg(session_message_buffer(session), "trash box page %d corrupt (tag).", id);
  }
  return 0;
}

// Does nothing unless the box is stale. Needs the exclusive lock, since it can free and replace
// the rowid array.
static int load_locked(C_TRASH_BOX* b, int session) {
  if (!needs_reload(b)) return 0;
  char* msg = session_message_buffer(session);
  FixedPage fx(session);
  int r = fix_box_page(b, session, fx, b->first_page, 0);
  if (r < 0) return r;
  int32_t t = (int32_t)sy_get_le32(fx.page() + TBOX_TOTAL);
  // The upper bound, 536870910, keeps the array's byte size at 2147483640, which still fits an
  // int32.
  if (t < 0 || t > 0x7FFFFFFF / 4 - 1) return sy_msg(msg, "trash box page %d corrupt (total %d).", b->first_page, t);
  // An array that is large enough is reused. The smallest allocation is 1000 bytes: 3 rowids get
  // room for 250, while 300 rowids get exactly 1200 bytes.
  if (b->capacity < t || t == 0) {
    free(b->rowids);
    b->rowids = nullptr;
    b->capacity = 0;
    // The old array is gone, so the count drops to 0 before the allocation can fail; the box stays
    // marked stale and a later call tries again.
    set_count(b, 0);
    size_t bytes = 4 * (size_t)t < 997 ? 1000 : 4 * (size_t)t;
    b->rowids = (int32_t*)malloc(bytes);
    if (b->rowids == nullptr) return sy_msg(msg, "insufficient working memory %d (C319).", (int)bytes);
    b->capacity = (int32_t)(bytes / 4);
  }
  int32_t taken = 0, id = b->first_page;
  // The total decides where reading stops, not the end of the chain: 1500 rowids take 1018 from
  // the first page and 482 from the second, whose successor is not visited. A chain that ends
  // earlier is reported as corrupt.
  for (int hops = 0; taken < t; hops++) {
    if (hops > 0) {
      if (id == -1) return sy_msg(msg, "trash box chain corrupt (%d of %d rowids).", taken, t);
      if ((r = fix_box_page(b, session, fx, id, 0)) < 0) return r;
    }
    int k = t - taken < TBOX_PAGE_ROWIDS ? t - taken : TBOX_PAGE_ROWIDS;
    for (int i = 0; i < k; i++) b->rowids[taken + i] = (int32_t)sy_get_le32(fx.page() + TBOX_ROWIDS + 4 * i);
    taken += k;
    id = (int32_t)sy_get_le32(fx.page() + TBOX_NEXT);
  }
  // The count is stored before the mark is cleared, so a reader without the lock that sees the
  // cleared mark also sees this count.
  set_count(b, t);
  set_reload(b, 0);
  return 0;
}

// Writes the rowids from index `from` on: pages before the one holding it
// are passed through, the rest written as a whole rewrite would, and the
// total set in the first page.
static int save_from(C_TRASH_BOX* b, int session, int32_t from) {
  // With 2500 rowids and a change at index 2000, page 0 is only read for its link, while pages 1
  // and 2 are rewritten with 1018 and 464 rowids. Removing the last of 1019 rowids gives index
  // 1018, past the one page still in use, so no rowids are rewritten.
  int first_changed = from / TBOX_PAGE_ROWIDS;
  FixedPage fx(session);
  int32_t id = b->first_page, written = 0;
  int r;
  for (int pg = 0; written < b->count; pg++) {
    int k = b->count - written < TBOX_PAGE_ROWIDS ? b->count - written : TBOX_PAGE_ROWIDS;
    if ((r = fix_box_page(b, session, fx, id, pg >= first_changed ? 1 : 0)) < 0) return r;
    int32_t next = (int32_t)sy_get_le32(fx.page() + TBOX_NEXT);
    if (pg >= first_changed || next == -1) {
      // An unchanged page was fixed for reading only; to receive a link it has to be released and
      // fixed again for change.
      if (pg < first_changed) {
        fx.release();
        if ((r = fix_box_page(b, session, fx, id, 1)) < 0) return r;
      }
      if (pg >= first_changed) {
        for (int i = 0; i < k; i++) sy_put_le32(fx.page() + TBOX_ROWIDS + 4 * i, (uint32_t)b->rowids[written + i]);
        fx.dirty();
      }
      // The page gets its successor even when no rowids are left for it. The link is written only
      // after the allocation succeeded, so a failed one leaves the chain ending here.
      if (next == -1) {
        C_DISK* d = vol_get_disk(b->volume_id);
        if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d not open.", b->volume_id);
        if ((r = disk_alloc_page(d, session, b->file_no, -1, &next)) < 0) return r;
        sy_put_le32(fx.page() + TBOX_NEXT, (uint32_t)next);
        fx.dirty();
        FixedPage nf(session);
        if ((r = nf.fresh(b->volume_id, b->file_no, next)) < 0) return r;
        // Formatting leaves the rowid area and bytes 20 to 23 alone, so the page is cleared first.
        memset(nf.page(), 0, 4096);
        tbox_format_page(nf.page());
        nf.dirty();
      }
    }
    fx.release();
    written += k;
    id = next;
  }
  // The total is compared under a read fix, and the page is fixed for change only if it differs.
  // For an emptied box this is the only write: old rowids stay on the pages, but a load reads no
  // further than the total.
  if ((r = fix_box_page(b, session, fx, b->first_page, 0)) < 0) return r;
  if ((int32_t)sy_get_le32(fx.page() + TBOX_TOTAL) != b->count) {
    fx.release();
    if ((r = fix_box_page(b, session, fx, b->first_page, 1)) < 0) return r;
    sy_put_le32(fx.page() + TBOX_TOTAL, (uint32_t)b->count);
    fx.dirty();
  }
  return 0;
}

// Takes no lock itself, so the caller must hold the exclusive one. The pointer handed out is the
// box's own array, which a later put or load may free.
int tbox_load(C_TRASH_BOX* b, int session, int32_t** rowids, int32_t* count) {
  int r = load_locked(b, session);
  if (r < 0) return r;
  if (rowids != nullptr) *rowids = b->rowids;
  if (count != nullptr) *count = b->count;
  return 0;
}

// Index of the first rowid not below x.
static int32_t lower_bound(const C_TRASH_BOX* b, int32_t x) {
  int32_t lo = 0, hi = b->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b->rowids[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int tbox_put(C_TRASH_BOX* b, int session, int32_t rowid) {
  lockset_acquire(&b->lock, session, 1, LOCKSET_NO_LIMIT);
  int r = load_locked(b, session);
  if (r < 0) {
    lockset_release(&b->lock, session);
    return r;
  }
  int32_t at = lower_bound(b, rowid);
  if (at < b->count && b->rowids[at] == rowid) {
    lockset_release(&b->lock, session);
    return 1;
  }
  // Grows by a single slot: at 250 of 250 the new array takes 1004 bytes and holds 251. The old
  // array is freed only after the copy, so a failed allocation leaves the box unchanged.
  if (b->count >= b->capacity) {
    size_t bytes = 4 * (size_t)b->count + 4;
    int32_t* bigger = (int32_t*)malloc(bytes);
    if (bigger == nullptr) {
      lockset_release(&b->lock, session);
      return sy_msg(session_message_buffer(session), "insufficient working memory %d (C317).", (int)bytes);
    }
    if (b->count > 0) memcpy(bigger, b->rowids, 4 * (size_t)b->count);
    free(b->rowids);
    b->rowids = bigger;
    b->capacity = (int32_t)(bytes / 4);
  }
  memmove(b->rowids + at + 1, b->rowids + at, 4 * (size_t)(b->count - at));
  b->rowids[at] = rowid;
  set_count(b, b->count + 1);
  r = save_from(b, session, at);
  // Warns at 10000, 20000 and so on, and only when the save succeeded.
  if (r == 0 && b->count % 10000 == 0) write_log_line(4, "Warning: trash box full (%d)\n", b->count);
  lockset_release(&b->lock, session);
  return r;
}

int tbox_remove(C_TRASH_BOX* b, int session, int32_t rowid) {
  lockset_acquire(&b->lock, session, 1, LOCKSET_NO_LIMIT);
  int r = load_locked(b, session);
  if (r < 0) {
    lockset_release(&b->lock, session);
    return r;
  }
  int32_t at = lower_bound(b, rowid);
  if (b->count == 0 || at >= b->count || b->rowids[at] != rowid) {
    lockset_release(&b->lock, session);
    return 1;
  }
  memmove(b->rowids + at, b->rowids + at + 1, 4 * (size_t)(b->count - at - 1));
  set_count(b, b->count - 1);
  r = save_from(b, session, at);
  lockset_release(&b->lock, session);
  return r;
}

// On an error return no lock is held.
int tbox_open_shared(C_TRASH_BOX* b, int session) {
  for (;;) {
    int r = lockset_acquire(&b->lock, session, 0, LOCKSET_NO_LIMIT);
    if (r < 0) return r;
    // After a load the loop comes back here, because the box may be marked stale again between
    // releasing the exclusive lock and getting the shared one.
    if (!needs_reload(b)) return 0;
    // A reload replaces the rowid array that other holders of the shared
    // lock read, so it runs under the exclusive lock; two readers loading
    // side by side each freed and replaced it, and one array was lost.
    lockset_release(&b->lock, session);
    if ((r = lockset_acquire(&b->lock, session, 1, LOCKSET_NO_LIMIT)) < 0) return r;
    r = load_locked(b, session);
    lockset_release(&b->lock, session);
    if (r < 0) return r;
  }
}

void tbox_unlock(C_TRASH_BOX* b, int session) { lockset_release(&b->lock, session); }

void tbox_get_rowids(C_TRASH_BOX* b, int32_t** rowids, int32_t* count) {
  *rowids = b->rowids;
  *count = b->count;
}

int tbox_contains(C_TRASH_BOX* b, int session, int32_t rowid) {
  int r = tbox_open_shared(b, session);
  if (r < 0) {
    log_error_site(session_message_buffer(session), "src-ts/ts-tbox", __LINE__);
    return r;
  }
  int32_t at = lower_bound(b, rowid);
  int found = at < b->count && b->rowids[at] == rowid;
  lockset_release(&b->lock, session);
  return found ? 0 : 1;
}

// Takes the lock only to get a stale box loaded and drops it before reading, so the count may
// already be out of date when the caller uses it.
int tbox_get_count(C_TRASH_BOX* b, int session, int32_t* count) {
  if (needs_reload(b)) {
    int r = tbox_open_shared(b, session);
    if (r < 0) {
      log_error_site(session_message_buffer(session), "src-ts/ts-tbox", __LINE__);
      return r;
    }
    lockset_release(&b->lock, session);
  }
  *count = count_of(b);
  return 0;
}

int tbox_take_count(C_TRASH_BOX* b, int session, int32_t* count) {
  lockset_acquire(&b->lock, session, 1, LOCKSET_NO_LIMIT);
  int r = load_locked(b, session);
  if (r == 0) {
    *count = b->count;
    // With a count of 0 the save skips its page loop and only sets the total in the first page.
    // The array keeps its capacity for later puts.
    set_count(b, 0);
    r = save_from(b, session, 0);
  }
  lockset_release(&b->lock, session);
  return r;
}

static int page_count(const uint8_t* page) { return (int)(int32_t)sy_get_le32(page + TBOX_PAGE_COUNT); }

// Keeps the page's rowids ascending. The full test comes first, so a page with 1018 rowids answers
// 1 even if the rowid is already there.
int tbox_page_insert(uint8_t* page, int32_t rowid) {
  int n = page_count(page);
  if (n > TBOX_PAGE_ROWIDS - 1) return 1;
  if (n < 0) return -1;
  int at = 0;
  while (at < n && (int32_t)sy_get_le32(page + TBOX_ROWIDS + 4 * at) < rowid) at++;
  if (at < n && (int32_t)sy_get_le32(page + TBOX_ROWIDS + 4 * at) == rowid) return -1;
  memmove(page + TBOX_ROWIDS + 4 * (at + 1), page + TBOX_ROWIDS + 4 * at, 4 * (size_t)(n - at));
  sy_put_le32(page + TBOX_ROWIDS + 4 * at, (uint32_t)rowid);
  sy_put_le32(page + TBOX_PAGE_COUNT, (uint32_t)(n + 1));
  return 0;
}

int tbox_page_remove(uint8_t* page, int32_t rowid) {
  int n = page_count(page);
  if (n < 0 || n > TBOX_PAGE_ROWIDS) return -1;
  for (int at = 0; at < n; at++)
    if ((int32_t)sy_get_le32(page + TBOX_ROWIDS + 4 * at) == rowid) {
      memmove(page + TBOX_ROWIDS + 4 * at, page + TBOX_ROWIDS + 4 * (at + 1), 4 * (size_t)(n - at - 1));
      sy_put_le32(page + TBOX_PAGE_COUNT, (uint32_t)(n - 1));
      return 0;
    }
  return -1;
}

// With 10 rowids and n of 3, copies indexes 7 to 9 in page order and leaves a count of 7. The
// copied rowids stay in the page bytes but no longer count.
int tbox_page_take_last(uint8_t* page, int n, int32_t* out) {
  int have = page_count(page);
  if (have < 0 || have > TBOX_PAGE_ROWIDS) return -1;
  if (n > have) n = have;
  for (int i = 0; i < n; i++) out[i] = (int32_t)sy_get_le32(page + TBOX_ROWIDS + 4 * (have - n + i));
  sy_put_le32(page + TBOX_PAGE_COUNT, (uint32_t)(have - n));
  return n;
}
