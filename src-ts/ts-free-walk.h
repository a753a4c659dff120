// The walk along the free-size list chain of a storage file, shared by the
// list's own operations and the loading of the free-space cache, so that
// both check each page and stop a looping chain alike.
#ifndef SRC_TS_TS_FREE_WALK_H
#define SRC_TS_TS_FREE_WALK_H

#include <stdint.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-free.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// A chain longer than the volume can hold means a loop.
#define FSL_CHAIN_LIMIT 1000000

// What a visitor of fsl_walk_list answers to stop at the page it was given.
#define FSL_STOP 2

// Fixes list page id of file f in mode and checks it; on a bad page fx
// holds nothing.
inline int fsl_fix_list(FixedPage& fx, C_STORAGE_FILE* f, int session, int32_t id, int mode) {
  int r = fx.fix(f->volume_id, f->entry.file_no, id, mode);
  if (r < 0) return r;
  if ((r = fsl_check_page(session_message_buffer(session), fx.page(), id)) < 0) fx.release();
  return r;
}

// Hands each page of the list chain, fixed in fx in mode and checked, to
// visit(page, id), which answers 0 to go on, FSL_STOP to stop there (fx
// keeps the page) or a failure. Gives FSL_STOP, 1 at the end of the chain,
// or the failure.
template <typename Visit>
inline int fsl_walk_list(C_STORAGE_FILE* f, int session, FixedPage& fx, int mode, Visit visit) {
  int32_t id = f->entry.free_size_page;
  for (int hops = 0; id != -1; hops++) {
    if (hops > FSL_CHAIN_LIMIT) return sy_msg(session_message_buffer(session), "free-size chain corrupt (loop).");
    int r = fsl_fix_list(fx, f, session, id, mode);
    if (r < 0) return r;
    if ((r = visit(fx.page(), id)) != 0) return r;
    id = (int32_t)sy_get_le32(fx.page() + FSL_NEXT);
  }
  return 1;
}

#endif
