/*
 * Keeps handles in a fixed array of slots behind one mutex and resolves a wire value by slot
 * index, then generation. Adding fills the first empty slot; acquiring marks it busy until a
 * release or a drop. The sweeps empty slots and return the pointers, so the lock is free again
 * when the caller destroys them.
 */
#include "indexer/hs-handles.h"

#include <stdio.h>
#include <sys/random.h>

#include <mutex>

#include "indexer/hs-ops.h"
#include "indexer/hs-wire.h"
#include "sys/sy-clock.h"

namespace {

struct Slot {
  void* handle = nullptr;
  uint32_t generation = 0;
  bool busy = false;
  int64_t lastUsed = 0;
};

// 23 bits, which shifted left by 8 end at bit 30, so an issued value is never negative.
constexpr uint32_t kGenerationMask = 0x7FFFFF;

std::mutex lock;
Slot slots[HS_MAX_HANDLES];
bool seeded = false;

void seed() {
  if (seeded) return;
  seeded = true;
  for (auto& s : slots) {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r) r = static_cast<uint32_t>(sy_clock_us());
    s.generation = r & kGenerationMask;
  }
}

// Generation 5 in slot 3 gives 5 * 256 + 3 = 1283.
int32_t valueOf(int i) { return static_cast<int32_t>((slots[i].generation << 8) | static_cast<uint32_t>(i)); }

// The caller must hold the lock, since the slot returned points into the shared table.
Slot* find(char* err, int32_t value) {
  if (value < 0) {
    snprintf(err, HS_ERROR_SIZE, "%s", HS_WRONG_HANDLE_TEXT);
    return nullptr;
  }
  uint32_t v = static_cast<uint32_t>(value);
  // The low byte is at most 255, so it always indexes one of the 256 slots.
  Slot& s = slots[v & 0xFF];
  if (!s.handle || s.generation != (v >> 8)) {
    snprintf(err, HS_ERROR_SIZE, "%s", HS_WRONG_HANDLE_TEXT);
    return nullptr;
  }
  if (s.busy) {
    snprintf(err, HS_ERROR_SIZE, "handle busy(server)");
    return nullptr;
  }
  return &s;
}

}  // namespace

int hsHandleAdd(char* err, void* handle, int32_t* value) {
  std::lock_guard<std::mutex> g(lock);
  seed();
  for (int i = 0; i < HS_MAX_HANDLES; i++) {
    if (slots[i].handle) continue;
    // Stepping the generation on reuse makes values issued for the slot's previous handle fail in
    // find().
    slots[i].generation = (slots[i].generation + 1) & kGenerationMask;
    slots[i].handle = handle;
    slots[i].busy = false;
    slots[i].lastUsed = sy_clock_ms();
    *value = valueOf(i);
    return 0;
  }
  snprintf(err, HS_ERROR_SIZE, "too many handles(server)");
  return 1;
}

void* hsHandleAcquire(char* err, int32_t value) {
  std::lock_guard<std::mutex> g(lock);
  Slot* s = find(err, value);
  if (!s) return nullptr;
  s->busy = true;
  return s->handle;
}

void hsHandleRelease(int32_t value) {
  std::lock_guard<std::mutex> g(lock);
  if (value < 0) return;
  Slot& s = slots[static_cast<uint32_t>(value) & 0xFF];
  if (s.handle && s.generation == (static_cast<uint32_t>(value) >> 8)) {
    s.busy = false;
    s.lastUsed = sy_clock_ms();
  }
}

void hsHandleDrop(int32_t value) {
  std::lock_guard<std::mutex> g(lock);
  if (value < 0) return;
  Slot& s = slots[static_cast<uint32_t>(value) & 0xFF];
  // Once dropped, a later release of the same value matches nothing and has no effect.
  if (s.handle && s.busy && s.generation == (static_cast<uint32_t>(value) >> 8)) {
    s.handle = nullptr;
    s.busy = false;
  }
}

std::vector<void*> hsHandleTakeIdle(int64_t now) {
  std::lock_guard<std::mutex> g(lock);
  std::vector<void*> out;
  for (auto& s : slots) {
    if (s.handle && !s.busy && now - s.lastUsed >= HS_HANDLE_IDLE_MS) {
      out.push_back(s.handle);
      s.handle = nullptr;
    }
  }
  return out;
}

// A time this far ahead makes every entry look idle, while half the range keeps the subtraction
// from overflowing.
std::vector<void*> hsHandleTakeAll() { return hsHandleTakeIdle(INT64_MAX / 2 + HS_HANDLE_IDLE_MS); }

int hsHandleCount() {
  std::lock_guard<std::mutex> g(lock);
  int n = 0;
  for (auto& s : slots) n += s.handle ? 1 : 0;
  return n;
}
