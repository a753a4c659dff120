// The key prefix memo of a B-tree; see ts-btrpfx.h.
#include "src-ts/ts-btrpfx.h"

#include <new>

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
  m->drops.store(drops, std::memory_order_relaxed);
  return m;
}

void btrpfx_free(C_KEY_PREFIXES* m) {
  if (m == nullptr) return;
  for (auto& t : m->top) {
    T_BTRPFX_MID* mid = t.load(std::memory_order_acquire);
    if (mid == nullptr) continue;
    for (auto& b : mid->blocks) delete[] b.load(std::memory_order_acquire);
    delete[] mid;
  }
  delete m;
}

uint64_t btrpfx_of(const char* text) {
  uint64_t p = 0;
  int i = 0;
  for (; i < 8 && text[i] != '\0'; i++) p = p << 8 | (uint8_t)text[i];
  return p << (8 * (8 - i));
}

int btrpfx_compare(uint64_t a, uint64_t b, int* decided) {
  *decided = a != b;
  return a == b ? 0 : a < b ? -1 : 1;
}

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
