// The log buffer: the set of pages that the running transaction has touched.
// It decides whether a page still needs an undo record and which pages get
// the new age at commit, so it must never lose a member: it is an open
// addressing hash set that grows instead of filling up, and "already saved"
// is one hash probe sequence, not a scan.
//
// The members are also kept in the order they came, so that the commit's
// walk and the clearing for the next transaction cost the members, not the
// capacity (sized from the volume's page count, it is far larger than a
// transaction). Clearing removes them from the hash slots newest first:
// each then meets the slots as they were when it came, so its probe run
// still leads to it; a growth re-inserts them in the order they came, which
// keeps that true.
//
// No lock of its own: it is used under the transaction's writer lock, the
// age files' lock, or by begin and commit under the volume's write lock.
#ifndef SRC_TS_TS_LOGSET_BUF_H
#define SRC_TS_TS_LOGSET_BUF_H

#include <stdint.h>

struct C_LOG_BUFFER {
  int32_t* slots;  // page ids, -1 for an empty slot
  uint32_t capacity;  // a power of two
  uint32_t count;
  int32_t* members;  // the count members in the order they came
  uint32_t member_room;
};

// A cursor over the members, in the order they came.
struct T_LOG_BUFFER_CURSOR {
  uint32_t index;
};

// An empty set sized for about size_hint pages (clamped to sensible bounds);
// "insufficient working memory (C431)." and -8 when memory is short.
int logbuf_init(char* msg, C_LOG_BUFFER* buf, int64_t size_hint);
void logbuf_finalize(C_LOG_BUFFER* buf);
// Adds a page id (>= 0); 0 when added or already there. When the set cannot
// grow: "log buffer full (rollback may not be correct) %d,%d,%d." (capacity,
// members, page id) and -8; the set is unchanged.
int logbuf_add(char* msg, C_LOG_BUFFER* buf, int32_t page_id);
// 1 when the page id is a member.
int logbuf_contains(const C_LOG_BUFFER* buf, int32_t page_id);
// Empties the set, keeping its memory for the next transaction.
void logbuf_clear(C_LOG_BUFFER* buf);
int logbuf_is_empty(const C_LOG_BUFFER* buf);
uint32_t logbuf_count(const C_LOG_BUFFER* buf);
// First and following member into *page_id: 0, or 1 at the end.
int logbuf_first(const C_LOG_BUFFER* buf, T_LOG_BUFFER_CURSOR* cursor, int32_t* page_id);
int logbuf_next(const C_LOG_BUFFER* buf, T_LOG_BUFFER_CURSOR* cursor, int32_t* page_id);

#endif
