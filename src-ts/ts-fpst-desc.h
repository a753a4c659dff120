// The posting descriptor of an open index: the state that one open index
// storage file carries for its postings, shared by every session that uses
// that open file, with the index lock and the posting lock.
//
// Post types (fixed when the index is opened; ts-fpst-code.h numbers them):
//   0 text      rowid and locations; an inline head is a T_POST_ENTRY
//   1 rowid     rowid only; an inline head is rowid | 0x80000000
//   2 unique    one rowid per key, held in the head itself
// Chosen from the indexed field's type flags: TEXT first (0, or 1 with
// LIST), then AUDIO (0), then UNIQUE (2), else 1.
//
// Lock order: the index lock before the posting lock. The index lock guards
// key look-ups and walks of the key directory (writers that create keys take
// it exclusively); the posting lock guards the posting lists (writers
// exclusively, without a wait limit, recording the key they change; readers
// shared with POSTING_WAIT_TIME). Both are lock sets of at most 32 holders,
// keyed by session number.
//
// Attach and detach run under the storage file's mutex. The descriptor
// counts its own attachments and is freed when the last attacher detaches:
// holders of the file that never attached (a free-space listing, say) do not
// keep it alive, and cannot leave it allocated behind them.
#ifndef SRC_TS_TS_FPST_DESC_H
#define SRC_TS_TS_FPST_DESC_H

#include <atomic>
#include <stdint.h>

#include "src-ts/ts-lock.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-sync.h"

struct C_POST_CACHE;
struct C_KEY_CACHE;
struct C_POST_GATHER;

#define FPST_INDEX_NAME_SIZE 32

// Type flags of an indexed field (the 64-bit flags of its file entry) that
// the post type depends on: base types in the low 16 bits, modifiers above.
#define FPST_FIELD_TEXT 0x1ULL
#define FPST_FIELD_AUDIO 0x400ULL
#define FPST_FIELD_LIST 0x40000ULL
#define FPST_FIELD_UNIQUE 0x200000ULL

struct C_POST_DESC {
  int32_t post_type;        // 0, 1 or 2; never changes while open
  int32_t preload_limit;    // keys of >= 50000 posts the large-key preload reads; 0
  C_POST_CACHE* post_cache;  // bulk indexing only, else null
  C_KEY_CACHE* key_cache;    // bulk indexing only, else null
  // Posts of the running transaction's inserts not yet written
  // (ts-fpst-gather.h); null until the first.
  C_POST_GATHER* gather;
  int32_t preload_switch;   // nonzero enables the large-key preload; 0
  char index_name[FPST_INDEX_NAME_SIZE];  // set by the table layer after the attach
  // The base table's field whose type carries the ROWID modifier, -1 when
  // it has none; set by the table layer after the attach. With one, a
  // single rowid of a keyword is merged into its list, not appended.
  int32_t rowid_field;
  std::atomic<int32_t> key_under_update;  // key a writer changes, -1 when none
  C_LOCK_SET index_lock;
  C_LOCK_SET posting_lock;
  T_SPIN_LOCK store_lock;   // storing one key's gathered posts
  C_STORAGE_FILE* owner;    // the base table's open file (rowid count); may be null
  C_STORAGE_FILE* file;     // the index file that holds this descriptor
  int32_t attach_count;     // attachments not yet detached; under the file's mutex
  // What the owner object held when it was given at an attach, to notice a
  // pool object that was given back and reused (checked while owner is
  // still that object).
  C_STORAGE_FILE* owner_seen;
  int32_t owner_volume;
  int32_t owner_file_no;
};

// Post type of a field from its type flags.
int fpst_choose_post_type(uint64_t type_flags);

// Gives the open index file its descriptor, creating it on the first
// attach ("insufficient working memory (D812)." and -1 without memory);
// a later attach keeps the first descriptor and its post type, and gives it
// an owner when it has none. The caller keeps the owner held while the
// index is attached.
int fpst_attach(C_STORAGE_FILE* f, int session, int post_type, C_STORAGE_FILE* owner);
// Takes one attachment back; the last frees the descriptor. Always 0.
int fpst_detach(C_STORAGE_FILE* f, int session);
// Member set-up and release of a descriptor in caller memory.
int fpst_desc_init(C_POST_DESC* d, int post_type);
void fpst_desc_free(C_POST_DESC* d);
// Frees whatever descriptor the object holds, attachments or not (the pool
// empties an object).
void fpst_desc_drop(C_STORAGE_FILE* f);

C_POST_DESC* fpst_descriptor(const C_STORAGE_FILE* f);
const char* fpst_index_name(const C_POST_DESC* d);
// Copies a name in, cut to 31 bytes.
void fpst_set_index_name(C_POST_DESC* d, const char* name);
int fpst_post_type(const C_POST_DESC* d);
int fpst_is_type0(const C_POST_DESC* d);
int fpst_is_type1(const C_POST_DESC* d);
int post_is_unique_typed(const C_POST_DESC* d);
// The rowid count of the base table (its rowid page array's element
// count): rowids at or above it do not exist.
int fpst_base_rowid_count(C_POST_DESC* d, int session, int32_t* count);

// The index lock: shared requests wait INDEX_WAIT_TIME, exclusive ones
// without limit; "index busy." when it cannot be had.
int fpst_lock_index(C_POST_DESC* d, int session, int exclusive);
// The same with an explicit wait limit for shared requests (seconds,
// LOCKSET_NO_LIMIT for none).
int fpst_lock_index_wait(C_POST_DESC* d, int session, int exclusive, int32_t wait_s);
void fpst_unlock_index(C_POST_DESC* d, int session);
// The posting lock: shared requests wait POSTING_WAIT_TIME; "posting busy."
int fpst_lock_posting(C_POST_DESC* d, int session, int exclusive);
int fpst_lock_posting_wait(C_POST_DESC* d, int session, int exclusive, int32_t wait_s);
void fpst_unlock_posting(C_POST_DESC* d, int session);
// A writer's hold: the posting lock exclusively with the key recorded as
// under update; the end clears the key and releases.
int fpst_hold_key_for_update(C_POST_DESC* d, int session, int32_t key);
void fpst_release_key_update(C_POST_DESC* d, int session);

#endif
