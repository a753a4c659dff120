// A key's posts read back as plain values, for comparing with what a test
// wrote: the posts with locations of a chain, and the rowids of a rowid list.
#ifndef TESTS_SRC_TS_TS_FPST_READ_BACK_H
#define TESTS_SRC_TS_TS_FPST_READ_BACK_H

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-fpst-text.h"

// One post as a test sees it.
struct TextPost {
  int32_t rowid;
  int klass;
  std::vector<uint16_t> locations;
  bool operator==(const TextPost& o) const {
    return rowid == o.rowid && klass == o.klass && locations == o.locations;
  }
};

// Every live post of the key's chain (head, post_count as its key data
// hold them), over the whole rowid range with locations, into room for
// `capacity` posts (0: one more than post_count). Returns the reader's
// status as it gave it; *out holds the posts only when that is 0. With
// among given, only the posts of those rowids (a read among candidates,
// room for as many posts as candidates); *pages_read (may be null) gets
// the data areas the read decoded.
inline int read_text_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int32_t post_count,
                           std::vector<TextPost>* out, int capacity = 0,
                           const std::vector<int32_t>* among = nullptr, int* pages_read = nullptr) {
  out->clear();
  int cap = capacity > 0 ? capacity : post_count + 1;
  if (among != nullptr) cap = std::max<int>((int)among->size(), 1);
  std::vector<int32_t> rowids((size_t)cap);
  std::vector<uint8_t> counts((size_t)cap), classes((size_t)cap);
  std::vector<uint32_t> handles((size_t)cap);
  C_LOCATION_BUFFER lb;
  fpst_locbuf_init(&lb, cap);
  T_POST_READ rd = {};
  rd.rowids = rowids.data();
  rd.counts = counts.data();
  rd.classes = classes.data();
  rd.handles = handles.data();
  rd.locbuf = &lb;
  rd.capacity = cap;
  rd.highest_rowid = -1;
  if (among != nullptr) {
    rd.among = among->data();
    rd.namong = (int)among->size();
  }
  int rc = among != nullptr ? fpst_read_chain_posts_among(ix, msg, key, head, post_count, INT32_MAX, &rd)
                            : fpst_read_chain_posts(ix, msg, key, head, post_count, 0, INT32_MAX, &rd);
  if (pages_read != nullptr) *pages_read = rd.pages_read;
  for (int i = 0; rc == 0 && i < rd.stored; i++) {
    const uint16_t* l = fpst_locbuf_item(&lb, handles[(size_t)i]);
    out->push_back({rowids[(size_t)i], classes[(size_t)i], std::vector<uint16_t>(l, l + counts[(size_t)i])});
  }
  fpst_locbuf_free(&lb);
  return rc;
}

// The rowids of the key's rowid list in ascending order, read over the
// whole range into a bit array of `bits` bits. Returns -1 (with the
// message) when the array or the read fails.
inline int read_rowid_list(C_POST_DESC* d, int session, char* msg, int32_t key, int32_t bits,
                           std::vector<int32_t>* out) {
  out->clear();
  C_BIT_ARRAY set;
  barr_zero(&set);
  int rc = barr_prepare(&set, msg, bits);
  if (rc == 0) rc = fpst_read_rowid_list_locked(d, session, key, 0, INT32_MAX, &set);
  if (rc == 0) {
    out->resize((size_t)barr_count(&set));
    int32_t n = 0;
    barr_list_all(&set, out->data(), &n);
  }
  barr_destroy(&set);
  return rc < 0 ? -1 : 0;
}

#endif
