/*
 * Maps rowids to 32-bit values through a directory of pages that are allocated on the first write
 * to them. Init sets the page geometry and the block list, and prepare then sizes the directory;
 * until that has run the limit is 0 and set refuses every rowid. Lookups work at any point after
 * init and fall back to the empty value. Directory and pages come from separate allocators, so the
 * final free releases each in its own way.
 */
#include "src-ts/ts-hash-rowid.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

static const char kHashRowidTag[] = "src-ts/ts-hash";

void rowid_map_zero(C_ROWID_MAP* m) { memset((void*)m, 0, sizeof *m); }

// Zeroes the record without freeing anything, so a map in use must go through rowid_map_free
// first. A page_size of 1000 becomes 1024 with shift 10 and mask 1023; the doubling stops at 2^20.
int rowid_map_init(C_ROWID_MAP* m, char* msg, int32_t page_size, uint32_t empty) {
  rowid_map_zero(m);
  int32_t size = 1, shift = 0;
  while (size < page_size && shift < 20) size <<= 1, shift++;
  m->page_size = size;
  m->shift = shift;
  m->mask = size - 1;
  m->empty = empty;
  if (sy_mbl_init(&m->pages, ROWID_MAP_BLOCKS, ROWID_MAP_BLOCK_SIZE, wsp_heap()) < 0)
    return sy_msg(msg, "insufficient working memory (C2228).");
  m->ready = 1;
  return 0;
}

int rowid_map_prepare(C_ROWID_MAP* m, char* msg, int32_t limit) {
  if (limit < 1) limit = 1;
  // Rounds up: with pages of 1024, limit 1024 gives 1 entry and 1025 gives 2.
  int32_t entries = (limit - 1) / m->page_size + 1;
  // A directory that is kept keeps its values too, and the limit is never lowered.
  if (m->dir != nullptr && m->dir_length >= entries) {
    if (limit > m->limit) m->limit = limit;
    return 0;
  }
  size_t bytes = (size_t)entries * sizeof(uint32_t*);
  uint32_t** dir = (uint32_t**)sfile_mem_alloc(wsp_heap(), kHashRowidTag, __LINE__, bytes);
  if (dir == nullptr) return sy_msg(msg, "insufficient working memory %d (C2230).", (int)bytes);
  memset((void*)dir, 0, bytes);
  if (m->dir != nullptr) sfile_mem_free(wsp_heap(), m->dir);
  // The old pages stay in the block list unused until it is freed: values
  // of the old directory are gone with it.
  m->dir = dir;
  m->dir_length = entries;
  m->limit = limit;
  return 0;
}

int rowid_map_set(C_ROWID_MAP* m, char* msg, int32_t rowid, uint32_t value) {
  if (rowid < 0 || rowid >= m->limit) return sy_msg(msg, "rowid %d out of range (%d).", rowid, m->limit);
  uint32_t*& page = m->dir[rowid >> m->shift];
  if (page == nullptr) {
    int32_t bytes = m->page_size * (int32_t)sizeof(uint32_t);
    page = (uint32_t*)sy_mbl_alloc(&m->pages, bytes);
    if (page == nullptr) return sy_msg(msg, "insufficient working memory %d (C2229).", bytes);
    // The other rowids of a fresh page must read as empty until they are set.
    for (int32_t i = 0; i < m->page_size; i++) page[i] = m->empty;
  }
  page[rowid & m->mask] = value;
  return 0;
}

uint32_t rowid_map_get(const C_ROWID_MAP* m, int32_t rowid) {
  if (rowid < 0 || rowid >= m->limit || m->dir == nullptr) return m->empty;
  const uint32_t* page = m->dir[rowid >> m->shift];
  return page != nullptr ? page[rowid & m->mask] : m->empty;
}

int rowid_map_set_all(C_ROWID_MAP* m, char* msg, const int32_t* ids, int32_t count) {
  int32_t top = -1;
  for (int32_t i = 0; i < count; i++)
    if (ids[i] > top) top = ids[i];
  int r = rowid_map_prepare(m, msg, top + 1);
  for (int32_t i = 0; r == 0 && i < count; i++) r = rowid_map_set(m, msg, ids[i], (uint32_t)i);
  return r;
}

void rowid_map_free(C_ROWID_MAP* m) {
  if (m->dir != nullptr) sfile_mem_free(wsp_heap(), m->dir);
  if (m->ready) sy_mbl_finalize(&m->pages);
  rowid_map_zero(m);
}
