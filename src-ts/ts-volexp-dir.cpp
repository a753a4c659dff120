// Name listing of a volume: a cursor over the name table that hands out
// the used names one by one, across name-table pages.
//
// Cursors are handles, generation << 16 | slot, into a table of kCursors
// slots; the cursor record lives in the kernel's working memory, so one
// never closed shows in the leak report. A slot's generation changes when
// its cursor is closed, so a cursor closed (or of an earlier run of the
// kernel) is refused with its text instead of being used or freed again.
// The table lock is held across a read, which keeps a close from freeing a
// record that a read of another thread is using.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-volexp-int.h"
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
  C_PAGE_HEAP* heap;  // the record's working memory; null: from malloc
};

constexpr int kCursors = 1024;
constexpr char kSite[] = "src-ts/ts-volexp-dir";

struct T_CURSOR_SLOT {
  T_DIR_CURSOR* cursor;  // null when free
  uint16_t generation;   // of the cursor handed out last; never 0
};

std::mutex g_cursor_lock;
T_CURSOR_SLOT g_cursors[kCursors];

// A cursor record from the kernel's working memory; from malloc only where
// a test runs the exports without a started kernel.
T_DIR_CURSOR* new_cursor(void) {
  C_PAGE_HEAP* heap = wsp_heap();
  void* p = heap ? sy_heap_alloc_at(heap, kSite, __LINE__, sizeof(T_DIR_CURSOR)) : malloc(sizeof(T_DIR_CURSOR));
  T_DIR_CURSOR* c = static_cast<T_DIR_CURSOR*>(p);
  if (c) c->heap = heap;
  return c;
}

void free_cursor(T_DIR_CURSOR* c) {
  if (c->heap)
    sy_heap_free(c->heap, c);
  else
    free(c);
}

// The next generation of a slot: 1 .. 65535, then 1 again.
uint16_t next_generation(uint16_t g) { return g == 0xFFFF ? 1 : (uint16_t)(g + 1); }

// The record of a cursor handed out and not closed, or null with "invalid
// directory cursor %lX." (caller holds g_cursor_lock).
T_DIR_CURSOR* cursor_of(char* msg, long cursor) {
  long slot = cursor & 0xFFFF, generation = cursor >> 16;
  if (cursor < 0 || slot >= kCursors || !g_cursors[slot].cursor || g_cursors[slot].generation != generation) {
    sy_msg(msg, "invalid directory cursor %lX.", cursor);
    return nullptr;
  }
  return g_cursors[slot].cursor;
}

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

void volexp_dir_forget_cursors(void) {
  std::lock_guard<std::mutex> g(g_cursor_lock);
  for (T_CURSOR_SLOT& slot : g_cursors) {
    if (!slot.cursor) continue;
    // Records of the working memory go with it, so that the leak report
    // shows them.
    if (!slot.cursor->heap) free(slot.cursor);
    slot.generation = next_generation(slot.generation);
    slot.cursor = nullptr;
  }
}

int ts_dir_open(char* err, int handle, long* cursor) {
  if (volexp_need(frame_resolve(err), {{cursor, "cursor"}}) < 0) return -1;
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  T_DIR_CURSOR* c = new_cursor();
  if (!c) return f.finish(sy_msg(f.msg(), "cannot allocate %d bytes (C9121).", (int)sizeof(T_DIR_CURSOR)), 0);
  *c = T_DIR_CURSOR{f.session(), f.volume()->volume, 0, 0, c->heap};
  std::lock_guard<std::mutex> g(g_cursor_lock);
  for (int i = 0; i < kCursors; i++) {
    T_CURSOR_SLOT& slot = g_cursors[i];
    if (slot.cursor) continue;
    slot.cursor = c;
    slot.generation = next_generation(slot.generation);
    *cursor = (long)slot.generation << 16 | i;
    return f.finish(0, 0);
  }
  free_cursor(c);
  return f.finish(sy_msg(f.msg(), "too many directory cursors open (%d).", kCursors), 0);
}

int ts_dir_read_curr_entry(char* err, long cursor, char* name) {
  if (!cursor) return -1;
  char* msg = frame_resolve(err);
  if (volexp_need(msg, {{name, "name"}}) < 0) return -1;
  std::lock_guard<std::mutex> g(g_cursor_lock);
  T_DIR_CURSOR* c = cursor_of(msg, cursor);
  if (!c || bind_session(msg, c) < 0) return -1;
  return read_entry(c, name);
}

int ts_dir_close(char* err, long cursor) {
  if (!cursor) return -1;
  char* msg = frame_resolve(err);
  std::lock_guard<std::mutex> g(g_cursor_lock);
  T_DIR_CURSOR* c = cursor_of(msg, cursor);
  if (!c) return -1;
  // Freed whatever became of its session, so that no cursor outlives its
  // close.
  T_CURSOR_SLOT& slot = g_cursors[cursor & 0xFFFF];
  slot.cursor = nullptr;
  slot.generation = next_generation(slot.generation);
  free_cursor(c);
  return 0;
}
