// Adding posts with locations to the keys of a text index (post type 0):
// the end of a document's road for text indexes. A new key gets its first
// post inline in its key data (8 bytes or less) or in a single record;
// later posts are appended at the end of the key's posting, merged into the
// page that covers their rowid, or added by rewriting the key's posts; very
// frequent keys drop posts that carry few locations; in bulk mode posts are
// offered to the posting cache first.
//
// Every posting this file writes stays in ascending rowid order with one
// post per rowid: a post whose rowid is not above the key's last rowid
// (key data word 4, kept as the highest rowid the posting may hold) is
// merged, never appended, so range reads and exclusion lists stay right.
//
// Locks: the index lock guards key lookups and creation, the posting lock
// the key's posting; the index lock is released before the posting lock is
// taken, except while a new key is made: its creation holds both, the
// posting lock from before the key is in the directory until its data and
// first posts are whole, since a writer that found the key without the
// index lock goes straight for its posts. Writers hold the posting lock
// exclusive and name their key as the key under update.
#ifndef SRC_TS_TS_FPST_POST_H
#define SRC_TS_TS_FPST_POST_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-lock.h"
#include "sys/sy-heap.h"

struct C_POST_CACHE;

// Keyword look-up and creation in the index's key directory.
struct T_FPST_KEYWORDS {
  void* ctx;
  // 0 with *key when the index holds the keyword, 1 when not, -1 failure.
  int (*find)(void* ctx, char* msg, const char* text, int len, int32_t* key);
  // Creates the keyword's key with the given key data: 0 with the new *key;
  // 1 with the existing *key when the keyword is there already (another
  // writer created it meanwhile; its data are left as they are); -1.
  int (*create)(void* ctx, char* msg, const char* text, int len, const T_KEY_POSTS* data, int32_t* key);
};

// Offers one T_POST_ENTRY of a key to the posting cache of a bulk run:
// 0 held by the cache, -1 not taken (the writer appends it itself), any
// other negative value a failure with its message.
typedef int (*fpst_cache_offer_fn)(void* cache, char* msg, int32_t key, const uint8_t* entry, int length);

// The locks of one index's postings and the key under update (the members
// of its posting descriptor). Not copyable in use: writers point at it.
struct T_FPST_WRITER_LOCKS {
  C_LOCK_SET index_lock;
  C_LOCK_SET posting_lock;
  std::atomic<int32_t> key_under_update;  // -1 when none; set under the posting lock
};
void fpst_writer_locks_init(T_FPST_WRITER_LOCKS* l);
void fpst_writer_locks_destroy(T_FPST_WRITER_LOCKS* l);

// Everything a writer of text posts works with. The caller owns every
// member; the writer keeps nothing between calls.
struct T_FPST_WRITER {
  const T_FPST_INDEX* ix;  // pages, key data, index name, QUICK_UPDATE
  T_FPST_KEYWORDS words;
  C_LOCK_SET* index_lock;
  C_LOCK_SET* posting_lock;
  std::atomic<int32_t>* key_under_update;
  int32_t session;              // holder number in the lock sets, never 0
  int32_t max_post_size;        // MAX_POST_SIZE: unit of the frequency rule
  int32_t reservation_factor;   // POST_RESERVATION_FACTOR, percent 0..50
  int exclusive_lookup;         // EXCLUSIVE_KEYWORD_LOOKUP
  int rowid_field;              // the base table has a ROWID-modified field
  // The posts added take the place of the rowids' own on purpose (a record
  // update's new word locations): a rowid found already posted is replaced
  // without the warning that otherwise tells of a second post.
  int replacing;
  void* cache;                  // posting cache of a bulk run, or null
  // The posting cache whose per-session scratch arrays a merge may borrow
  // (bulk mode); null otherwise.
  C_POST_CACHE* post_cache;
  fpst_cache_offer_fn cache_offer;
  C_PAGE_HEAP* heap;            // working memory; null: the C run time
  // Polled before every insert, append, rewrite and delete: 0 to go on,
  // -1 with "aborted by the user." to stop. Null: never aborted.
  int (*abort_poll)(void* ctx, char* msg);
  void* abort_ctx;
  // The keyword of a key for messages, from the directory behind words
  // (called with words.ctx), cut to size - 1 bytes and NUL-terminated: 0,
  // or -1 when it cannot be had. Null: messages name the key without it.
  int (*key_text)(void* ctx, char* msg, int32_t key, char* buf, int size);
};

// A writer over ix and the locks, with the configuration defaults
// (MAX_POST_SIZE 350000, reserve 0, look-ups without the index lock), no
// cache, the C run time's memory and session number 1.
void fpst_writer_init(T_FPST_WRITER* w, const T_FPST_INDEX* ix, T_FPST_KEYWORDS words, T_FPST_WRITER_LOCKS* locks);

// The fewest locations a new post of a key with this occurrence counter
// must carry to be stored (0: every post is stored).
int fpst_min_locations(int32_t max_post_size, int32_t occurrences);

// Adds the post of one record: rowid, up to 15 locations (more are
// dropped) in ascending order, markup class 0..7. Creates the key when the
// index lacks it. "location number sequence error (%d, %d)" for locations
// out of order, before anything is written.
int fpst_insert_post(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                     const uint16_t* locations, int32_t rowid);
// The same for a post already encoded (a T_POST_ENTRY of its rowid).
int fpst_insert_entry(const T_FPST_WRITER* w, char* msg, const char* text, int len, const uint8_t* entry,
                      int elen);
// The posts of one keyword, encoded and in the order they were made, with
// the stored result of posting each alone with fpst_insert_entry: the
// first finds or creates the key, the rest go in as one append, and each
// that falls below the fewest locations of the counter it would have met
// is only counted.
int fpst_insert_entry_run(const T_FPST_WRITER* w, char* msg, const char* text, int len, const uint8_t* entries,
                          int length);

// Adds one post with the same locations for every rowid of the list (any
// order). A rowid the key holds already takes the new locations in place of
// its old post and changes no counter. With QUICK_UPDATE the rowids are
// merged into the key's list record by record (fpst_add_locations_alt),
// else post by post into full chain pages and by rewriting the key's posts
// (fpst_add_locations_by_page).
int fpst_add_post_locations(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                            const uint16_t* locations, const int32_t* rowids, int n);

// Appends consecutive T_POST_ENTRY posts (each 5 + location bytes) to the
// key's posting; both counters grow by the posts added. Entries whose
// rowids do not all lie above the key's last rowid, in ascending order, are
// merged instead. The caller holds the posting lock exclusive.
int fpst_append_entries(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entries, int length);
// The same under the posting lock, naming the key as the key under update;
// the posting cache writes a key out through it.
int fpst_append_entries_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entries,
                               int length);

// Writes the posts of a key that has none: key -1 creates the key first
// (under the index lock, held until the posts are stored). One post for
// every rowid of the list, all with the same locations; *out_key gets the
// key number.
int fpst_build_key_posts(const T_FPST_WRITER* w, char* msg, const char* text, int len, int32_t key, int count,
                         int klass, const uint16_t* locations, const int32_t* rowids, int n, int32_t* out_key);

// Stores one entry as a key's only post in a single record (rowid bytes in
// the big-endian full form) and names it in the key's head; counters are
// left alone.
int fpst_store_single_post(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry, int length,
                           T_POST_HEAD* head);

// Rebuilds one data area with a post merged in at its rowid: deleted posts
// dropped, live posts re-based, the new post (rowid part, count byte, the
// location part tail) before the first post whose rowid is not below its
// own; a live post of the same rowid is replaced (*existed = 1). *out_len
// gets the bytes; 1 when the result exceeds limit (out is then undefined),
// 0 when it fits, -1 when the area is corrupt.
int fpst_merge_post_into_area(char* msg, const uint8_t* area, int length, int32_t rowid, uint8_t count_byte,
                              const uint8_t* loc, int loc_len, uint8_t* out, int limit, int* out_len,
                              int* existed);

// The steps of adding one location set for many rowids without
// QUICK_UPDATE: rowids that fall into a full chain page are merged there
// post by post (fpst_merge_post_at_rowid) while the page has room; the rest
// are appended when they all lie above the key's last rowid, else added by
// a rewrite of the key's posts. A key without posts gets them from
// fpst_build_key_posts.
int fpst_add_locations_by_page(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                               const uint16_t* locations, const int32_t* rowids, int n);

// Merges one post (location part = count byte and deltas) into the full
// chain page that covers its rowid; both counters grow by 1 when no live
// post of the rowid was there. *merged 0 when no full page covers the
// rowid (a tail, a single record, an inline head) or the page has no room
// or has overflow records: nothing changed. -1 when the key has no posts.
// The caller holds the posting lock exclusive.
int fpst_merge_post_at_rowid(const T_FPST_WRITER* w, char* msg, int32_t key, int32_t rowid, const uint8_t* part,
                             int part_len, int* merged);
// The page half of it: rebuilds the page's slot-0 data area with the post
// merged in (fpst_merge_post_into_area) when it still fits the area.
// *existed 1 when it replaced a live post of the same rowid.
int fpst_merge_post_into_page(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t rowid, const uint8_t* part,
                              int part_len, int* merged, int* existed);

// The batch path (QUICK_UPDATE): a key without posts gets them from
// fpst_build_key_posts; otherwise fpst_add_locations_by_batch sorts the
// rowids and merges one post per rowid, all pointing at one encoded
// location part, with fpst_merge_posts_locked. A post may carry no
// locations; a negative count fails with "location count error (%d).".
int fpst_add_locations_alt(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                           const uint16_t* locations, const int32_t* rowids, int n);
int fpst_add_locations_by_batch(const T_FPST_WRITER* w, char* msg, int32_t key, int count, int klass,
                                const uint16_t* locations, const int32_t* rowids, int n);

// Adds rowids (ascending, each once) with the locations of entry to a key
// that has posts by reading all its posts, merging the rowids in (a rowid
// it holds takes the new locations, with a warning in the log) and
// rewriting the posting; takes the posting lock itself.
int fpst_insert_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry,
                                  const int32_t* rowids, int n);

// The same with the posting lock held and the key's data (kp) read, by
// reading every post into T_POST_ARRAYS: the way that takes any posting
// (fpst_insert_rowids_by_runs, which the function above tries first,
// writes the same bytes for the postings it takes).
int fpst_insert_rowids_by_arrays(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp,
                                 const uint8_t* entry, const int32_t* rowids, int n);

// Insertion sort by rowid moving the four arrays together.
void fpst_sort_post_arrays(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n);

#endif
