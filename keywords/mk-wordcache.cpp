// The analyser's word cache; see mk-wordcache.h.
#include "keywords/mk-wordcache.h"

#include <string.h>

#include <atomic>

#include "keywords/mk-array.h"
#include "keywords/mk-kind.h"

namespace {

std::atomic<uint32_t> generation{1};

constexpr uint32_t kSlotMask = MARDOK_WORD_CACHE_SLOTS - 1;
static_assert((MARDOK_WORD_CACHE_SLOTS & kSlotMask) == 0, "the slot count is a power of two");
static_assert(MARDOK_WORD_CACHE_ENTRIES < MARDOK_WORD_CACHE_SLOTS, "a probe always ends at an empty slot");

// A probe that reads this many slots (a cache line of them) without
// finding the word leaves it to the look-up.
constexpr int kPrefetchProbe = 4;
// The most lines of a copy the hint asks for: a word's entry, key,
// candidates, morphemes and texts, which building the word reads in turn,
// take about seven.
constexpr int kPrefetchLines = 8;
constexpr int kLineBytes = 64;
static_assert(MARDOK_WORD_CACHE_COPY_MAX / (int)sizeof(uint32_t) <= 0xFFFF, "a kept word's length fits a slot");
static_assert(MARDOK_WORD_CACHE_COPY_MAX / kLineBytes + 1 <= 0xFFFF, "a copy's lines fit a slot");

static_assert(sizeof(mardok_word_cache_entry) % 8 == 0, "the codes behind an entry stay aligned");
static_assert(sizeof(mardok_word_cache_slot) == 16, "four slots a cache line");

// A slot's hash and length are compared first: a different word with the
// same place in the table is told apart without reading its entry.
bool same_word(const mardok_word_cache_slot* s, uint32_t hash, const uint32_t* codes, int n, int key_flags) {
  if (s->hash != hash || s->n != n || s->entry->key_flags != key_flags) return false;
  const uint32_t* kept = mardok_word_cache_codes(s->entry);
  for (int i = 0; i < n; i++)
    if (kept[i] != codes[i]) return false;
  return true;
}

int64_t round8(int64_t n) { return (n + 7) / 8 * 8; }

int text_codes(const mardok_lattice_morpheme* m) { return m->text.length; }

// Bytes of a morpheme's KS C 5601 text and its 0.
int64_t text_bytes(const mardok_lattice_morpheme* m) { return round8(2 * (int64_t)text_codes(m) + 1); }

// Bytes of an entry's copy: the entry, the key's codes, the candidates,
// their morpheme records, the morphemes' text pointers, then every
// morpheme's code array and every KS C 5601 text, in that order so that
// each part keeps its alignment.
int64_t copy_bytes(int n, mardok_candidate_list r) {
  int64_t bytes = (int64_t)sizeof(mardok_word_cache_entry) + round8((int64_t)sizeof(uint32_t) * n) +
                  (int64_t)sizeof(mardok_candidate) * r.count;
  for (int i = 0; i < r.count; i++) {
    const mardok_array* ms = &r.items[i].morphemes;
    bytes += (int64_t)(sizeof(mardok_lattice_morpheme) + sizeof(char*)) * ms->count;
    for (int k = 0; k < ms->count; k++) {
      const mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(ms, k);
      bytes += round8((int64_t)sizeof(uint32_t) * text_codes(m)) + text_bytes(m);
    }
  }
  return bytes;
}

// An array over bytes of the copy: exactly its count, bound to no list, as
// nothing extends a reading handed out.
mardok_array fixed_array(void* data, int32_t count, int32_t elem_size) {
  return mardok_array{data, count, count, elem_size, nullptr};
}

// Writes the entry at p and its copy behind it.
mardok_word_cache_entry* copy_readings(char* p, const uint32_t* codes, int n, mardok_candidate_list r) {
  mardok_word_cache_entry* e = (mardok_word_cache_entry*)p;
  p += sizeof(mardok_word_cache_entry);
  memcpy(p, codes, sizeof(uint32_t) * (size_t)n);
  p += round8((int64_t)sizeof(uint32_t) * n);
  e->candidates = (mardok_candidate*)p;
  p += sizeof(mardok_candidate) * (size_t)r.count;
  mardok_lattice_morpheme* ms = (mardok_lattice_morpheme*)p;
  int morphemes = 0;
  for (int i = 0; i < r.count; i++) morphemes += r.items[i].morphemes.count;
  p += sizeof(mardok_lattice_morpheme) * (size_t)morphemes;
  const char** texts = (const char**)p;
  e->texts = texts;
  p += sizeof(char*) * (size_t)morphemes;
  for (int i = 0; i < r.count; i++) {
    const mardok_candidate* from = &r.items[i];
    mardok_candidate* to = &e->candidates[i];
    *to = *from;
    to->mbl = nullptr;
    to->morphemes = fixed_array(ms, from->morphemes.count, (int32_t)sizeof(mardok_lattice_morpheme));
    for (int k = 0; k < from->morphemes.count; k++) {
      const mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(&from->morphemes, k);
      ms->tag = m->tag;
      const int codes_n = text_codes(m);
      memcpy(p, m->text.codes, sizeof(uint32_t) * (size_t)codes_n);
      ms->text = mardok_morpheme_text{(const uint32_t*)p, codes_n};
      p += round8((int64_t)sizeof(uint32_t) * codes_n);
      ms++;
    }
  }
  for (int i = 0; i < r.count; i++) {
    const mardok_array* from = &r.items[i].morphemes;
    for (int k = 0; k < from->count; k++) {
      const mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(from, k);
      mardok_codes_to_ksc_bytes(p, m->text.codes, text_codes(m));
      *texts++ = p;
      p += text_bytes(m);
    }
  }
  return e;
}

}  // namespace

void mardok_word_cache_prefetch_entry(const mardok_word_cache* c, uint32_t hash, int n) {
  if (c->slots == nullptr || c->entries == 0) return;
  uint32_t i = hash & kSlotMask;
  for (int k = 0; k < kPrefetchProbe; k++, i = (i + 1) & kSlotMask) {
    const mardok_word_cache_slot* s = &c->slots[i];
    if (s->entry == nullptr) return;
    if (s->hash == hash && s->n == n) {
      // The entry and its key, then the candidates, morphemes and texts
      // the word is built from.
      const char* p = (const char*)s->entry;
      for (int l = 0; l < s->lines && l < kPrefetchLines; l++) __builtin_prefetch(p + l * kLineBytes);
      return;
    }
  }
}

int mardok_word_cache_init(mardok_word_cache* c, C_PAGE_HEAP* heap) {
  c->slots = nullptr;
  c->entries = 0;
  c->lookups = 0;
  c->found = 0;
  c->full = 0;
  c->generation = generation.load(std::memory_order_acquire);
  return sy_mbl_init(&c->copies, MARDOK_WORD_CACHE_BLOCKS, MARDOK_WORD_CACHE_BLOCK_BYTES, heap);
}

void mardok_word_cache_free(mardok_word_cache* c) {
  if (c->slots != nullptr) sy_mbl_buffer_free(&c->copies, c->slots);
  c->slots = nullptr;
  c->entries = 0;
  sy_mbl_finalize(&c->copies);
}

void mardok_word_cache_clear(mardok_word_cache* c) {
  if (c->slots != nullptr && c->entries > 0)
    memset(c->slots, 0, sizeof(mardok_word_cache_slot) * MARDOK_WORD_CACHE_SLOTS);
  c->entries = 0;
  c->full = 0;
  sy_mbl_reset(&c->copies);
}

void mardok_word_cache_begin_run(mardok_word_cache* c) {
  uint32_t now = generation.load(std::memory_order_acquire);
  if (now != c->generation) {
    mardok_word_cache_clear(c);
    c->generation = now;
  } else if (c->full) {
    mardok_word_cache_clear(c);
  }
}

namespace {

// The generation moved during a run: what the cache holds may no longer be
// what an analysis gives, and it cannot be emptied before the run ends.
bool behind(const mardok_word_cache* c) { return generation.load(std::memory_order_acquire) != c->generation; }

}  // namespace

const mardok_word_cache_entry* mardok_word_cache_find_hashed(mardok_word_cache* c, uint32_t h, const uint32_t* codes,
                                                             int n, int key_flags) {
  c->lookups++;
  if (c->slots == nullptr || c->entries == 0 || behind(c)) return nullptr;
  for (uint32_t i = h & kSlotMask;; i = (i + 1) & kSlotMask) {
    const mardok_word_cache_slot* s = &c->slots[i];
    if (s->entry == nullptr) return nullptr;
    if (same_word(s, h, codes, n, key_flags)) {
      c->found++;
      return s->entry;
    }
  }
}

const mardok_word_cache_entry* mardok_word_cache_find(mardok_word_cache* c, const uint32_t* codes, int n,
                                                      int key_flags) {
  return mardok_word_cache_find_hashed(c, mardok_word_cache_hash(codes, n, key_flags), codes, n, key_flags);
}

const mardok_word_cache_entry* mardok_word_cache_store(mardok_word_cache* c, const uint32_t* codes, int n,
                                                       int key_flags, int analysed, int whole_hit,
                                                       mardok_candidate_list readings) {
  return mardok_word_cache_store_hashed(c, mardok_word_cache_hash(codes, n, key_flags), codes, n, key_flags, analysed,
                                        whole_hit, readings);
}

const mardok_word_cache_entry* mardok_word_cache_store_hashed(mardok_word_cache* c, uint32_t h, const uint32_t* codes,
                                                              int n, int key_flags, int analysed, int whole_hit,
                                                              mardok_candidate_list readings) {
  if (n < 1 || readings.count < 0 || (readings.count > 0 && readings.items == nullptr) || behind(c)) return nullptr;
  int64_t bytes = copy_bytes(n, readings);
  if (bytes > MARDOK_WORD_CACHE_COPY_MAX) return nullptr;
  if (c->slots == nullptr) {
    size_t table = sizeof(mardok_word_cache_slot) * MARDOK_WORD_CACHE_SLOTS;
    c->slots = (mardok_word_cache_slot*)sy_mbl_buffer_alloc(&c->copies, (int32_t)table);
    if (c->slots == nullptr) return nullptr;
    memset(c->slots, 0, table);
    c->entries = 0;
  }
  uint32_t i = h & kSlotMask;
  while (c->slots[i].entry != nullptr) {
    // The caller stores only after a miss, so a match here is the same
    // readings again: keep the first copy.
    if (same_word(&c->slots[i], h, codes, n, key_flags)) return c->slots[i].entry;
    i = (i + 1) & kSlotMask;
  }
  // Full: the entries of this run's words are in use until it ends.
  char* p = c->entries < MARDOK_WORD_CACHE_ENTRIES ? (char*)mardok_alloc(&c->copies, bytes) : nullptr;
  if (p == nullptr) {
    c->full = 1;
    return nullptr;
  }
  mardok_word_cache_entry* e = copy_readings(p, codes, n, readings);
  e->n = n;
  e->analysed = analysed;
  e->count = readings.count;
  e->key_flags = (int8_t)key_flags;
  e->whole_hit = (int8_t)(whole_hit != 0);
  // The lines the copy touches from where it starts.
  const int64_t lines = ((int64_t)((uintptr_t)p % kLineBytes) + bytes + kLineBytes - 1) / kLineBytes;
  c->slots[i] = mardok_word_cache_slot{h, (uint16_t)n, (uint16_t)lines, e};
  if (++c->entries >= MARDOK_WORD_CACHE_ENTRIES) c->full = 1;
  return e;
}

void mardok_word_cache_invalidate_all(void) { generation.fetch_add(1, std::memory_order_acq_rel); }
