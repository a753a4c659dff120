// Mapped buffer windows for cache frames beyond the address space. This
// system has no such facility: 0 windows works (frames in ordinary memory),
// any request for a window is refused with "mem64 not supported in this
// version.".
#ifndef SRC_TS_TS_WINDOW_H
#define SRC_TS_TS_WINDOW_H

#include <stdint.h>

#include "src-ts/ts-wsp-spin.h"

struct T_BUFFER_BLOCK {
  T_WSP_SPIN lock;
  void* memory;  // null while not allocated
  int window;    // -1 for none
};

struct T_BUFFER_WINDOW {
  void* address;
  int block;
  int refs;
};

struct C_BUFFER_WINDOWS {
  T_BUFFER_BLOCK* blocks;
  int block_count;
  int window_size;
  T_WSP_SPIN lock;
  int in_use;
  T_BUFFER_WINDOW* windows;
  int window_count;
  int next;
};

// 0 windows: 0 and nothing else happens. Any other count: -1 with the text.
int bwin_init(C_BUFFER_WINDOWS* w, char* msg, int window_count, int block_count, int window_size);
void bwin_finalize(C_BUFFER_WINDOWS* w);
int bwin_alloc_block(C_BUFFER_WINDOWS* w, char* msg, int block);
// Only reached while windows are in use, which never happens here.
void* bwin_map(C_BUFFER_WINDOWS* w, int block);
void bwin_unmap(C_BUFFER_WINDOWS* w, int block);

#endif
