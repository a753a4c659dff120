// The posts that record inserts make into a text index inside one write
// transaction, gathered per keyword in working memory and written into the
// posting lists once, in keyword order: each keyword is looked up and its
// posting's end record touched once for all of the transaction's posts,
// instead of once a post.
//
// A post is gathered only while the calling thread has a gather scope open
// (the insert exports open one inside a logging write transaction) and the
// index is a text index outside bulk mode whose table has no ROWID field.
// Everything else posts directly, and a post that cannot be gathered (no
// memory, a write-back running elsewhere at the first post) posts directly
// too: the write-back appends or merges, so either order stores the same.
//
// Invariants:
// - gathered posts belong to no posting list: every path of the
//   transaction that reads or changes an index with gathered posts writes
//   them back first (the export frame for every export of the gathering
//   session but the inserts, the end of the transaction before its pages
//   are written, the insert's own undo and primary-key look-up), so the
//   transaction sees what it would without the gather. Other sessions'
//   exports leave them be: while the transaction runs only dirty readers
//   of its volume run beside it, and they may see any part of what it has
//   written, as of any change not yet committed; and a writer of another
//   volume has nothing to do with them. Nor does such a reader wait for
//   the transaction's write-back or do it in its place;
// - the write-back of a keyword's posts stores what posting them one by
//   one would (fpst_insert_entry_run): postings, both counters, the last
//   rowid;
// - a rollback drops the gathered posts of its volume; nothing gathered
//   ever reaches a page after its transaction ended;
// - a gather holds at most FPST_GATHER_LIMIT bytes of posts; at the limit
//   the inserting thread writes it back;
// - a write-back that failed leaves the gather broken: the transaction's
//   end fails ("... roll the transaction back.") until a rollback drops it.
//
// Locks, in order: the list of gathers, a gather's write-back lock (held
// while writing), its add lock (held only to add a post or take the
// posts), the list of owners. A thread that adds posts (under the table's
// lock) only ever tries the first two, so it never waits for a write-back.
#ifndef SRC_TS_TS_FPST_GATHER_H
#define SRC_TS_TS_FPST_GATHER_H

#include <stdint.h>

#include <atomic>

struct C_POST_DESC;

#define FPST_GATHER_LIMIT (8 << 20)

// While one lives on a thread's stack, that thread's inserts gather their
// text posts. Nests.
struct T_FPST_GATHER_SCOPE {
  T_FPST_GATHER_SCOPE();
  ~T_FPST_GATHER_SCOPE();
  T_FPST_GATHER_SCOPE(const T_FPST_GATHER_SCOPE&) = delete;
  T_FPST_GATHER_SCOPE& operator=(const T_FPST_GATHER_SCOPE&) = delete;
};

// Offers one encoded post (a T_POST_ENTRY) of a keyword: 0 gathered, 1 when
// it must be posted directly (no scope, not a gathering index, no memory),
// negative when the write-back at the size limit failed.
int fpst_gather_add(C_POST_DESC* d, int session, const char* text, int len, const uint8_t* entry, int elen);

// Not 0 while some index of any volume holds gathered posts or is writing
// them back: the write-backs below have nothing to do at 0.
const std::atomic<int>* fpst_gather_pending(void);

// Writes back the index's gathered posts; 0 when it has none.
int fpst_gather_flush(C_POST_DESC* d, int session);
// The same for every index of a volume (-1: of every volume). A broken
// gather fails it when `ending` (the transaction's end) is set.
int fpst_gather_flush_volume(int volume_id, int session, int ending);
// The same for every index whose posts the session's transaction
// gathered; 0 at once, taking no lock but a leaf one, when it gathered none.
int fpst_gather_flush_session(int session);
// Drops the gathered posts of a volume's indexes and clears their broken
// state: its transaction is being rolled back.
void fpst_gather_drop_volume(int volume_id);
// Frees the descriptor's gather with whatever it holds (its file is being
// closed).
void fpst_gather_free(C_POST_DESC* d);

#endif
