// Posts encoded and packed into data areas as a writer packs them, for
// tests that store or read a chain they built by hand.
#ifndef TESTS_SRC_TS_TS_FPST_PACK_POSTS_H
#define TESTS_SRC_TS_TS_FPST_PACK_POSTS_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "src-ts/ts-fpst-code.h"

// P has rowid, klass and locs (the locations). Every area but the last is
// whole. Returns false, with msg set, when a post cannot be encoded.
template <class P>
bool pack_posts_as_writer(char* msg, const std::vector<P>& posts, std::vector<uint8_t>* out) {
  std::vector<uint8_t> entries;
  for (const P& p : posts) {
    uint8_t e[FPST_ENTRY_MAX];
    int len;
    if (fpst_encode_post(msg, p.rowid, (int)p.locs.size(), p.klass, p.locs.data(), e, &len) != 0) return false;
    entries.insert(entries.end(), e, e + len);
  }
  out->clear();
  int in = 0;
  while (in < (int)entries.size()) {
    uint8_t area[FPST_AREA_SIZE];
    memset(area, 0xFF, sizeof area);
    int consumed, produced;
    int32_t prev = FPST_RUN_START;
    fpst_pack_entries(entries.data() + in, (int)entries.size() - in, &consumed, area, FPST_AREA_SIZE, &produced,
                      &prev);
    in += consumed;
    out->insert(out->end(), area, area + (in < (int)entries.size() ? FPST_AREA_SIZE : produced));
  }
  return true;
}

#endif
