// The key directory of a B-tree: per key number, where the keyword's text
// lies and five 32-bit words of key data that the posting code owns. Entries
// live in a page array (element k is key number k); texts in text pages,
// grouped by their first byte so that keys which sort near each other share
// pages.
//
// Key-directory entry (28 bytes, little-endian):
//
//   0   int32  text page id
//   4   int16  byte offset of the NUL-terminated keyword in that page
//   6   2      zero
//   8   int32  key-data word 0: first half of the post head
//   12  int32  key-data word 1: second half of the post head
//   16  int32  key-data word 2: the post count
//   20  int32  key-data word 3: the occurrence counter
//   24  int32  key-data word 4: the last-rowid word (0 for a new key)
//
// Text page:
//
//   0 ..   keyword texts, each with its NUL, appended one after another
//   4088   int32  used bytes = offset of the next text
//   4092   int32  page id of this page
//
// Text-directory page:
//
//   0      341 x int32  current text page per first byte, -1 when none
//   1364   341 x int32  key counters per first byte (zero, not maintained)
//   2728   341 x int32  text pages allocated per first byte
//   4092   4 bytes      not written
//
// Texts never move or shrink; entries are appended or rewritten in place;
// key numbers are never reused. Every call runs under the index lock.
#ifndef SRC_TS_TS_KDIR_H
#define SRC_TS_TS_KDIR_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts/ts-btr.h"

#define KDIR_ENTRY_SIZE 28
#define KDIR_DATA_AT 8
#define KDIR_DATA_SIZE 20
#define KDIR_TEXT_USED 4088
#define KDIR_TDIR_SLOTS 341
#define KDIR_TDIR_PAGES 0
#define KDIR_TDIR_KEYS 1364
#define KDIR_TDIR_COUNTS 2728

static_assert(KDIR_DATA_AT + KDIR_DATA_SIZE == KDIR_ENTRY_SIZE, "text reference then key data");
static_assert(KDIR_TDIR_COUNTS + 4 * KDIR_TDIR_SLOTS == 4092, "three tables of 341 words");

// Five words of key data.
struct T_KEY_DATA {
  int32_t w[5];
};

// The text page a walk over key texts holds fixed, so that consecutive
// texts on one page cost one fix. Start zeroed; kdir_text_release unfixes.
// With entries set, the directory entries are read through that reader of
// the directory's array (its owner opens and closes it) instead of fixing
// the array's pages for each entry. With cache set, the text pages are
// fixed in that cache (the tree's, btrio_cache), else it is looked up at
// each fix.
struct T_PARR_READER;
struct C_BUFFER_CACHE;
struct T_KDIR_TEXT_MEMO {
  uint8_t* page;
  int32_t page_id;
  T_PARR_READER* entries;
  C_BUFFER_CACHE* cache;
};

// Formats a text-directory page image.
void kdir_format_text_dir(uint8_t* page);

// The text of key k, through the memo: *text points into the fixed page and
// stays valid until the memo moves or is released. 0, or negative (also for
// a reference that points outside its page: "corrupt").
int kdir_text_of(int session, C_BTREE* t, int32_t k, T_KDIR_TEXT_MEMO* memo, const char** text);
void kdir_text_release(int session, T_KDIR_TEXT_MEMO* memo);

// Gives a new key a number: stores its text and entry (words 0-4).
int btr_new_key(int session, C_BTREE* t, const char* text, int len, const T_KEY_DATA* data,
                int32_t* key_no);
// Stores the text and writes entry k, or appends a new entry when k is -1.
int btr_store_key(int session, C_BTREE* t, const char* text, int len, int32_t k,
                  const T_KEY_DATA* data, int32_t* key_no);

// The key-data family: words of entry k.
int btr_keydata_get_post_addr(int session, C_BTREE* t, int32_t k, int32_t* page_id, int16_t* slot);
int btr_keydata_get(int session, C_BTREE* t, int32_t k, int32_t* page_id, int16_t* slot,
                    int32_t* w2, int32_t* w3);
int btr_keydata_get_pair(int session, C_BTREE* t, int32_t k, int32_t* w2, int32_t* w3);
int btr_keydata_get_counts_last(int session, C_BTREE* t, int32_t k, int32_t* w2, int32_t* w3,
                                int32_t* w4);
int btr_keydata_get_word4(int session, C_BTREE* t, int32_t k, int32_t* w4);
int btr_keydata_get_all(int session, C_BTREE* t, int32_t k, T_KEY_DATA* data);
int btr_keydata_set_post_addr(int session, C_BTREE* t, int32_t k, int32_t w0, int32_t w1);
int btr_keydata_set4(int session, C_BTREE* t, int32_t k, int32_t w0, int32_t w1, int32_t w2,
                     int32_t w3);
int btr_keydata_set_head_last(int session, C_BTREE* t, int32_t k, int32_t w0, int32_t w1,
                              int32_t w4);
int btr_keydata_set_word4(int session, C_BTREE* t, int32_t k, int32_t w4);
int btr_keydata_set_all(int session, C_BTREE* t, int32_t k, const T_KEY_DATA* data);
int btr_keydata_add(int session, C_BTREE* t, int32_t k, int32_t add2, int32_t add3);
int btr_keydata_write(int session, C_BTREE* t, int32_t k, const T_KEY_DATA* data);

// Copies keyword k into buf, cut to size - 1 bytes and NUL-terminated.
int btr_key_get_text(int session, C_BTREE* t, int32_t k, char* buf, int size);
// Fixes and releases the text page of key k, so that it is cached.
int btr_keydata_touch_page(int session, C_BTREE* t, int32_t k);
// The number of keys.
int btr_key_count(int session, C_BTREE* t, int32_t* count);
// The key cache of a bulk run (ts-kcache.h). From attaching on every key
// number below the cache's count is served from the cache, and its keyword
// hash answers look-ups of the keys it holds (the tree answers the others);
// a delete from the tree switches the hash off, since it keeps no
// removals. Detaching does not flush.
void btr_attach_key_cache(C_BTREE* t, C_KEY_CACHE* cache);
void btr_detach_key_cache(C_BTREE* t);
// Adds every key of the directory, in key order, to an empty attached
// cache; stops quietly where the cache refuses a key.
int btr_load_key_cache(int session, C_BTREE* t);
// Writes the cached keys back: key data in place for keys whose text is
// already in the directory (the first n_stored, and every key the load
// took from the directory), text and key data for the others, in key
// order. "unflushed key data (%d,%d,%d)." when the tree did not show every
// new key, unless WEAK_KEY_CHECK is set.
int btr_flush_key_cache(int session, C_BTREE* t, int32_t n_stored);
// Prints keys and text pages per first byte.
int btr_key_stat(int session, C_BTREE* t, FILE* stream);

#endif
