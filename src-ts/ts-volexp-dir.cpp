// Name listing of a volume: a cursor over the name table that hands out
// the used names one by one, across name-table pages.
#include <string.h>

#include <new>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-volexp.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Name-table page (page ids 144..214 of segment 0): an 8-byte header, then
// 113 entries of 36 bytes, each a 32-byte NUL-padded name (empty: free) and
// a 4-byte file number.
constexpr int kPages = NTAB_PAGES;
constexpr int kEntries = NTAB_SLOTS;
constexpr int kHeader = 8;
constexpr int kEntryBytes = NTAB_ENTRY_SIZE;
constexpr int kNameBytes = NTAB_NAME_MAX + 1;
static_assert(kHeader + kEntries * kEntryBytes <= DISK_PAGE_SIZE, "the entries fit the page");

struct T_DIR_CURSOR {
  int session;       // owner session handle
  C_VOLUME* volume;  // stays attached until the registry is finalised
  int page;          // name-table page index, 0..70
  int entry;         // entry index within the page, 0..112
};

T_DIR_CURSOR* cursor_of(long c) { return reinterpret_cast<T_DIR_CURSOR*>(c); }

// The next used entry from the cursor on: 0 with the name copied and the
// cursor past it, 1 when none is left.
int read_entry(T_DIR_CURSOR* c, char* name) {
  C_VOLUME* v = c->volume;
  if (!v->open) return -13;
  C_BUFFER_CACHE* cache = &wsp_current()->bcache;
  for (; c->page < kPages; c->page++, c->entry = 0) {
    if (c->entry >= kEntries) continue;
    C_BUFFER* b;
    int r = bcache_fix_page(cache, c->session, &b, v->id, 0, NTAB_FIRST_PAGE + c->page, 0);
    if (r < 0) return r;
    for (; c->entry < kEntries; c->entry++) {
      const uint8_t* e = b->page + kHeader + c->entry * kEntryBytes;
      if (!e[0]) continue;
      // A name that fills its 32 bytes has no NUL of its own on the page.
      size_t n = strnlen((const char*)e, kNameBytes - 1);
      memcpy(name, e, n);
      name[n] = 0;
      bcache_unfix_page(cache, c->session, b);
      if (++c->entry >= kEntries) {
        c->page++;
        c->entry = 0;
      }
      return 0;
    }
    bcache_unfix_page(cache, c->session, b);
  }
  return 1;
}

// Looks the cursor's session up and points its messages at msg.
int bind_session(char* msg, T_DIR_CURSOR* c) {
  if (!hnd_find_session(msg, c->session)) return -1;
  session_set_message_buffer(c->session, msg);
  return 0;
}

}  // namespace

int ts_dir_open(char* err, int handle, long* cursor) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  T_DIR_CURSOR* c = new (std::nothrow) T_DIR_CURSOR{f.session(), f.volume()->volume, 0, 0};
  if (!c) return f.finish(sy_msg(f.msg(), "cannot allocate %d bytes (C9121).", (int)sizeof(T_DIR_CURSOR)), 0);
  *cursor = reinterpret_cast<long>(c);
  return f.finish(0, 0);
}

int ts_dir_read_curr_entry(char* err, long cursor, char* name) {
  if (!cursor) return -1;
  char* msg = frame_resolve(err);
  T_DIR_CURSOR* c = cursor_of(cursor);
  if (bind_session(msg, c) < 0) return -1;
  return read_entry(c, name);
}

int ts_dir_close(char* err, long cursor) {
  if (!cursor) return -1;
  frame_resolve(err);
  // Freed whatever became of its session, so that no cursor outlives its
  // close.
  delete cursor_of(cursor);
  return 0;
}
