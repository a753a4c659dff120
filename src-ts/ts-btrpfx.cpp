// The key prefix memo of a B-tree; see ts-btrpfx.h.
#include "src-ts/ts-btrpfx.h"

#include <string.h>

#include <new>

#include "src-ts/ts-btrcode.h"

namespace {

const int kBlock = 1 << BTRPFX_BLOCK_BITS;
const int kMid = 1 << BTRPFX_MID_BITS;

bool in_range(int32_t k) { return k >= 0 && (k >> (BTRPFX_BLOCK_BITS + BTRPFX_MID_BITS)) < BTRPFX_TOP; }

// The block of key k, made when make is set and it is missing; null when
// missing (or without memory). Two sessions that make the same table keep
// the first one published.
template <typename T>
T* take(std::atomic<T*>* at, bool make) {
  T* p = at->load(std::memory_order_acquire);
  if (p != nullptr || !make) return p;
  T* fresh = new (std::nothrow) T[1]();
  if (fresh == nullptr) return nullptr;
  if (at->compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
  delete[] fresh;
  return p;
}

std::atomic<uint64_t>* block_of(const C_KEY_PREFIXES* m, int32_t k, bool make) {
  auto* top = const_cast<std::atomic<T_BTRPFX_MID*>*>(&m->top[k >> (BTRPFX_BLOCK_BITS + BTRPFX_MID_BITS)]);
  T_BTRPFX_MID* mid = take(top, make);
  if (mid == nullptr) return nullptr;
  std::atomic<std::atomic<uint64_t>*>* slot = &mid->blocks[(k >> BTRPFX_BLOCK_BITS) & (kMid - 1)];
  std::atomic<uint64_t>* b = slot->load(std::memory_order_acquire);
  if (b != nullptr || !make) return b;
  std::atomic<uint64_t>* fresh = new (std::nothrow) std::atomic<uint64_t>[kBlock];
  if (fresh == nullptr) return nullptr;
  for (int i = 0; i < kBlock; i++) fresh[i].store(0, std::memory_order_relaxed);
  if (slot->compare_exchange_strong(b, fresh, std::memory_order_acq_rel)) return fresh;
  delete[] fresh;
  return b;
}

}  // namespace

C_KEY_PREFIXES* btrpfx_new(uint64_t drops) {
  C_KEY_PREFIXES* m = new (std::nothrow) C_KEY_PREFIXES;
  if (m == nullptr) return nullptr;
  for (auto& t : m->top) t.store(nullptr, std::memory_order_relaxed);
  for (auto& e : m->leaves) e.store(nullptr, std::memory_order_relaxed);
  m->drops.store(drops, std::memory_order_relaxed);
  m->takes.store(0, std::memory_order_relaxed);
  return m;
}

void btrpfx_free(C_KEY_PREFIXES* m) {
  if (m == nullptr) return;
  for (auto& e : m->leaves) delete e.load(std::memory_order_acquire);
  for (auto& t : m->top) {
    T_BTRPFX_MID* mid = t.load(std::memory_order_acquire);
    if (mid == nullptr) continue;
    for (auto& b : mid->blocks) delete[] b.load(std::memory_order_acquire);
    delete[] mid;
  }
  delete m;
}

uint64_t btrpfx_of(const char* text) { return btr_key_prefix(text); }

void btrpfx_sync(C_KEY_PREFIXES* m, uint64_t drops) {
  if (m->drops.load(std::memory_order_acquire) == drops) return;
  for (auto& t : m->top) {
    T_BTRPFX_MID* mid = t.load(std::memory_order_acquire);
    if (mid == nullptr) continue;
    for (auto& slot : mid->blocks) {
      std::atomic<uint64_t>* b = slot.load(std::memory_order_acquire);
      if (b == nullptr) continue;
      for (int i = 0; i < kBlock; i++) b[i].store(0, std::memory_order_relaxed);
    }
  }
  // Leaf entries hold prefixes too; their leaves were dropped with the
  // rest, but an entry forgets them all the same, every word (a word past
  // a later image's count would otherwise pass the slot check by a key
  // number that may stand for another text now).
  for (auto& slot : m->leaves) {
    T_BTRPFX_LEAF* e = slot.load(std::memory_order_acquire);
    if (e == nullptr) continue;
    for (int expect = 0; !e->owned.compare_exchange_weak(expect, 1, std::memory_order_acquire); expect = 0) {
    }
    memset(e->prefix, 0, sizeof(e->prefix));
    btrpfx_leaf_give(e, 0);
  }
  m->drops.store(drops, std::memory_order_release);
}

uint64_t btrpfx_get(const C_KEY_PREFIXES* m, int32_t k) {
  if (!in_range(k)) return 0;
  std::atomic<uint64_t>* b = block_of(m, k, false);
  return b == nullptr ? 0 : b[k & (kBlock - 1)].load(std::memory_order_relaxed);
}

void btrpfx_put(C_KEY_PREFIXES* m, int32_t k, uint64_t prefix) {
  if (!in_range(k)) return;
  std::atomic<uint64_t>* b = block_of(m, k, true);
  if (b != nullptr) b[k & (kBlock - 1)].store(prefix, std::memory_order_relaxed);
}

namespace {

// The entry at a place of the table, made on first use; null without
// memory. Two sessions that make the same one keep the first published.
T_BTRPFX_LEAF* entry_at(std::atomic<T_BTRPFX_LEAF*>* slot) {
  T_BTRPFX_LEAF* e = slot->load(std::memory_order_acquire);
  if (e != nullptr) return e;
  T_BTRPFX_LEAF* fresh = new (std::nothrow) T_BTRPFX_LEAF;
  if (fresh == nullptr) return nullptr;
  fresh->owned.store(0, std::memory_order_relaxed);
  fresh->page_id.store(-1, std::memory_order_relaxed);
  fresh->used.store(0, std::memory_order_relaxed);
  fresh->version = 0;
  fresh->check_slots = 0;
  // Every word unknown, also past the counts of the images to come.
  memset(fresh->prefix, 0, sizeof(fresh->prefix));
  if (slot->compare_exchange_strong(e, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;
  return e;
}

// The first of a leaf's two places. Leaves of one tree lie near each
// other: the pair is a hash of the id.
uint32_t pair_of(int32_t page_id) {
  static_assert(BTRPFX_LEAVES == 1 << 12, "the pair takes the hash's top 11 bits");
  return (uint32_t)(((uint64_t)(uint32_t)page_id * 0x9E3779B97F4A7C15ull) >> 53) << 1;
}

}  // namespace

void btrpfx_leaf_prefetch(const C_KEY_PREFIXES* m, int32_t page_id) {
  const uint32_t at = pair_of(page_id);
  for (int i = 0; i < 2; i++)
    if (const T_BTRPFX_LEAF* e = m->leaves[at + i].load(std::memory_order_acquire)) __builtin_prefetch(e);
}

T_BTRPFX_LEAF* btrpfx_leaf_take(C_KEY_PREFIXES* m, int32_t page_id, uint64_t version, int count) {
  if (version == 0 || count < 0 || count > BTR_LEAF_MAX) return nullptr;
  const uint32_t at = pair_of(page_id);
  std::atomic<T_BTRPFX_LEAF*>* pair = &m->leaves[at];
  T_BTRPFX_LEAF* a = pair[0].load(std::memory_order_acquire);
  T_BTRPFX_LEAF* b = pair[1].load(std::memory_order_acquire);
  // The leaf's own entry, else a place still empty, else the entry taken
  // less lately. A choice made on a stale page id or stamp costs only the
  // words it empties: the owner checks the entry again below.
  int pick;
  if (a != nullptr && a->page_id.load(std::memory_order_relaxed) == page_id)
    pick = 0;
  else if (b != nullptr && b->page_id.load(std::memory_order_relaxed) == page_id)
    pick = 1;
  else if (a == nullptr || b == nullptr)
    pick = a == nullptr ? 0 : 1;
  else
    pick = a->used.load(std::memory_order_relaxed) <= b->used.load(std::memory_order_relaxed) ? 0 : 1;
  T_BTRPFX_LEAF* e = entry_at(&pair[pick]);
  if (e == nullptr) return nullptr;
  // A search's first probe, fetched while the entry is taken (a hint:
  // the word lies in the entry).
  __builtin_prefetch(&e->prefix[count / 2]);
  int expect = 0;
  if (!e->owned.compare_exchange_strong(expect, 1, std::memory_order_acquire)) return nullptr;
  // Only an order of use: takes by readers at the same time may count one.
  const uint64_t now = m->takes.load(std::memory_order_relaxed) + 1;
  m->takes.store(now, std::memory_order_relaxed);
  e->used.store(now, std::memory_order_relaxed);
  if (e->page_id.load(std::memory_order_relaxed) != page_id) {
    e->page_id.store(page_id, std::memory_order_relaxed);
    e->version = version;
    e->check_slots = 0;
    memset(e->prefix, 0, sizeof(uint64_t) * (size_t)count);
  } else {
    e->check_slots = e->version != version;
  }
  return e;
}

void btrpfx_leaf_give(T_BTRPFX_LEAF* e, uint64_t version) {
  // Words checked slot by slot need not hold for every slot of the image.
  if (e->check_slots || version != e->version) e->version = 0;
  e->check_slots = 0;
  if (version == 0) e->page_id.store(-1, std::memory_order_relaxed);
  e->owned.store(0, std::memory_order_release);
}
