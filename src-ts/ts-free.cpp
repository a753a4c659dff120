// The free-size list of a storage file and the choice of a record page
// with room.
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-free-memo.h"
#include "src-ts/ts-free-walk.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rpage.h"
#include "src-ts/ts-bcache-fixed.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "sys/sy-text-out.h"

// Records how many free bytes the record pages of a storage file have and finds a page with enough
// of them. The sfile_freesize calls and the search go to the free-space cache while it is active,
// otherwise to the list pages on disk. On the list path the memo names a list page and slot, the
// page is fixed and compared with the memo, then changed and marked dirty, and last the same
// change is noted in the memo. The search reads the record page itself before it gives one out,
// and writes the real size back when the recorded one promised too much. The histogram and the
// listing walk the chain without the memo.
void fsl_format_page(uint8_t* page, int32_t file_no, int32_t page_id) {
  memset(page, 0, 4096);
  sy_put_le32(page + FSL_COUNT, 0);
  sy_put_le32(page + FSL_NEXT, 0xFFFFFFFFu);
  sy_put_le32(page + FSL_FILE_NO, (uint32_t)file_no);
  sy_put_le32(page + FSL_KIND, FSL_PAGE_KIND);
  sy_put_le32(page + FSL_OWN_ID, (uint32_t)page_id);
}

// Passing this check is what lets the entry loops trust the count: at most 509 entries of 8 bytes
// end at byte 4072, before the count at 4076. The own page id catches a list page that was read
// from, or written to, the wrong place.
int fsl_check_page(char* msg, const uint8_t* page, int32_t page_id) {
  if (sy_get_le32(page + FSL_KIND) != FSL_PAGE_KIND) return sy_msg(msg, "free-size page %d corrupt (kind).", page_id);
  if ((int32_t)sy_get_le32(page + FSL_OWN_ID) != page_id)
    return sy_msg(msg, "free-size page %d corrupt (page id).", page_id);
  int32_t n = (int32_t)sy_get_le32(page + FSL_COUNT);
  if (n < 0 || n > FSL_MAX_ENTRIES) return sy_msg(msg, "free-size page %d corrupt (count %d).", page_id, n);
  return 0;
}

static int count_of(const uint8_t* p) { return (int)sy_get_le32(p + FSL_COUNT); }
static int32_t next_of(const uint8_t* p) { return (int32_t)sy_get_le32(p + FSL_NEXT); }
static int32_t entry_page(const uint8_t* p, int i) { return (int32_t)sy_get_le32(p + 8 * i); }
// The size is read back as signed, so a damaged negative value stays negative instead of turning
// into a huge free size.
static int entry_size(const uint8_t* p, int i) { return (int)(int32_t)sy_get_le32(p + 8 * i + 4); }
static void put_entry(uint8_t* p, int i, int32_t page, int size) {
  sy_put_le32(p + 8 * i, (uint32_t)page);
  sy_put_le32(p + 8 * i + 4, (uint32_t)size);
}

// The list operations go through the file's memo (ts-free-memo.h): each
// finds its list page there, fixes it and compares it with the memo, and
// when the page differs the memo is built again and the operation tried
// once more. A second difference right after a new build means the list
// changed under the caller's serialisation.
#define FSL_TRIES 2

static int changed_under(C_STORAGE_FILE* f, int session) {
  return sy_msg(session_message_buffer(session), "free-size list of file %d changed while in use.", f->entry.file_no);
}

// Gives 0 with the first listed page of at least need recorded bytes, 1 when there is none. The
// size is only what the list says; sfile_find_free_page compares it with the page itself.
static int list_search(C_STORAGE_FILE* f, int session, int need, int32_t* page_id, int* size) {
  for (int tries = 0; tries < FSL_TRIES; tries++) {
    C_FREE_LIST_MEMO* m = nullptr;
    int r = fslm_get(f, session, &m);
    if (r < 0) return r;
    int index = -1, slot = -1;
    // "None" names no list page, so there is nothing to fix and compare before it is returned.
    if (fslm_first_fit(m, need, &index, &slot) == 1) return 1;
    FixedPage fx(session);
    if ((r = fslm_fix(f, session, m, fx, index, 0)) < 0) return r;
    // The memo was forgotten by fslm_fix, so fslm_get builds it anew from the chain in the next
    // round.
    if (r == 1) continue;
    *page_id = entry_page(fx.page(), slot);
    *size = entry_size(fx.page(), slot);
    return 0;
  }
  return changed_under(f, session);
}

// Chains a new, empty list page after the page held in fx (the last).
static int chain_new(C_STORAGE_FILE* f, int session, FixedPage& fx, int32_t* new_id) {
  C_DISK* d = vol_get_disk(f->volume_id);
  if (d == nullptr) return sy_msg(session_message_buffer(session), "volume %d not open.", f->volume_id);
  int32_t id = -1;
  // The page is allocated before the link is written, so a failure here leaves the chain as it
  // was.
  int r = disk_alloc_page(d, session, f->entry.file_no, -1, &id);
  if (r < 0) return r;
  sy_put_le32(fx.page() + FSL_NEXT, (uint32_t)id);
  fx.dirty();
  // From here on fx stands for the new page. The old last page therefore has to carry its link and
  // be marked dirty before this call.
  if ((r = fx.fresh(f->volume_id, f->entry.file_no, id)) < 0) return r;
  fsl_format_page(fx.page(), f->entry.file_no, id);
  fx.dirty();
  *new_id = id;
  return 0;
}

// Puts the entry behind the last one of the first list page with room, or on a newly chained page
// when all are full. It does not look whether the page is listed already; list_update comes here
// only after list_find found nothing.
static int list_add(C_STORAGE_FILE* f, int session, int32_t page_id, int size) {
  // Too small to be listed: this counts as success and leaves the list untouched.
  if (size < FSL_MIN_SIZE) return 0;
  for (int tries = 0; tries < FSL_TRIES; tries++) {
    C_FREE_LIST_MEMO* m = nullptr;
    int r = fslm_get(f, session, &m);
    if (r < 0) return r;
    if (fslm_page_count(m) == 0) {
      // No first page: fixing it gives the failure a walk would.
      FixedPage fx(session);
      return fsl_fix_list(fx, f, session, f->entry.free_size_page, 1) < 0 ? -1 : changed_under(f, session);
    }
    int index = fslm_first_open(m);
    bool chain = index < 0;
    // A new page can only be linked from the end of the chain, so the last list page is the one to
    // fix.
    if (chain) index = fslm_page_count(m) - 1;
    FixedPage fx(session);
    if ((r = fslm_fix(f, session, m, fx, index, 1)) < 0) return r;
    if (r == 1) continue;
    if (chain) {
      int32_t id = -1;
      if ((r = chain_new(f, session, fx, &id)) < 0) {
        // The link to the new page may already be written, so the memo can no longer be taken to
        // match the chain.
        fslm_forget(f);
        return r;
      }
      fslm_note_chained(m, id);
      // chain_new left fx on the new page, which comes right after the former last one; index has
      // to follow it for the append note below.
      index++;
    }
    uint8_t* p = fx.page();
    int n = count_of(p);
    // The count is also the first unused slot. With 508 entries the new one goes to slot 508 and
    // the count becomes 509, which fills the page; the next add looks further on or chains.
    put_entry(p, n, page_id, size);
    sy_put_le32(p + FSL_COUNT, (uint32_t)(n + 1));
    fx.dirty();
    fslm_note_append(m, index, page_id, size);
    return 0;
  }
  return changed_under(f, session);
}

// Finds the page's entry: 0 with fx holding its list page (exclusive), *m
// the memo and *index, *at its place; 1 when the page is not listed.
static int list_find(C_STORAGE_FILE* f, int session, FixedPage& fx, int32_t page_id, C_FREE_LIST_MEMO** m,
                     int* index, int* at) {
  // On 0 the caller may change the entry at once, since fx holds the page for writing. On 1 fx
  // holds nothing, so list_update can go on to list_add, which fixes pages of its own.
  for (int tries = 0; tries < FSL_TRIES; tries++) {
    int r = fslm_get(f, session, m);
    if (r < 0) return r;
    if (fslm_find(*m, page_id, index, at) == 1) return 1;
    if ((r = fslm_fix(f, session, *m, fx, *index, 1)) < 0) return r;
    if (r == 0 && entry_page(fx.page(), *at) == page_id) return 0;
    // The page matched but not the place the memo gave for the entry.
    fx.release();
    fslm_forget(f);
  }
  return changed_under(f, session);
}

static void drop_entry(FixedPage& fx, C_FREE_LIST_MEMO* m, int index, int at) {
  uint8_t* p = fx.page();
  int n = count_of(p);
  // Closes the gap and keeps the order of the entries, which the memo's slots rely on. With 5
  // entries and at 1, the 3 entries behind it (24 bytes) move down one slot; for the last entry
  // nothing moves. The bytes left past the new count are no longer read.
  memmove(p + 8 * at, p + 8 * (at + 1), (size_t)(8 * (n - at - 1)));
  sy_put_le32(p + FSL_COUNT, (uint32_t)(n - 1));
  fx.dirty();
  fslm_note_drop(m, index, at);
}

// Three outcomes: a listed page gets the new size in its slot, a listed page that falls below 128
// bytes loses its entry, and an unlisted page is added if it has 128 bytes or more.
static int list_update(C_STORAGE_FILE* f, int session, int32_t page_id, int new_size) {
  FixedPage fx(session);
  C_FREE_LIST_MEMO* m = nullptr;
  int index = -1, at = -1;
  int r = list_find(f, session, fx, page_id, &m, &index, &at);
  if (r < 0) return r;
  if (r == 1) return list_add(f, session, page_id, new_size);
  if (new_size >= FSL_MIN_SIZE) {
    put_entry(fx.page(), at, page_id, new_size);
    fx.dirty();
    fslm_note_put(m, index, at, page_id, new_size);
  } else {
    drop_entry(fx, m, index, at);
  }
  return 0;
}

static int list_remove(C_STORAGE_FILE* f, int session, int32_t page_id, int size) {
  FixedPage fx(session);
  C_FREE_LIST_MEMO* m = nullptr;
  int index = -1, at = -1;
  int r = list_find(f, session, fx, page_id, &m, &index, &at);
  if (r < 0) return r;
  if (r == 0) {
    drop_entry(fx, m, index, at);
    return 0;
  }
  // Smaller sizes are never put in the list, so their absence is normal and gives no warning.
  if (size >= FSL_MIN_SIZE)
    write_log_line(4, "Warning: cannot delete page %d free size %d (vol %d, file %d).\n", page_id, size,
                   f->volume_id, f->entry.file_no);
  return 1;
}

static bool cache_on(const C_STORAGE_FILE* f) { return f->free_cache != nullptr && f->free_cache->active; }

int sfile_freesize_add(C_STORAGE_FILE* f, int session, int32_t page_id, int size) {
  if (cache_on(f)) return fsp_cache_add_page(f->free_cache, session_message_buffer(session), page_id, size);
  return list_add(f, session, page_id, size);
}

// The old size matters only to the cache; the list finds the entry by page id alone. Equal sizes
// return at once, without a look whether the page is recorded at all.
int sfile_freesize_update(C_STORAGE_FILE* f, int session, int32_t page_id, int old_size, int new_size) {
  if (old_size == new_size) return 0;
  if (cache_on(f))
    return fsp_cache_update(f->free_cache, session_message_buffer(session), page_id, old_size, new_size);
  return list_update(f, session, page_id, new_size);
}

int sfile_freesize_remove(C_STORAGE_FILE* f, int session, int32_t page_id, int size) {
  if (cache_on(f)) {
    // The size picks the one part that is searched, so it has to be the recorded size: 2500 looks
    // in part 2, and 5000 gives 4 and is held to part 3. With another size class the page is
    // reported absent.
    int k = size / 1024;
    if (k > 3) k = 3;
    if (k < 0) k = 0;
    return fsp_part_remove_page(&f->free_cache->parts[k], page_id);
  }
  return list_remove(f, session, page_id, size);
}

// Repeats the search until the page it names really has the room. With need 600, an entry of 800
// whose page has 300 left is set to 300 and passed over from then on. The caller gets the recorded
// size, not the real one, even where the two differ.
int sfile_find_free_page(C_STORAGE_FILE* f, int session, int need, int32_t* page_id, int* recorded) {
  for (int tries = 0;; tries++) {
    int32_t id = -1;
    int size = 0, r;
    if (cache_on(f))
      r = fsp_cache_take(f->free_cache, &id, &size, need);
    else
      r = list_search(f, session, need, &id, &size);
    if (r != 0) return r;
    int real;
    {
      // This block ends the fix of the record page before the entry is corrected, so that page is
      // not held while list pages are fixed.
      FixedPage fx(session);
      if ((r = fx.fix(f->volume_id, f->entry.file_no, id, 0)) < 0) return r;
      if (page_file_no(fx.page()) != f->entry.file_no || page_own_id(fx.page()) != id)
        return sy_msg(session_message_buffer(session), "free-size entry names page %d of another file (%d).", id,
                      page_file_no(fx.page()));
      real = page_free_space(fx.page());
      if (real < 0) return sy_msg(session_message_buffer(session), "record page %d corrupt (header).", id);
    }
    if (real >= need) {
      *page_id = id;
      *recorded = size;
      return 0;
    }
    // The entry shrinks below need each time, so the search ends.
    if ((r = sfile_freesize_update(f, session, id, size, real)) < 0) return r;
    // Here real is below need and the recorded size was not, so the two differ and the update did
    // not return early.
    write_log_line(4, "Warning: page %d free size corrected (%d => %d/%d).\n", id, size, real, need);
    if (tries > 100000000) return 1;
  }
}

// Counts what the list pages hold, not the cache, so the figures are zero while the list is empty.
// After a failure the results cover only the pages walked so far.
int sfile_freesize_histogram(C_STORAGE_FILE* f, int session, int32_t* first_page, int* list_pages, int* entries,
                             double* total, int counts[4]) {
  *first_page = f->entry.free_size_page;
  *list_pages = *entries = 0;
  *total = 0;
  for (int k = 0; k < 4; k++) counts[k] = 0;
  FixedPage fx(session);
  int r = fsl_walk_list(f, session, fx, 0, [&](const uint8_t* p, int32_t) {
    (*list_pages)++;
    int n = count_of(p);
    for (int i = 0; i < n; i++) {
      int s = entry_size(p, i);
      (*entries)++;
      *total += s;
      int k = s / 1024;
      // Classes of 1024 bytes: 128 to 1023 count in 0, 3072 and more in 3. Damaged negative sizes
      // land in 0, which keeps the index inside the array.
      counts[k < 0 ? 0 : k > 3 ? 3 : k]++;
    }
    return 0;
  });
  // The walk gives 1 at the end of the chain, which is success here.
  return r < 0 ? r : 0;
}

int sfile_format_free_pages(C_STORAGE_FILE* f, int session, char* text, size_t cap, int* length) {
  int count = 0;
  // The listing is appended to what text holds, so a buffer without a terminator gets one in its
  // last byte first.
  if (text != nullptr && cap > 0 && strnlen(text, cap) == cap) text[cap - 1] = 0;
  FixedPage fx(session);
  FixedPage rec(session);
  int seen = 0, mismatch = 0, list_no = 0;
  double total = 0;
  int r = fsl_walk_list(f, session, fx, 0, [&](const uint8_t* p, int32_t id) {
    int n = count_of(p);
    sy_text_append(text, cap, &count, "%d: page %d (element count=%d) next=%d\n", ++list_no, id, n, next_of(p));
    for (int i = 0; i < n; i++) {
      int32_t pg = entry_page(p, i);
      int s = entry_size(p, i);
      // The list page stays fixed in fx meanwhile, so p remains valid; rec is released for each
      // entry, and no more than one record page is held at a time.
      int rr = rec.fix(f->volume_id, f->entry.file_no, pg, 0);
      if (rr < 0) return rr;
      int real = page_free_space(rec.page());
      rec.release();
      if (real != s) mismatch++;
      total += s;
      seen++;
      // seen is already raised, so the first 999 entries get a line. Later ones are still read and
      // counted in the total and the mismatches.
      if (seen < 1000)
        sy_text_append(text, cap, &count, "%5d: page %d, %d(%d) byte%s\n", i, pg, s, real, real != s ? "*" : "");
    }
    if (seen > 1000) sy_text_append(text, cap, &count, "    ....\n");
    return 0;
  });
  if (r < 0) return r;
  sy_text_append(text, cap, &count, "Total %.2f MB free space on %d page%s.\n", total / 1048576.0, seen,
                 seen < 2 ? "" : "s");
  sy_text_append(text, cap, &count, "Free size mismatch = %d\n", mismatch);
  *length = count;
  return 0;
}
