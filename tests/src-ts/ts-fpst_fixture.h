// In-memory index file for the posting tests and benchmark: record pages in
// frames of their own, a free-space list, key entries in an array, and a
// page whose reads can be made to fail.
#ifndef TESTS_SRC_TS_TS_FPST_FIXTURE_H
#define TESTS_SRC_TS_TS_FPST_FIXTURE_H

#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-rpage.h"
#include "sys/sy-msg.h"

struct FpstMemFile {
  std::map<int32_t, std::unique_ptr<C_PAGE_IMAGE>> pages;
  std::map<int32_t, int> room;  // free-space list
  int32_t next_id = 0x00020001;
  int32_t fail_fix = -1;        // reads of this page fail
  int new_pages_left = -1;      // allocations that still succeed (-1: all)
  int fixed = 0;                // frames held right now
  std::vector<T_KEY_POSTS> keys;
  std::set<int32_t> reserved;   // pages of extents not yet taken as frames
  int extents_made = 0;
  T_FPST_EXTENTS ext;
  // What a new frame's image holds before its format: zero, as the buffer
  // cache hands a new page; a test sets a pattern to show that nothing
  // read or written depends on bytes the format leaves alone.
  uint8_t stale = 0;

  // With extents the seam allocates blocks of 64 aligned pages at once.
  T_FPST_INDEX index(int post_type = FPST_TYPE_ROWID, int quick = 0, bool extents = false) {
    T_FPST_INDEX ix = {};
    ix.pages = {this, fix, unfix, new_page, free_page, find_room, note_free};
    // No straight writes: every page goes through the frames.
    ext = {this, new_extent, fix_new, free_extent, nullptr, nullptr, nullptr, nullptr};
    if (extents) ix.extents = &ext;
    ix.keys = {this, key_get, key_set};
    ix.post_type = post_type;
    ix.quick_update = quick;
    snprintf(ix.name, sizeof ix.name, "IDX");
    return ix;
  }
  void add_keys(int n) {
    for (int i = 0; i < n; i++) keys.push_back({{-1, 0}, 0, 0, -1});
  }
  uint8_t* page(int32_t id) { return pages.count(id) ? pages[id]->page : nullptr; }
  // A new, empty record page of file 7 in a frame of its own, fixed, with
  // all its room in the free-space list.
  C_BUFFER* make_frame(int32_t id) {
    auto b = std::make_unique<C_PAGE_IMAGE>();
    memset(b->page, stale, BCACHE_PAGE_SIZE);
    buf_set_header(b.get(), 1, BUF_FIXED, 0, 1, 0, 0, id, 7);
    rpage_init(b->page, 7, id);
    C_BUFFER* out = b.get();
    pages[id] = std::move(b);
    room[id] = page_free_space(out->page);
    fixed++;
    return out;
  }

  static int fix(void* c, char* msg, int32_t id, int, C_BUFFER** out) {
    FpstMemFile* f = (FpstMemFile*)c;
    auto it = f->pages.find(id);
    if (id == f->fail_fix) return sy_msg(msg, "cannot read page %d.", id);
    if (it == f->pages.end()) return sy_msg(msg, "page %d not allocated.", id);
    f->fixed++;
    *out = it->second.get();
    return 0;
  }
  static void unfix(void* c, C_BUFFER*) { ((FpstMemFile*)c)->fixed--; }
  static int new_page(void* c, char* msg, int32_t, C_BUFFER** out) {
    FpstMemFile* f = (FpstMemFile*)c;
    if (f->new_pages_left == 0) return sy_msg(msg, "volume full.");
    if (f->new_pages_left > 0) f->new_pages_left--;
    *out = f->make_frame(f->next_id++);
    return 0;
  }
  static int new_extent(void* c, char* msg, int32_t, int32_t* first) {
    FpstMemFile* f = (FpstMemFile*)c;
    if (f->new_pages_left == 0) return sy_msg(msg, "volume full.");
    if (f->new_pages_left > 0) f->new_pages_left--;
    f->next_id = (f->next_id + 63) / 64 * 64;
    *first = f->next_id;
    for (int i = 0; i < 64; i++) f->reserved.insert(f->next_id++);
    f->extents_made++;
    return 0;
  }
  static int fix_new(void* c, char* msg, int32_t id, C_BUFFER** out) {
    FpstMemFile* f = (FpstMemFile*)c;
    if (!f->reserved.erase(id)) return sy_msg(msg, "page %d not reserved.", id);
    *out = f->make_frame(id);
    return 0;
  }
  static int free_extent(void* c, char* msg, int32_t first) {
    FpstMemFile* f = (FpstMemFile*)c;
    for (int32_t id = first; id < first + 64; id++) {
      if (!f->reserved.erase(id) && !f->pages.erase(id)) return sy_msg(msg, "page %d freed twice.", id);
      f->room.erase(id);
    }
    return 0;
  }
  static int free_page(void* c, char* msg, int32_t id) {
    FpstMemFile* f = (FpstMemFile*)c;
    if (!f->pages.erase(id)) return sy_msg(msg, "page %d freed twice.", id);
    f->room.erase(id);
    return 0;
  }
  // Looks at the newest pages only, as a bounded free-space search would;
  // older pages with room simply stay unused.
  static int32_t find_room(void* c, int need) {
    auto& room = ((FpstMemFile*)c)->room;
    int looked = 0;
    for (auto it = room.rbegin(); it != room.rend() && looked < 16; ++it, ++looked)
      if (it->second >= need) return it->first;
    return -1;
  }
  static void note_free(void* c, int32_t id, int free) { ((FpstMemFile*)c)->room[id] = free; }
  static int key_get(void* c, char* msg, int32_t k, T_KEY_POSTS* out) {
    FpstMemFile* f = (FpstMemFile*)c;
    if (k < 0 || k >= (int)f->keys.size()) return sy_msg(msg, "key %d out of range.", k);
    *out = f->keys[k];
    return 0;
  }
  static int key_set(void* c, char* msg, int32_t k, const T_KEY_POSTS* in) {
    FpstMemFile* f = (FpstMemFile*)c;
    if (k < 0 || k >= (int)f->keys.size()) return sy_msg(msg, "key %d out of range.", k);
    f->keys[k] = *in;
    return 0;
  }
};

#endif
