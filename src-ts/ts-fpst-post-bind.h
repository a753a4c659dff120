// A writer of text posts over an open index: the locks and the key under
// update of its posting descriptor, keywords through its key directory and
// the kernel's configuration values (MAX_POST_SIZE,
// POST_RESERVATION_FACTOR, EXCLUSIVE_KEYWORD_LOOKUP). The posting cache of
// a bulk run is the caller's to set (w.cache, w.cache_offer).
#ifndef SRC_TS_TS_FPST_POST_BIND_H
#define SRC_TS_TS_FPST_POST_BIND_H

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-post.h"

struct T_FPST_DESC_WRITER {
  T_FPST_WRITER w;
  C_POST_DESC* d;
  const T_FPST_INDEX* ix;
  int session;
};

// Binds dw to ix (the seams of the index file that d belongs to, see
// fpst_store_bind) for the session. dw must stay where it is while w is
// used: the keyword seam points at it.
void fpst_writer_bind(T_FPST_DESC_WRITER* dw, const T_FPST_INDEX* ix, C_POST_DESC* d, int session);

#endif
