// Mapped buffer windows: the interface without the large-memory facility.
#include "src-ts/ts-window.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-msg.h"

// Runs the window record in its empty form: a request for no windows leaves it zeroed and
// succeeds, and a request for windows is emptied again and refused. With no blocks recorded, the
// later block calls fail their range checks.
int bwin_init(C_BUFFER_WINDOWS* w, char* msg, int window_count, int block_count, int window_size) {
  memset((void*)w, 0, sizeof(*w));
  if (window_count == 0) return 0;
  wsp_spin_init(&w->lock);
  (void)block_count;
  (void)window_size;
  bwin_finalize(w);
  return sy_msg(msg, "mem64 not supported in this version.");
}

// Free accepts null and the pointers are cleared afterwards, so a zeroed or already finalised
// record may come here again.
void bwin_finalize(C_BUFFER_WINDOWS* w) {
  free(w->windows);
  free(w->blocks);
  w->windows = nullptr;
  w->blocks = nullptr;
  w->block_count = 0;
  w->window_count = 0;
  w->in_use = 0;
}

int bwin_alloc_block(C_BUFFER_WINDOWS* w, char* msg, int block) {
  if (block >= 0 && block < w->block_count) {
    T_BUFFER_BLOCK* b = &w->blocks[block];
    wsp_spin_lock(&b->lock);
    // The pointer is read under the block's own lock.
    bool have = b->memory != nullptr;
    wsp_spin_unlock(&b->lock);
    if (have) return 0;
  }
  return sy_msg(msg, "mem64 not supported in this version.");
}

void* bwin_map(C_BUFFER_WINDOWS* w, int block) {
  if (block < 0 || block >= w->block_count) return nullptr;
  return w->blocks[block].memory;
}

void bwin_unmap(C_BUFFER_WINDOWS* w, int block) {
  (void)w;
  (void)block;
}
