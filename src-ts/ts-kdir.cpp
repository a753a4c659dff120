/*
 * Turns a key number into its keyword text and five words of key data, and gives new keys their
 * entries. Most calls first ask cache_for whether the attached key cache holds the key, and
 * otherwise go to the directory's page array, where read_words and write_words convert between
 * entry bytes and integers. btr_store_key and btr_keydata_write go to disk without asking the
 * cache, which is what lets a flush write cached keys back. A page fixed here has to be unfixed on
 * success and failure alike; a text memo carries its fixed page from call to call until it is
 * released.
 */
#include "src-ts/ts-kdir.h"

#include <string.h>

#include "src-ts/ts-btrio.h"
#include "src-ts/ts-kcache.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

static char* smsg(int session) {
  return session_message_buffer(session);
}

// Clears the three tables, then sets each page slot to 0xFFFFFFFF. That reads back as -1, which
// btr_store_key takes as "no text page yet"; a slot left at zero would name page 0.
void kdir_format_text_dir(uint8_t* page) {
  memset(page, 0, 4092);
  for (int i = 0; i < KDIR_TDIR_SLOTS; i++) sy_put_le32(page + KDIR_TDIR_PAGES + 4 * i, 0xFFFFFFFFu);
}

// The page array answers 1 for a key number beyond its count; for the key
// directory that is a failure like any other.
static int entry_read(int session, C_BTREE* t, int32_t k, int from, void* buf, int n) {
  const int r = btrio_parr_read(session, t->volume_id, t->file_no, t->kdir_header, t->kdir_map, k, from, buf, n);
  return r == 0 ? 0 : -1;
}

// A positive answer from the page array becomes -1 here too, so callers need only test for a
// negative result.
static int entry_write(int session, C_BTREE* t, int32_t k, int from, const void* buf, int n) {
  const int r = btrio_parr_write(session, t->volume_id, t->file_no, t->kdir_header, t->kdir_map, k, from, buf, n);
  return r == 0 ? 0 : -1;
}

// Fixes a text page in cache c and checks its trailer.
// near: the offset of the text to be read (-1: none), a hint for the fix.
static int fix_text_page_in(C_BUFFER_CACHE* c, int session, C_BTREE* t, int32_t page_id, int mode, uint8_t** page,
                            int near) {
  if (btrio_fix_in(c, session, t->volume_id, t->file_no, page_id, mode, near, page) < 0) return -1;
  const int32_t stamp = (int32_t)sy_get_le32(*page + 4092);
  const int32_t used = (int32_t)sy_get_le32(*page + KDIR_TEXT_USED);
  // A used count of exactly 4088 is valid and means a full page. Anything larger would place texts
  // over the counter and the page id.
  if (stamp != page_id || used < 0 || used > KDIR_TEXT_USED) {
    // The page is given back before the error returns, and the pointer is nulled because it may be
    // the memo's own: a later kdir_text_release then finds nothing to unfix a second time.
    btrio_unfix_in(c, session, *page);
    *page = nullptr;
    return sy_msg(smsg(session), "corrupt keyword text page %d: page id %d, %d bytes used.", page_id,
                  stamp, used);
  }
  return 0;
}

static int fix_text_page(int session, C_BTREE* t, int32_t page_id, int mode, uint8_t** page) {
  return fix_text_page_in(btrio_cache(), session, t, page_id, mode, page, -1);
}

// The memo's cache, or the tree's when it names none.
static C_BUFFER_CACHE* memo_cache(const T_KDIR_TEXT_MEMO* memo) {
  return memo->cache != nullptr ? memo->cache : btrio_cache();
}

// May be called on an empty memo or twice in a row. The entries and cache members are kept, so the
// same memo can go on with the next key.
void kdir_text_release(int session, T_KDIR_TEXT_MEMO* memo) {
  if (memo->page != nullptr) btrio_unfix_in(memo_cache(memo), session, memo->page);
  memo->page = nullptr;
  memo->page_id = -1;
}

// The attached cache when it holds key k, else null.
static C_KEY_CACHE* cache_for(C_BTREE* t, int32_t k) {
  C_KEY_CACHE* c = t->key_cache;
  return c != nullptr && ckey_holds(c, k) ? c : nullptr;
}

int kdir_text_of(int session, C_BTREE* t, int32_t k, T_KDIR_TEXT_MEMO* memo, const char** text) {
  // A cached key leaves the memo as it is, so a page fixed for an earlier key stays fixed.
  if (C_KEY_CACHE* c = cache_for(t, k)) return ckey_get_keyword(smsg(session), c, k, text);
  uint8_t ref[8];
  if (memo->entries != nullptr ? btrio_parr_reader_read(memo->entries, k, 0, ref, 8) != 0
                               : entry_read(session, t, k, 0, ref, 8) < 0)
    return -1;
  const int32_t page_id = (int32_t)sy_get_le32(ref);
  const int off = sy_get_le16(ref + 4);
  // The old page is released before the new one is fixed, so a memo holds one text page at most.
  // page_id is set only after the fix succeeds; until then the release has left it at -1.
  if (memo->page == nullptr || memo->page_id != page_id) {
    kdir_text_release(session, memo);
    if (fix_text_page_in(memo_cache(memo), session, t, page_id, BTRIO_SHARED, &memo->page, off) < 0) return -1;
    memo->page_id = page_id;
  }
  // The text must start below the used mark and have its NUL below it too, so a caller's strlen
  // stays inside the page. With "ant" and "apple" stored, the offsets are 0 and 4 and used is 10;
  // an offset of 10 is refused.
  const int used = (int)sy_get_le32(memo->page + KDIR_TEXT_USED);
  if (off >= used || memchr(memo->page + off, 0, (size_t)(used - off)) == nullptr)
    return sy_msg(smsg(session), "corrupt key directory entry %d: text at %d.%d.", k, page_id, off);
  *text = (const char*)memo->page + off;
  return 0;
}

int btr_new_key(int session, C_BTREE* t, const char* text, int len, const T_KEY_DATA* data,
                int32_t* key_no) {
  C_KEY_CACHE* c = t->key_cache;
  // With no cache, or once it is full, the key is appended to the directory at once.
  if (c == nullptr || ckey_is_full(c)) return btr_store_key(session, t, text, len, -1, data, key_no);
  const int r = ckey_add_key(smsg(session), c, text, len, data->w, data->w[2], data->w[3], data->w[4],
                             key_no);
  // A positive answer is handed on unchanged; neither the directory's count nor its pages are
  // touched.
  if (r > 0) return r;
  // While the cache has room, nothing is written to the directory; the text and entry get there in
  // btr_flush_key_cache.
  if (r == 0 && !ckey_is_full(c)) return 0;
  // The cache's numbers are reserved in the directory before any key goes
  // to disk, so the directory's next number follows them.
  if (r < 0) smsg(session)[0] = '\0';
  if (btrio_parr_set_count(session, t->volume_id, t->file_no, t->kdir_header, c->m_n_key) < 0) return -1;
  // The key that took the last place is in the cache, so raising the count was all it needed. A
  // refused key goes on to disk.
  if (r == 0) return 0;
  return btr_store_key(session, t, text, len, -1, data, key_no);
}

int btr_store_key(int session, C_BTREE* t, const char* text, int len, int32_t k,
                  const T_KEY_DATA* data, int32_t* key_no) {
  uint8_t* dir;
  // The text directory page stays fixed exclusively until the entry is written, so the choice of
  // text page and the append to it belong together.
  if (btrio_fix(session, t->volume_id, t->file_no, t->text_dir, BTRIO_EXCLUSIVE, &dir) < 0) return -1;
  // The cast keeps bytes from 0x80 up from becoming negative indexes: 0xE9 selects slot 233.
  const int first = (uint8_t)text[0];
  int32_t page_id = (int32_t)sy_get_le32(dir + KDIR_TDIR_PAGES + 4 * first);
  uint8_t* page = nullptr;
  int used = 0;
  if (page_id != -1) {
    if (fix_text_page(session, t, page_id, BTRIO_EXCLUSIVE, &page) < 0) {
      btrio_unfix(session, dir);
      return -1;
    }
    used = (int)sy_get_le32(page + KDIR_TEXT_USED);
  }
  // The extra byte is for the NUL. With 4080 bytes used, 8 are free: a text of 7 bytes just fits
  // and brings the mark to 4088, while one of 8 needs a new page.
  if (page == nullptr || KDIR_TEXT_USED - used < len + 1) {
    // The old page keeps its texts; it is never written again.
    if (page != nullptr) btrio_unfix(session, page);
    page = nullptr;
    if (btrio_alloc(session, t->volume_id, t->file_no, -1, &page_id) < 0 ||
        btrio_new(session, t->volume_id, t->file_no, page_id, &page) < 0) {
      btrio_unfix(session, dir);
      return -1;
    }
    // Zeroing also sets the used mark to 0. The page id must be stamped at the end, or
    // fix_text_page_in would reject the page the next time it is fixed.
    memset(page, 0, BTR_PAGE_SIZE);
    sy_put_le32(page + 4092, (uint32_t)page_id);
    btrio_dirty(page);
    // The slot changes only after the new page exists, so a failed allocation leaves the directory
    // pointing at the old page.
    sy_put_le32(dir + KDIR_TDIR_PAGES + 4 * first, (uint32_t)page_id);
    uint8_t* count = dir + KDIR_TDIR_COUNTS + 4 * first;
    sy_put_le32(count, sy_get_le32(count) + 1);
    btrio_dirty(dir);
    used = 0;
  }
  memcpy(page + used, text, (size_t)len);
  page[used + len] = 0;
  sy_put_le32(page + KDIR_TEXT_USED, (uint32_t)(used + len + 1));
  btrio_dirty(page);

  uint8_t entry[KDIR_ENTRY_SIZE];
  sy_put_le32(entry, (uint32_t)page_id);
  // The offset is where this text began, not the new used mark.
  sy_put_le16(entry + 4, (uint16_t)used);
  sy_put_le16(entry + 6, 0);
  for (int i = 0; i < 5; i++) sy_put_le32(entry + KDIR_DATA_AT + 4 * i, (uint32_t)data->w[i]);
  // With k at -1 the entry is appended and key_no receives its number; otherwise entry k is
  // written. Both pages are unfixed below whatever the result.
  const int r = btrio_parr_put(session, t->volume_id, t->file_no, t->kdir_header, t->kdir_map, k, entry,
                               KDIR_ENTRY_SIZE, key_no);
  btrio_unfix(session, page);
  btrio_unfix(session, dir);
  return r < 0 ? -1 : 0;
}

// ---- the key-data family ----

static int read_words(int session, C_BTREE* t, int32_t k, int first, int n, int32_t* w) {
  // first + n must not exceed 5. Reading words 2 and 3 takes 8 bytes from entry offset 16.
  uint8_t buf[KDIR_DATA_SIZE];
  if (entry_read(session, t, k, KDIR_DATA_AT + 4 * first, buf, 4 * n) < 0) return -1;
  for (int i = 0; i < n; i++) w[i] = (int32_t)sy_get_le32(buf + 4 * i);
  return 0;
}

// Writes words [first, first + n) of entry k; the key data goes back whole
// and the text reference is left as it is.
static int write_words(int session, C_BTREE* t, int32_t k, int first, int n, const int32_t* w) {
  uint8_t buf[KDIR_DATA_SIZE];
  // A partial write first reads all 20 bytes so that the other words survive. A write of all five
  // words fills the buffer itself and needs no read.
  if (first != 0 || n != 5) {
    if (entry_read(session, t, k, KDIR_DATA_AT, buf, KDIR_DATA_SIZE) < 0) return -1;
  }
  for (int i = 0; i < n; i++) sy_put_le32(buf + 4 * (first + i), (uint32_t)w[i]);
  return entry_write(session, t, k, KDIR_DATA_AT, buf, KDIR_DATA_SIZE);
}

// The slot is the low 16 bits of word 1; btr_keydata_get_all returns that word whole. The outputs
// are set only on success.
int btr_keydata_get_post_addr(int session, C_BTREE* t, int32_t k, int32_t* page_id, int16_t* slot) {
  int32_t w[2];
  if (C_KEY_CACHE* c = cache_for(t, k)) {
    if (ckey_get_post_head(smsg(session), c, k, w) < 0) return -1;
  } else if (read_words(session, t, k, 0, 2, w) < 0) return -1;
  *page_id = w[0];
  *slot = (int16_t)w[1];
  return 0;
}

int btr_keydata_get(int session, C_BTREE* t, int32_t k, int32_t* page_id, int16_t* slot,
                    int32_t* w2, int32_t* w3) {
  int32_t w[4];
  if (C_KEY_CACHE* c = cache_for(t, k)) {
    if (ckey_get_head_counts(smsg(session), c, k, w, &w[2], &w[3]) < 0) return -1;
  } else if (read_words(session, t, k, 0, 4, w) < 0) return -1;
  *page_id = w[0];
  *slot = (int16_t)w[1];
  *w2 = w[2];
  *w3 = w[3];
  return 0;
}

int btr_keydata_get_pair(int session, C_BTREE* t, int32_t k, int32_t* w2, int32_t* w3) {
  int32_t w[2];
  if (C_KEY_CACHE* c = cache_for(t, k)) {
    if (ckey_get_counts(smsg(session), c, k, &w[0], &w[1]) < 0) return -1;
  } else if (read_words(session, t, k, 2, 2, w) < 0) return -1;
  *w2 = w[0];
  *w3 = w[1];
  return 0;
}

int btr_keydata_get_counts_last(int session, C_BTREE* t, int32_t k, int32_t* w2, int32_t* w3,
                                int32_t* w4) {
  int32_t w[3];
  if (C_KEY_CACHE* c = cache_for(t, k)) {
    if (ckey_get_counts_last(smsg(session), c, k, &w[0], &w[1], &w[2]) < 0) return -1;
  } else if (read_words(session, t, k, 2, 3, w) < 0) return -1;
  *w2 = w[0];
  *w3 = w[1];
  *w4 = w[2];
  return 0;
}

int btr_keydata_get_word4(int session, C_BTREE* t, int32_t k, int32_t* w4) {
  if (C_KEY_CACHE* c = cache_for(t, k)) return ckey_get_last_rowid(smsg(session), c, k, w4);
  return read_words(session, t, k, 4, 1, w4);
}

int btr_keydata_get_all(int session, C_BTREE* t, int32_t k, T_KEY_DATA* data) {
  // In a bulk run the cache holds the live words; the directory's copy of a
  // cached key is stale (or, for a key made in the run, not there at all).
  if (C_KEY_CACHE* c = cache_for(t, k)) {
    // Needed for the call only; the keyword is not handed on.
    const char* keyword;
    return ckey_get_entry(smsg(session), c, k, &keyword, data->w, &data->w[2], &data->w[3], &data->w[4]);
  }
  return read_words(session, t, k, 0, 5, data->w);
}

int btr_keydata_set_post_addr(int session, C_BTREE* t, int32_t k, int32_t w0, int32_t w1) {
  const int32_t w[2] = {w0, w1};
  if (C_KEY_CACHE* c = cache_for(t, k)) return ckey_set_post_head(smsg(session), c, k, w);
  return write_words(session, t, k, 0, 2, w);
}

int btr_keydata_set4(int session, C_BTREE* t, int32_t k, int32_t w0, int32_t w1, int32_t w2,
                     int32_t w3) {
  const int32_t w[4] = {w0, w1, w2, w3};
  if (C_KEY_CACHE* c = cache_for(t, k)) return ckey_set_head_counts(smsg(session), c, k, w, w2, w3);
  return write_words(session, t, k, 0, 4, w);
}

int btr_keydata_set_head_last(int session, C_BTREE* t, int32_t k, int32_t w0, int32_t w1,
                              int32_t w4) {
  int32_t w[5];
  if (C_KEY_CACHE* c = cache_for(t, k)) {
    const int32_t head[2] = {w0, w1};
    return ckey_set_head_last(smsg(session), c, k, head, w4);
  }
  // Words 0, 1 and 4 are not adjacent, so all five are read and written back in one go.
  // write_words does no read of its own for a full write, so words 2 and 3 must come from here.
  if (read_words(session, t, k, 0, 5, w) < 0) return -1;
  w[0] = w0;
  w[1] = w1;
  w[4] = w4;
  return write_words(session, t, k, 0, 5, w);
}

int btr_keydata_set_word4(int session, C_BTREE* t, int32_t k, int32_t w4) {
  if (C_KEY_CACHE* c = cache_for(t, k)) return ckey_set_last_rowid(smsg(session), c, k, w4);
  return write_words(session, t, k, 4, 1, &w4);
}

int btr_keydata_set_all(int session, C_BTREE* t, int32_t k, const T_KEY_DATA* data) {
  if (C_KEY_CACHE* c = cache_for(t, k))
    return ckey_set_entry(smsg(session), c, k, data->w, data->w[2], data->w[3], data->w[4]);
  return write_words(session, t, k, 0, 5, data->w);
}

int btr_keydata_add(int session, C_BTREE* t, int32_t k, int32_t add2, int32_t add3) {
  if (C_KEY_CACHE* c = cache_for(t, k)) return ckey_add_counts(smsg(session), c, k, add2, add3);
  int32_t w[2];
  if (read_words(session, t, k, 2, 2, w) < 0) return -1;
  // The sum is made unsigned so that overflow wraps instead of being undefined. Negative amounts
  // work as well: 5 plus -1 gives 4.
  w[0] = (int32_t)((uint32_t)w[0] + (uint32_t)add2);
  w[1] = (int32_t)((uint32_t)w[1] + (uint32_t)add3);
  return write_words(session, t, k, 2, 2, w);
}

// Does not ask the cache: write_back_data uses it while the cache still holds key k, and
// btr_keydata_set_all would put the words back into the cache instead of on disk.
int btr_keydata_write(int session, C_BTREE* t, int32_t k, const T_KEY_DATA* data) {
  return write_words(session, t, k, 0, 5, data->w);
}

// ---- texts and counts ----

int btr_key_get_text(int session, C_BTREE* t, int32_t k, char* buf, int size) {
  T_KDIR_TEXT_MEMO memo = {nullptr, -1, nullptr, nullptr};
  const char* text;
  if (kdir_text_of(session, t, k, &memo, &text) < 0) {
    kdir_text_release(session, &memo);
    return -1;
  }
  // A size of 0 or less copies nothing, yet the text is still looked up and a bad reference still
  // fails. With size 4, "apple" becomes "app"; the cut counts bytes, so it can split a multi-byte
  // character.
  if (size > 0) {
    const size_t n = strnlen(text, (size_t)(size - 1));
    memcpy(buf, text, n);
    buf[n] = '\0';
  }
  kdir_text_release(session, &memo);
  return 0;
}

int btr_keydata_touch_page(int session, C_BTREE* t, int32_t k) {
  if (cache_for(t, k) != nullptr) return 0;  // its text is in memory
  uint8_t ref[8];
  if (entry_read(session, t, k, 0, ref, 8) < 0) return -1;
  uint8_t* page;
  if (fix_text_page(session, t, (int32_t)sy_get_le32(ref), BTRIO_SHARED, &page) < 0) return -1;
  btrio_unfix(session, page);
  return 0;
}

int btr_key_count(int session, C_BTREE* t, int32_t* count) {
  // Until the cache is full, new keys exist only there and the directory's count lags behind. Once
  // it is full, btr_new_key has raised the directory's count and later keys are appended there, so
  // that count is the one to use.
  if (t->key_cache != nullptr && !ckey_is_full(t->key_cache)) {
    *count = t->key_cache->m_n_key;
    return 0;
  }
  return btrio_parr_count(session, t->volume_id, t->file_no, t->kdir_header, count) < 0 ? -1 : 0;
}

int btr_key_stat(int session, C_BTREE* t, FILE* out) {
  uint8_t* dir;
  if (btrio_fix(session, t->volume_id, t->file_no, t->text_dir, BTRIO_SHARED, &dir) < 0) return -1;
  fprintf(out, "------ KEY VALUE STAT ------------\n");
  long keys_total = 0, pages_total = 0;
  for (int i = 0; i < KDIR_TDIR_SLOTS; i++) {
    const int32_t pages = (int32_t)sy_get_le32(dir + KDIR_TDIR_COUNTS + 4 * i);
    // Skips first bytes that have no text page, which also keeps the division below from dividing
    // by zero.
    if (pages == 0) continue;
    const int32_t keys = (int32_t)sy_get_le32(dir + KDIR_TDIR_KEYS + 4 * i);
    fprintf(out, "%04d (%c): %6d / %6d = %.2f Key/Page.\n", i, i <= 32 || i > 125 ? '-' : (char)i,
            keys, pages, (double)keys / pages);
    keys_total += keys;
    pages_total += pages;
  }
  // A directory without text pages prints a ratio of 0.00.
  fprintf(out, "total   : %6d / %6d = %.2f Key/Page.\n", (int)keys_total, (int)pages_total,
          pages_total > 0 ? (double)keys_total / (double)pages_total : 0.0);
  fflush(out);
  btrio_unfix(session, dir);
  return 0;
}
