// The free-size list memo: list pages copied in chain order, and an open
// addressing map from record page id to the place of its first entry.
#include "src-ts/ts-free-memo.h"

#include <string.h>

#include <new>
#include <vector>

#include "src-ts/ts-free-walk.h"
#include "src-ts/ts-free.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// One list page: its id, count, the largest recorded size of its entries
// and the entries as the page holds them.
struct MemoPage {
  int32_t id;
  int32_t count;
  int32_t max;
  uint8_t raw[FSL_MAX_ENTRIES * 8];
};

int32_t raw_page(const MemoPage& p, int i) { return (int32_t)sy_get_le32(p.raw + 8 * i); }
int raw_size(const MemoPage& p, int i) { return (int)(int32_t)sy_get_le32(p.raw + 8 * i + 4); }

void recompute_max(MemoPage& p) {
  p.max = 0;
  for (int i = 0; i < p.count; i++)
    if (raw_size(p, i) > p.max) p.max = raw_size(p, i);
}

// Page id -> chain index << 9 | slot, linear probing over a power-of-two
// table at most half full; removal shifts the probe run back, so no
// tombstones are needed.
constexpr uint64_t kEmpty = ~0ull;
static_assert(FSL_MAX_ENTRIES < 512, "a slot fits in 9 bits");

struct PlaceMap {
  std::vector<uint64_t> cells;
  uint32_t used = 0;

  uint32_t mask() const { return (uint32_t)cells.size() - 1; }
  uint32_t home(int32_t key) const { return (uint32_t)(((uint64_t)(uint32_t)key * 0x9E3779B97F4A7C15ull) >> 32) & mask(); }
  static int32_t key_of(uint64_t c) { return (int32_t)(uint32_t)(c >> 32); }

  // The cell of key, or -1.
  int64_t cell(int32_t key) const {
    if (cells.empty()) return -1;
    for (uint32_t i = home(key);; i = (i + 1) & mask()) {
      if (cells[i] == kEmpty) return -1;
      if (key_of(cells[i]) == key) return i;
    }
  }
  void grow() {
    std::vector<uint64_t> old;
    old.swap(cells);
    cells.assign(old.empty() ? 1024 : old.size() * 2, kEmpty);
    used = 0;
    for (uint64_t c : old)
      if (c != kEmpty) put(key_of(c), (uint32_t)c);
  }
  // Sets key's place (throws for memory).
  void put(int32_t key, uint32_t place) {
    int64_t at = cell(key);
    if (at >= 0) {
      cells[at] = (uint64_t)(uint32_t)key << 32 | place;
      return;
    }
    if ((used + 1) * 2 > cells.size()) grow();
    uint32_t i = home(key);
    while (cells[i] != kEmpty) i = (i + 1) & mask();
    cells[i] = (uint64_t)(uint32_t)key << 32 | place;
    used++;
  }
  void erase(int32_t key) {
    int64_t at = cell(key);
    if (at < 0) return;
    uint32_t hole = (uint32_t)at;
    for (uint32_t i = (hole + 1) & mask(); cells[i] != kEmpty; i = (i + 1) & mask()) {
      uint32_t h = home(key_of(cells[i]));
      // A cell may fill the hole when its home does not lie after the hole
      // on the run that leads to it.
      if (((i - h) & mask()) >= ((i - hole) & mask())) {
        cells[hole] = cells[i];
        hole = i;
      }
    }
    cells[hole] = kEmpty;
    used--;
  }
};

uint32_t place_of(int index, int slot) { return (uint32_t)index << 9 | (uint32_t)slot; }

}  // namespace

struct C_FREE_LIST_MEMO {
  bool valid = false;
  bool duplicates = false;  // some page is listed twice
  int32_t volume_id = -1, file_no = -1, first_page = -1;
  uint64_t drops = 0;
  std::vector<MemoPage> pages;
  PlaceMap places;
};

namespace {

bool current(const C_FREE_LIST_MEMO* m, const C_STORAGE_FILE* f) {
  return m->valid && m->volume_id == f->volume_id && m->file_no == f->entry.file_no &&
         m->first_page == f->entry.free_size_page && m->drops == bcache_drop_count(wsp_bcache());
}

// Copies list page p into the memo as its next page.
void add_page(C_FREE_LIST_MEMO* m, const uint8_t* p, int32_t id) {
  MemoPage& mp = m->pages.emplace_back();
  mp.id = id;
  mp.count = (int32_t)sy_get_le32(p + FSL_COUNT);
  memcpy(mp.raw, p, (size_t)mp.count * 8);
  recompute_max(mp);
  int index = (int)m->pages.size() - 1;
  for (int i = 0; i < mp.count; i++) {
    int32_t page = raw_page(mp, i);
    if (m->places.cell(page) >= 0)
      m->duplicates = true;
    else
      m->places.put(page, place_of(index, i));
  }
}

int build(C_FREE_LIST_MEMO* m, C_STORAGE_FILE* f, int session) {
  m->valid = false;
  m->duplicates = false;
  m->pages.clear();
  m->places.cells.clear();
  m->places.used = 0;
  // The drop count first: a drop during the walk leaves the memo stale.
  uint64_t drops = bcache_drop_count(wsp_bcache());
  FixedPage fx(session);
  int r;
  try {
    r = fsl_walk_list(f, session, fx, 0, [&](const uint8_t* p, int32_t id) {
      add_page(m, p, id);
      return 0;
    });
  } catch (...) {
    return sy_msg(session_message_buffer(session), "insufficient working memory (C710).");
  }
  if (r < 0) return r;
  m->volume_id = f->volume_id;
  m->file_no = f->entry.file_no;
  m->first_page = f->entry.free_size_page;
  m->drops = drops;
  m->valid = true;
  return 0;
}

}  // namespace

int fslm_get(C_STORAGE_FILE* f, int session, C_FREE_LIST_MEMO** out) {
  if (f->list_memo == nullptr) {
    f->list_memo = new (std::nothrow) C_FREE_LIST_MEMO;
    if (f->list_memo == nullptr) return sy_msg(session_message_buffer(session), "insufficient working memory (C710).");
  }
  C_FREE_LIST_MEMO* m = f->list_memo;
  if (!current(m, f)) {
    int r = build(m, f, session);
    if (r < 0) return r;
  }
  *out = m;
  return 0;
}

void fslm_forget(C_STORAGE_FILE* f) {
  if (f->list_memo != nullptr) f->list_memo->valid = false;
}

void fslm_free(C_STORAGE_FILE* f) {
  delete f->list_memo;
  f->list_memo = nullptr;
}

int fslm_page_count(const C_FREE_LIST_MEMO* m) { return (int)m->pages.size(); }
int32_t fslm_page_id(const C_FREE_LIST_MEMO* m, int index) { return m->pages[(size_t)index].id; }

int fslm_first_fit(const C_FREE_LIST_MEMO* m, int need, int* index, int* slot) {
  for (size_t k = 0; k < m->pages.size(); k++) {
    const MemoPage& p = m->pages[k];
    if (p.max < need) continue;
    for (int i = 0; i < p.count; i++)
      if (raw_size(p, i) >= need) {
        *index = (int)k;
        *slot = i;
        return 0;
      }
  }
  return 1;
}

int fslm_find(const C_FREE_LIST_MEMO* m, int32_t page_id, int* index, int* slot) {
  int64_t at = m->places.cell(page_id);
  if (at < 0) return 1;
  uint32_t place = (uint32_t)m->places.cells[(size_t)at];
  *index = (int)(place >> 9);
  *slot = (int)(place & 511);
  return 0;
}

int fslm_first_open(const C_FREE_LIST_MEMO* m) {
  for (size_t k = 0; k < m->pages.size(); k++)
    if (m->pages[k].count < FSL_MAX_ENTRIES) return (int)k;
  return -1;
}

int fslm_fix(C_STORAGE_FILE* f, int session, C_FREE_LIST_MEMO* m, FixedPage& fx, int index, int mode) {
  const MemoPage& mp = m->pages[(size_t)index];
  int r = fsl_fix_list(fx, f, session, mp.id, mode);
  if (r < 0) return r;
  const uint8_t* p = fx.page();
  bool last = index + 1 == (int)m->pages.size();
  int32_t next = (int32_t)sy_get_le32(p + FSL_NEXT);
  if ((int32_t)sy_get_le32(p + FSL_COUNT) == mp.count && memcmp(p, mp.raw, (size_t)mp.count * 8) == 0 &&
      (last ? next == -1 : next == m->pages[(size_t)index + 1].id))
    return 0;
  fx.release();
  m->valid = false;
  return 1;
}

void fslm_note_put(C_FREE_LIST_MEMO* m, int index, int slot, int32_t page_id, int size) {
  if (!m->valid) return;
  MemoPage& mp = m->pages[(size_t)index];
  int old = raw_size(mp, slot);
  sy_put_le32(mp.raw + 8 * slot, (uint32_t)page_id);
  sy_put_le32(mp.raw + 8 * slot + 4, (uint32_t)size);
  if (size > mp.max)
    mp.max = size;
  else if (old == mp.max && size < old)
    recompute_max(mp);
}

void fslm_note_append(C_FREE_LIST_MEMO* m, int index, int32_t page_id, int size) {
  if (!m->valid) return;
  MemoPage& mp = m->pages[(size_t)index];
  int slot = mp.count++;
  sy_put_le32(mp.raw + 8 * slot, (uint32_t)page_id);
  sy_put_le32(mp.raw + 8 * slot + 4, (uint32_t)size);
  if (size > mp.max) mp.max = size;
  try {
    if (m->places.cell(page_id) >= 0)
      m->duplicates = true;
    else
      m->places.put(page_id, place_of(index, slot));
  } catch (...) {
    m->valid = false;
  }
}

void fslm_note_drop(C_FREE_LIST_MEMO* m, int index, int slot) {
  if (!m->valid) return;
  MemoPage& mp = m->pages[(size_t)index];
  int32_t gone = raw_page(mp, slot);
  int size = raw_size(mp, slot);
  memmove(mp.raw + 8 * slot, mp.raw + 8 * (slot + 1), (size_t)(8 * (mp.count - slot - 1)));
  mp.count--;
  if (size == mp.max) recompute_max(mp);
  if (m->duplicates) {
    // Another entry of the page, or one of the pages moved, may be the
    // first one now: only a new walk knows.
    m->valid = false;
    return;
  }
  m->places.erase(gone);
  for (int i = slot; i < mp.count; i++) m->places.put(raw_page(mp, i), place_of(index, i));
}

void fslm_note_chained(C_FREE_LIST_MEMO* m, int32_t list_page_id) {
  if (!m->valid) return;
  try {
    MemoPage& mp = m->pages.emplace_back();
    mp.id = list_page_id;
    mp.count = 0;
    mp.max = 0;
  } catch (...) {
    m->valid = false;
  }
}
