// The recognizer's term-rule cache; see mk-rulecache.h.
#include "keywords/mk-rulecache.h"

#include <string.h>

#include "keywords/mk-array.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-word.h"

namespace {

// Remembers the term buffer of a word and its analysis in an open-addressed hash table, and
// refills the buffer from there on a hit. The caller hashes the current word, tries a replay, and
// after a miss runs the rules and stores their buffer under the same hash. Keys and terms are
// copied into the block allocator that also supplies the table, so a clear must empty slots and
// copies together. Settings are compared only when a run begins, so that call must come before the
// run's look-ups and stores.
constexpr uint32_t kHashSeed = 2166136261u, kHashPrime = 16777619u;
constexpr uint32_t kSlotMask = MARDOK_RULE_CACHE_SLOTS - 1;
static_assert((MARDOK_RULE_CACHE_SLOTS & kSlotMask) == 0, "the slot count is a power of two");
static_assert(MARDOK_RULE_CACHE_ENTRIES < MARDOK_RULE_CACHE_SLOTS, "a probe always ends at an empty slot");

mardok_rule_settings settings_of(const mardok_recognizer* r) {
  return {r->mode_flags,
          r->option_flags,
          r->query_compound_level,
          r->index_compound_level,
          {r->stop_knx, r->stop_kad, r->stop_kvv, r->stop_enn, r->stop_nud}};
}

bool same_settings(const mardok_rule_settings& a, const mardok_rule_settings& b) {
  // Compared field by field, since the five stop bytes leave padding at the end of the struct
  // whose content is not defined.
  return a.mode_flags == b.mode_flags && a.option_flags == b.option_flags &&
         a.query_compound_level == b.query_compound_level && a.index_compound_level == b.index_compound_level &&
         memcmp(a.stops, b.stops, sizeof a.stops) == 0;
}

// The cache under the recognizer's settings: emptied when it was filled
// under others.
void follow_settings(mardok_rule_cache* c, const mardok_recognizer* r) {
  mardok_rule_settings now = settings_of(r);
  if (same_settings(now, c->settings)) return;
  mardok_rule_cache_clear(c);
  c->settings = now;
}

// Appends n bytes; false when the key would pass its bound.
bool append(mardok_rule_key* k, const void* p, size_t n) {
  // Compares with the room left, which is never negative: at length 1000 there are 24 bytes, so 25
  // are refused and nothing is copied.
  if (n > (size_t)(MARDOK_RULE_CACHE_KEY_MAX - k->length)) return false;
  memcpy(k->bytes + k->length, p, n);
  k->length += (int32_t)n;
  return true;
}

// Whether a kept key is the recognizer's current word and analysis: the
// key is read in the order mardok_rule_key_bytes writes it.
bool same_key(const uint8_t* key, int32_t length, const mardok_word_context* w) {
  const uint8_t* p = key;
  const uint8_t* end = key + length;
  int32_t n = w->word_length + 1;
  // n counts the word's closing 0, so a longer word with the same beginning differs; the one byte
  // more asked for is the written flag read next.
  if (end - p < n + 1 || memcmp(p, w->word_text, (size_t)n) != 0) return false;
  p += n;
  if (*p++ != (w->word_as_written != nullptr)) return false;
  for (int32_t i = 0; i < w->morpheme_count; i++) {
    const mardok_morpheme* m = &w->morphemes[i];
    if (end - p < 4 || p[0] != m->out_tag || p[1] != m->fine_tag || p[2] != m->kind) return false;
    p += 3;
    for (const uint8_t* t = (const uint8_t*)m->text;; t++, p++) {
      if (p == end || *p != *t) return false;
      if (*t == 0) break;
    }
    p++;
  }
  // Bytes left over mean that the kept analysis has more morphemes than this one.
  return p == end;
}

const mardok_rule_cache_entry* find(const mardok_rule_cache* c, const mardok_recognizer* r, uint32_t hash) {
  // Linear probing: after slot 16383 the search goes on at slot 0. The steps are not counted, so
  // the table must exist and keep an empty slot.
  for (uint32_t i = hash & kSlotMask;; i = (i + 1) & kSlotMask) {
    const mardok_rule_cache_entry* e = &c->slots[i];
    if (e->key == nullptr) return nullptr;
    if (e->hash == hash && same_key(e->key, e->key_length, &r->word)) return e;
  }
}

// The buffer's terms as places in the word; false when one is not a
// stretch of it.
bool terms_as_places(const mardok_recognizer* r, mardok_rule_cache_term* out) {
  const mardok_word_context* w = &r->word;
  for (int32_t i = 0; i < r->buffer.count; i++) {
    const mardok_term_entry* e = &r->buffer.entries[i];
    mardok_rule_cache_term* t = &out[i];
    t->length = e->length;
    t->offset = e->offset;
    t->last_morpheme = e->last_morpheme;
    t->term_type = e->term_type;
    t->char_kind = e->char_kind;
    t->has_alt = e->alt_text != nullptr;
    if (e->text == nullptr) {
      // A blanked term has no place from which replay could rebuild an alt_text.
      if (e->alt_text != nullptr) return false;
      t->text_at = -1;
      continue;
    }
    // In a word of 6 bytes, text at 2 with length 4 ends at 6 and is kept; length 5 would pass the
    // end.
    if (e->text < w->word_text || e->length < 0 || e->text + e->length > w->word_text + w->word_length) return false;
    t->text_at = (int32_t)(e->text - w->word_text);
    // Replay rebuilds both pointers from one place, so alt_text must lie at the same offset in the
    // written form.
    if (e->alt_text != nullptr && (w->word_as_written == nullptr || e->alt_text != w->word_as_written + t->text_at))
      return false;
  }
  return true;
}

}  // namespace

int mardok_rule_cache_init(mardok_rule_cache* c, C_PAGE_HEAP* heap) {
  memset(c, 0, sizeof *c);
  return sy_mbl_init(&c->copies, MARDOK_RULE_CACHE_BLOCKS, MARDOK_RULE_CACHE_BLOCK_BYTES, heap);
}

void mardok_rule_cache_free(mardok_rule_cache* c) {
  if (c->slots != nullptr) sy_mbl_buffer_free(&c->copies, c->slots);
  c->slots = nullptr;
  c->entries = 0;
  sy_mbl_finalize(&c->copies);
}

void mardok_rule_cache_clear(mardok_rule_cache* c) {
  // The table stays allocated for refilling and must outlive the reset below. Its slots are zeroed
  // because their keys and terms point into the copies that the reset gives up.
  if (c->slots != nullptr && c->entries > 0)
    memset(c->slots, 0, sizeof(mardok_rule_cache_entry) * MARDOK_RULE_CACHE_SLOTS);
  c->entries = 0;
  sy_mbl_reset(&c->copies);
}

uint32_t mardok_rule_hash(const mardok_recognizer* r) {
  // The word's text and the analysis's tags and first bytes: what tells
  // apart the analyses of most words; the whole key is compared on a hit.
  const mardok_word_context* w = &r->word;
  uint32_t h = kHashSeed ^ (uint32_t)(w->word_as_written != nullptr);
  const uint8_t* t = (const uint8_t*)w->word_text;
  for (int32_t i = 0; i < w->word_length; i++) h = (h ^ t[i]) * kHashPrime;
  for (int32_t i = 0; i < w->morpheme_count; i++) {
    const mardok_morpheme* m = &w->morphemes[i];
    // One step takes in a whole morpheme: tags 1 and 2, kind 3 and a text beginning with 0x61 make
    // 0x61030201.
    uint32_t tags = (uint32_t)m->out_tag | (uint32_t)m->fine_tag << 8 | (uint32_t)m->kind << 16 |
                    (uint32_t)(uint8_t)m->text[0] << 24;
    h = (h ^ tags) * kHashPrime;
  }
  // Folds higher bits into the low 14, which alone choose the first slot.
  return h ^ h >> 15;
}

void mardok_rule_key_bytes(const mardok_recognizer* r, mardok_rule_key* k) {
  const mardok_word_context* w = &r->word;
  k->length = 0;
  uint8_t written = w->word_as_written != nullptr;
  // The closing zeros keep neighbouring texts apart. For the word ab with one morpheme ab the key
  // is 3 + 1 + 3 + 3 = 10 bytes.
  bool fits = append(k, w->word_text, (size_t)w->word_length + 1) && append(k, &written, 1);
  for (int32_t i = 0; fits && i < w->morpheme_count; i++) {
    const mardok_morpheme* m = &w->morphemes[i];
    const uint8_t tags[3] = {m->out_tag, m->fine_tag, m->kind};
    fits = append(k, tags, sizeof tags) && append(k, m->text, strlen(m->text) + 1);
  }
  if (!fits) k->length = -1;
}

void mardok_rule_cache_begin_run(mardok_rule_cache* c, const mardok_recognizer* r) { follow_settings(c, r); }

int mardok_rule_cache_replay(mardok_rule_cache* c, mardok_recognizer* r, uint32_t hash) {
  if (c->slots == nullptr || c->entries == 0) return 0;
  const mardok_rule_cache_entry* e = find(c, r, hash);
  if (e == nullptr) return 0;
  const mardok_word_context* w = &r->word;
  for (int32_t i = 0; i < e->count; i++) {
    const mardok_rule_cache_term* t = &e->terms[i];
    mardok_term_entry* b = &r->buffer.entries[i];
    // Pointers are made anew from the current word's text, since the word the entry was stored
    // from may be gone.
    b->text = t->text_at < 0 ? nullptr : w->word_text + t->text_at;
    b->alt_text = t->has_alt ? w->word_as_written + t->text_at : nullptr;
    b->length = t->length;
    b->offset = t->offset;
    b->last_morpheme = t->last_morpheme;
    b->term_type = t->term_type;
    b->char_kind = t->char_kind;
  }
  r->buffer.count = e->count;
  return 1;
}

void mardok_rule_cache_store(mardok_rule_cache* c, const mardok_recognizer* r, uint32_t hash) {
  mardok_rule_key key;
  mardok_rule_key_bytes(r, &key);
  const mardok_rule_key* k = &key;
  if (k->length < 0) return;
  if (c->slots == nullptr) {
    size_t table = sizeof(mardok_rule_cache_entry) * MARDOK_RULE_CACHE_SLOTS;
    c->slots = (mardok_rule_cache_entry*)sy_mbl_buffer_alloc(&c->copies, (int32_t)table);
    if (c->slots == nullptr) return;
    memset(c->slots, 0, table);
    c->entries = 0;
  }
  int32_t n = r->buffer.count;
  mardok_rule_cache_term places[MARDOK_TERM_BUFFER_SIZE];
  // Checked before any copy is allocated, so a buffer that cannot be kept neither takes room nor
  // empties the cache.
  if (!terms_as_places(r, places)) return;
  // Rounded up to 8, and the key follows: 3 terms of 20 bytes are 60, which gives 64. An empty
  // buffer gives 0 and is kept as its key alone.
  int64_t terms_bytes = ((int64_t)sizeof(mardok_rule_cache_term) * n + 7) / 8 * 8;
  int64_t bytes = terms_bytes + k->length;
  // Must come before the allocation: clearing resets the copies and would take the new one with
  // it.
  if (c->entries >= MARDOK_RULE_CACHE_ENTRIES) mardok_rule_cache_clear(c);
  char* p = (char*)mardok_alloc(&c->copies, bytes);
  if (p == nullptr) {
    // The blocks are used up: start again with this analysis.
    mardok_rule_cache_clear(c);
    p = (char*)mardok_alloc(&c->copies, bytes);
    if (p == nullptr) return;
  }
  mardok_rule_cache_term* terms = (mardok_rule_cache_term*)p;
  memcpy(terms, places, sizeof(mardok_rule_cache_term) * (size_t)n);
  uint8_t* stored = (uint8_t*)p + terms_bytes;
  memcpy(stored, k->bytes, (size_t)k->length);
  uint32_t i = hash & kSlotMask;
  while (c->slots[i].key != nullptr) {
    const mardok_rule_cache_entry* e = &c->slots[i];
    // Stored only after a miss: a match is the same buffer again.
    if (e->hash == hash && e->key_length == k->length && memcmp(e->key, k->bytes, (size_t)k->length) == 0) return;
    i = (i + 1) & kSlotMask;
  }
  mardok_rule_cache_entry* e = &c->slots[i];
  e->key = stored;
  e->terms = terms;
  e->hash = hash;
  e->key_length = k->length;
  e->count = n;
  c->entries++;
}
