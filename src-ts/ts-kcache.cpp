/*
 * Keeps index keys in memory, numbered from 0 in the order they are added, with their posting
 * heads, counts and last row ids. Entries live in fixed-size major arrays reached through a
 * growing table, so an entry keeps its address while the table grows; keyword texts come from a
 * pool of their own. ckey_cache_init must run first. ckey_add_key then reserves room, copies the
 * text, fills the entry and adds it to the keyword hash, while the setters and getters go through
 * ckey_entry. When memory runs out, the key limit is lowered so that later adds are refused early.
 */
#include "src-ts/ts-kcache.h"

#include <string.h>

#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

#define MAJOR_BYTES ((int32_t)(CKEY_MAJOR_KEYS * sizeof(T_KEY_ENTRY)))

// Divides memory by the mean keyword length plus a fixed cost per entry, drops a partial major
// array, then rounds the array count up to a multiple of CKEY_ARRAY_STEP. Zero or negative memory
// gives zero arrays and capacity.
void ckey_capacity_for(int64_t memory, int32_t mean_len, int32_t* capacity, int32_t* arrays) {
  const uint64_t per_key = (uint64_t)(int64_t)mean_len + CKEY_SIZING_ENTRY;
  uint64_t keys = memory > 0 && per_key > 0 ? (uint64_t)memory / per_key : 0;
  uint64_t n = keys / CKEY_MAJOR_KEYS;
  n = (n + CKEY_ARRAY_STEP - 1) / CKEY_ARRAY_STEP * CKEY_ARRAY_STEP;
  // The table pool bounds how many arrays can ever be reached.
  const uint64_t most = CKEY_TABLE_POOL / sizeof(void*);
  // Applied after the rounding, so the final count may be something other than a multiple of the
  // step.
  if (n > most) n = most;
  *arrays = (int32_t)n;
  *capacity = (int32_t)(n * CKEY_MAJOR_KEYS);
}

// Only sizes and prepares the pools. m_max_n_key stays 0 from the memset, so the first added key
// brings in the first major arrays.
int ckey_cache_init(char* msg, C_KEY_CACHE* c, int64_t memory, int32_t mean_len, C_PAGE_HEAP* heap) {
  memset(c, 0, sizeof *c);
  ckey_hash_init(&c->m_hash, heap);
  int32_t capacity, arrays;
  ckey_capacity_for(memory, mean_len, &capacity, &arrays);
  if (sy_mbl_init(&c->m_table_pool, 1, CKEY_TABLE_POOL, heap) < 0)
    return sy_msg(msg, "insufficient working memory (C121).");
  sy_growbuf_attach_b(&c->m_major_table, &c->m_table_pool);
  // Rounds up: exactly CKEY_ARRAYS_PER_BLOCK arrays need one block, and one more array needs two.
  const int32_t major_blocks = (arrays - 1) / CKEY_ARRAYS_PER_BLOCK + 1;
  if (sy_mbl_init(&c->m_major_pool, major_blocks, CKEY_ARRAYS_PER_BLOCK * MAJOR_BYTES, heap) < 0)
    return sy_msg(msg, "insufficient working memory (C122).");
  const int64_t text_bytes = (int64_t)(mean_len > 0 ? mean_len : 0) * capacity;
  const int64_t text_blocks = (text_bytes - 1) / CKEY_KEYWORD_POOL + 1;
  // The block count is checked in 64 bits before the cast, which could otherwise cut it to a wrong
  // smaller number.
  if (text_blocks > INT32_MAX ||
      sy_mbl_init(&c->m_keyword_pool, (int32_t)text_blocks, CKEY_KEYWORD_POOL, heap) < 0)
    return sy_msg(msg, "insufficient working memory (C120).");
  c->m_key_count_limit = capacity;
  return 0;
}

static T_KEY_ENTRY** major_table(const C_KEY_CACHE* c) {
  return (T_KEY_ENTRY**)c->m_major_table.data;
}

// Makes room for n keys in total, not n more. m_max_n_key is the number of keys that have storage,
// and it grows by whole major arrays. Returns 0, or -1 after lowering the limit.
int ckey_cache_reserve(C_KEY_CACHE* c, int32_t n) {
  // The limit comes first: once lowered, room already allocated must not
  // let the cache take keys again.
  if (n > c->m_key_count_limit) {
    write_log_line_tagged(LOG_WARNING, "Warning: more keys created than configured (%d).\n",
                          c->m_key_count_limit);
    // Never raises the limit; it falls to the room already allocated, so keys up to that count can
    // still be added.
    if (c->m_key_count_limit > c->m_max_n_key) c->m_key_count_limit = c->m_max_n_key;
    return -1;
  }
  if (c->m_max_n_key >= n) return 0;
  const int32_t wanted = (n - 1) / CKEY_MAJOR_KEYS + 1;
  // Remembered so that only the slots gained by growing are nulled; the older ones hold live
  // arrays.
  const int32_t had = c->m_major_table.capacity;
  if (sy_growbuf_reserve_words(&c->m_major_table, wanted) < 0) {
    write_log_line_tagged(LOG_WARNING, "Warning: used up working memory (%d key request, %d major arrays).\n",
                          n, wanted);
    c->m_key_count_limit = c->m_max_n_key;
    return -1;
  }
  T_KEY_ENTRY** table = major_table(c);
  const int32_t now = c->m_major_table.capacity;
  // ckey_entry takes a null slot to mean there is no array, so new slots cannot keep whatever
  // bytes they came with.
  for (int32_t i = had; i < now; i++) table[i] = nullptr;
  int32_t reached = c->m_max_n_key / CKEY_MAJOR_KEYS;
  // Fills the table up to its actual capacity, which may go beyond wanted, so later calls can
  // return early.
  for (; reached < now; reached++) {
    void* a = sy_mbl_alloc(&c->m_major_pool, MAJOR_BYTES);
    if (a == nullptr) break;
    memset(a, 0, (size_t)MAJOR_BYTES);
    table[reached] = (T_KEY_ENTRY*)a;
    c->m_max_n_key += CKEY_MAJOR_KEYS;
  }
  // Running out in the loop is a failure only if n itself is not covered; arrays obtained so far
  // are kept either way.
  if (c->m_max_n_key < n) {
    write_log_line_tagged(LOG_WARNING, "Warning: used up working memory (%d key request, %d/%d major array).\n",
                          n, reached, wanted);
    c->m_key_count_limit = c->m_max_n_key;
    return -1;
  }
  return 0;
}

// Finds key k: k = 2 * CKEY_MAJOR_KEYS + 5 is entry 5 of table[2]. Storage reserved beyond m_n_key
// counts as out of range. On failure returns null with the reason in msg.
T_KEY_ENTRY* ckey_entry(char* msg, C_KEY_CACHE* c, int32_t k) {
  if (k < 0 || k >= c->m_n_key) {
    sy_msg(msg, "key out of range (%d/%d)", k, c->m_n_key);
    return nullptr;
  }
  const int32_t major = k / CKEY_MAJOR_KEYS;
  T_KEY_ENTRY* a = major < c->m_major_table.capacity ? major_table(c)[major] : nullptr;
  if (a == nullptr) {
    sy_msg(msg, "null key (%d/%d)", k, c->m_n_key);
    return nullptr;
  }
  return a + k % CKEY_MAJOR_KEYS;
}

// Appends a key without looking for an existing equal keyword, so the caller has to rule out
// duplicates. The text is copied, and the caller's buffer is not needed afterwards. *key_no is set
// only on success.
int ckey_add_key(char* msg, C_KEY_CACHE* c, const char* keyword, int32_t len, const int32_t head[2],
                 int32_t post_count, int32_t occurrences, int32_t last_rowid, int32_t* key_no) {
  if (ckey_cache_reserve(c, c->m_n_key + 1) < 0) {
    write_log_line_tagged(LOG_WARNING, "Warning: used up working memory (%d key request).\n", c->m_n_key + 1);
    return sy_msg(msg, "key cache is full (%d keys).", c->m_n_key);
  }
  // A negative or near-maximum len gets no text and ends like an exhausted pool; the bound also
  // keeps len + 1 from overflowing.
  char* text = len >= 0 && len < INT32_MAX - 4 ? (char*)sy_mbl_alloc(&c->m_keyword_pool, len + 1) : nullptr;
  if (text == nullptr) {
    write_log_line_tagged(LOG_WARNING, "Warning: used up working memory (%d/%d keys).\n", c->m_n_key,
                          c->m_key_count_limit);
    // With the limit at the current count, the next add already fails in ckey_cache_reserve.
    c->m_key_count_limit = c->m_n_key;
    return sy_msg(msg, "key cache is full (%d keys).", c->m_n_key);
  }
  memcpy(text, keyword, (size_t)len);
  text[len] = '\0';
  // The count goes up before the lookup because ckey_entry refuses any k at or above m_n_key.
  const int32_t k = c->m_n_key++;
  T_KEY_ENTRY* e = ckey_entry(msg, c, k);
  if (e == nullptr) {
    write_log_line_tagged(LOG_WARNING, "Warning: cannot resolve a key data entry (%d, %d) for '%s'.\n",
                          c->m_n_key, c->m_key_count_limit, text);
    // Takes the number back, so that the count does not include a key without an entry.
    c->m_n_key--;
    c->m_key_count_limit = c->m_n_key;
    return -1;
  }
  e->keyword = text;
  e->post_head[0] = head[0];
  e->post_head[1] = head[1];
  e->post_count = post_count;
  e->occurrences = occurrences;
  e->last_rowid = last_rowid;
  // The hash is given the pooled copy, since it keeps the pointer and the caller's keyword may go
  // away.
  if (c->m_hash.enabled) ckey_hash_add(&c->m_hash, text, k);
  *key_no = k;
  return 0;
}

// ---- setters and getters ----

#define ENTRY_OR_FAIL(e)                      \
  T_KEY_ENTRY* e = ckey_entry(msg, c, k);     \
  if (e == nullptr) return -1

// Overwrites everything but the keyword, which also fixes the key's hash position. Like the other
// ckey_set_ functions, it marks the cache as modified only once the key was found.
int ckey_set_entry(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2], int32_t post_count,
                   int32_t occurrences, int32_t last_rowid) {
  ENTRY_OR_FAIL(e);
  e->post_head[0] = head[0];
  e->post_head[1] = head[1];
  e->post_count = post_count;
  e->occurrences = occurrences;
  e->last_rowid = last_rowid;
  c->m_b_data_modified = 1;
  return 0;
}

int ckey_set_post_head(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2]) {
  ENTRY_OR_FAIL(e);
  e->post_head[0] = head[0];
  e->post_head[1] = head[1];
  c->m_b_data_modified = 1;
  return 0;
}

int ckey_set_head_counts(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2],
                         int32_t post_count, int32_t occurrences) {
  ENTRY_OR_FAIL(e);
  e->post_head[0] = head[0];
  e->post_head[1] = head[1];
  e->post_count = post_count;
  e->occurrences = occurrences;
  c->m_b_data_modified = 1;
  return 0;
}

int ckey_set_head_last(char* msg, C_KEY_CACHE* c, int32_t k, const int32_t head[2],
                       int32_t last_rowid) {
  ENTRY_OR_FAIL(e);
  e->post_head[0] = head[0];
  e->post_head[1] = head[1];
  e->last_rowid = last_rowid;
  c->m_b_data_modified = 1;
  return 0;
}

// The amounts are added to the present counts, so negative ones subtract. The modified mark is set
// even when both are zero.
int ckey_add_counts(char* msg, C_KEY_CACHE* c, int32_t k, int32_t add_posts, int32_t add_occ) {
  ENTRY_OR_FAIL(e);
  // Counters wrap like the directory's 32-bit words.
  if (add_posts != 0) e->post_count = (int32_t)((uint32_t)e->post_count + (uint32_t)add_posts);
  // Added as unsigned because signed overflow is undefined in C++.
  if (add_occ != 0) e->occurrences = (int32_t)((uint32_t)e->occurrences + (uint32_t)add_occ);
  c->m_b_data_modified = 1;
  return 0;
}

int ckey_set_last_rowid(char* msg, C_KEY_CACHE* c, int32_t k, int32_t last_rowid) {
  ENTRY_OR_FAIL(e);
  e->last_rowid = last_rowid;
  c->m_b_data_modified = 1;
  return 0;
}

// Unlike ckey_set_last_rowid, leaves m_b_data_modified alone, so this change by itself does not
// mark the cache as modified.
int ckey_put_last_rowid(char* msg, C_KEY_CACHE* c, int32_t k, int32_t last_rowid) {
  ENTRY_OR_FAIL(e);
  e->last_rowid = last_rowid;
  return 0;
}

// The keyword comes back as a pointer into the cache's pool, not a copy: do not free it or use it
// after the cache is cleared or finalized. On failure no output is written.
int ckey_get_entry(char* msg, C_KEY_CACHE* c, int32_t k, const char** keyword, int32_t head[2],
                   int32_t* post_count, int32_t* occurrences, int32_t* last_rowid) {
  ENTRY_OR_FAIL(e);
  *keyword = e->keyword;
  head[0] = e->post_head[0];
  head[1] = e->post_head[1];
  *post_count = e->post_count;
  *occurrences = e->occurrences;
  *last_rowid = e->last_rowid;
  return 0;
}

int ckey_get_head_counts(char* msg, C_KEY_CACHE* c, int32_t k, int32_t head[2], int32_t* post_count,
                         int32_t* occurrences) {
  ENTRY_OR_FAIL(e);
  head[0] = e->post_head[0];
  head[1] = e->post_head[1];
  *post_count = e->post_count;
  *occurrences = e->occurrences;
  return 0;
}

int ckey_get_post_head(char* msg, C_KEY_CACHE* c, int32_t k, int32_t head[2]) {
  ENTRY_OR_FAIL(e);
  head[0] = e->post_head[0];
  head[1] = e->post_head[1];
  return 0;
}

int ckey_get_counts(char* msg, C_KEY_CACHE* c, int32_t k, int32_t* post_count, int32_t* occurrences) {
  ENTRY_OR_FAIL(e);
  *post_count = e->post_count;
  *occurrences = e->occurrences;
  return 0;
}

int ckey_get_counts_last(char* msg, C_KEY_CACHE* c, int32_t k, int32_t* post_count,
                         int32_t* occurrences, int32_t* last_rowid) {
  ENTRY_OR_FAIL(e);
  *post_count = e->post_count;
  *occurrences = e->occurrences;
  *last_rowid = e->last_rowid;
  return 0;
}

int ckey_get_last_rowid(char* msg, C_KEY_CACHE* c, int32_t k, int32_t* last_rowid) {
  ENTRY_OR_FAIL(e);
  *last_rowid = e->last_rowid;
  return 0;
}

int ckey_get_keyword(char* msg, C_KEY_CACHE* c, int32_t k, const char** keyword) {
  ENTRY_OR_FAIL(e);
  *keyword = e->keyword;
  return 0;
}

// ---- lifecycle ----

void ckey_cache_clear(C_KEY_CACHE* c) {
  T_KEY_ENTRY** table = major_table(c);
  // Entries are zeroed but their arrays stay, and m_max_n_key with them, so refilling the cache
  // needs no new arrays up to that count.
  for (int32_t i = 0; i < c->m_max_n_key / CKEY_MAJOR_KEYS; i++)
    if (table[i] != nullptr) memset(table[i], 0, (size_t)MAJOR_BYTES);
  sy_mbl_reset(&c->m_keyword_pool);
  c->m_n_key = 0;
  c->m_b_data_modified = 0;
  c->m_n_on_disk = 0;
}

void ckey_cache_finalize(C_KEY_CACHE* c) {
  ckey_hash_free(&c->m_hash);
  // Detached before m_table_pool is finalized, because the table's buffer was attached to that
  // pool.
  sy_growbuf_detach(&c->m_major_table);
  sy_mbl_finalize(&c->m_table_pool);
  sy_mbl_finalize(&c->m_major_pool);
  sy_mbl_finalize(&c->m_keyword_pool);
  c->m_max_n_key = 0;
  c->m_n_key = 0;
}

// Prints counters only, not the keys; m_max_n_key above m_n_key shows room already allocated.
void ckey_cache_dump(const C_KEY_CACHE* c, FILE* out) {
  fprintf(out, "-------- KEY CACHE -------------\n");
  fprintf(out, "m_n_key = %d\n", c->m_n_key);
  fprintf(out, "m_b_data_modified = %d\n", c->m_b_data_modified);
  fprintf(out, "m_max_n_key = %d\n", c->m_max_n_key);
  fprintf(out, "m_key_count_limit = %d\n", c->m_key_count_limit);
}
