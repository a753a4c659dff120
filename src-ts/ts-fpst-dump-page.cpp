// Console dump of one posting page's slots; see ts-fpst-dump.h.
#include <stdio.h>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-rpage.h"
#include "sys/sy-bytes.h"

namespace {

// Prints the slots of a posting page as text, with each record's length split into posts.
// fpst_dump_page_to writes a heading, passes the chosen slots to fpst_dump_slot_to and closes with
// the page's counters; the two shorter entry points send the same to stdout. The number of posts
// is a whole division, so 42 bytes at 8 a post show as 5, and a post size of 0 or less shows 0.
int per(int length, int post_size) { return post_size > 0 ? length / post_size : 0; }

// The slot directory as far as it can lie on a page, whatever the header
// claims.
int slot_bound(const uint8_t* page) {
  const int n = rpage_used_slot_count(page);
  if (n < 0) return 0;
  return n > RPAGE_MAX_SLOTS ? RPAGE_MAX_SLOTS : n;
}

}  // namespace

void fpst_dump_slot_to(FILE* out, const uint8_t* page, int post_size, int slot) {
  // The slot directory runs downward, four bytes a slot, so slot 3 lies 12 bytes below
  // RPAGE_SLOT0. A slot whose entry would fall outside the page prints as empty.
  const int at = RPAGE_SLOT0 - 4 * slot;
  const int16_t offset = at >= 0 && at + 4 <= RPAGE_SIZE ? (int16_t)sy_get_le16(page + at) : -1;
  if (offset < 0) {
    fprintf(out, "   Slot %3d : ---\n", slot);
    fflush(out);
    return;
  }
  const int length = page_record_length(page, slot);
  fprintf(out, "   Slot %3d (%05d[%05d]) : ", slot, at, offset);
  if (page_record_flags(page, slot, FPST_CHAIN_FLAG)) {
    // The link is the record's first four bytes; it shows as -1 when they would reach beyond
    // RPAGE_SLOT0.
    const int32_t next = offset + 4 <= RPAGE_SLOT0 ? (int32_t)sy_get_le32(page + offset) : -1;
    const int data = length - FPST_CHAIN_HEADER;
    fprintf(out, "%d[%d(%d) + %d(=%d*%d))] ", length, FPST_CHAIN_HEADER, next, data, post_size, per(data, post_size));
  } else {
    fprintf(out, "%d(=%d*%d)", length, post_size, per(length, post_size));
  }
  fprintf(out, "\n");
  fflush(out);
}

void fpst_dump_page_to(FILE* out, const uint8_t* page, int post_size, int slot_limit) {
  const int32_t id = page_own_id(page);
  const int used = slot_bound(page);
  fprintf(out, "   ##### start of page %d (m_rid_count=%d) #####\n", id, page_rid_count(page));
  if (slot_limit <= 0) {
    for (int s = 0; s < used; s++) fpst_dump_slot_to(out, page, post_size, s);
  } else {
    const int head = slot_limit < used ? slot_limit : used;
    for (int s = 0; s < head; s++) fpst_dump_slot_to(out, page, post_size, s);
    // The larger start keeps the two ranges from overlapping. With 10 slots and a limit of 3,
    // slots 0-2 and 7-9 are printed; with 5 slots the tail starts at 3, not 2.
    const int tail = slot_limit > used - slot_limit ? slot_limit : used - slot_limit;
    for (int s = tail; s < used; s++) fpst_dump_slot_to(out, page, post_size, s);
  }
  fprintf(out, "   Free Space = %d  (Next Free Offset = %d)\n", page_free_space(page), page_used_bytes(page));
  fprintf(out, "   m_used_slot_count = %d,  m_rid_count = %d\n", rpage_used_slot_count(page), page_rid_count(page));
  fprintf(out, "   ##### end of page %d #####\n", id);
}

void fpst_dump_page(const uint8_t* page, int post_size, int slot_limit) {
  fpst_dump_page_to(stdout, page, post_size, slot_limit);
}

void fpst_dump_slot(const uint8_t* page, int post_size, int slot) { fpst_dump_slot_to(stdout, page, post_size, slot); }
