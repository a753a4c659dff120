// The thread context table: a tag per registered thread, found by the
// address range of the thread's stack.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "src-ts/ts-log.h"
#include "sys/sy-file.h"
#include "sys/sy-sync.h"

namespace {

constexpr int kMaxThreads = 32;
constexpr size_t kTagSize = 16;  // 15 characters and the NUL

struct ThreadEntry {
  char tag[kTagSize];
  std::atomic<uintptr_t> low;
  std::atomic<uintptr_t> high;
};

ThreadEntry g_entries[kMaxThreads];
std::atomic<int> g_count{0};
// Registration is rare and short; the lock keeps two threads starting at
// once from taking the same new entry.
T_SPIN_LOCK g_register_lock = 0;

ThreadEntry* current_entry() {
  volatile char probe = 0;
  uintptr_t here = (uintptr_t)&probe;
  int n = g_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    ThreadEntry* e = &g_entries[i];
    if (here >= e->low.load(std::memory_order_relaxed) && here <= e->high.load(std::memory_order_relaxed)) return e;
  }
  return nullptr;
}

}  // namespace

void thread_ctx_register(const char* tag, void* stack_base, size_t stack_size) {
  if (!tag) tag = "";
  sy_spin_lock_lock(&g_register_lock);
  int n = g_count.load(std::memory_order_relaxed);
  ThreadEntry* found = nullptr;
  uintptr_t low = (uintptr_t)stack_base, high = low + stack_size;
  for (int i = 0; i < n && !found; ++i) {
    ThreadEntry* e = &g_entries[i];
    // Stacks of live threads never overlap: an entry whose range meets the
    // new one belongs to a thread that has ended, and a lookup would find it
    // first, giving the new thread the old tag.
    if (low <= e->high.load(std::memory_order_relaxed) && e->low.load(std::memory_order_relaxed) <= high) {
      found = e;
      continue;
    }
    if (strcmp(e->tag, tag) == 0) {
      found = e;
      continue;
    }
    const char* slash = strchr(e->tag, '/');
    if (slash && strncmp(e->tag, tag, (size_t)(slash - e->tag)) == 0) found = e;
  }
  if (!found) {
    if (n >= kMaxThreads) {
      sy_spin_lock_unlock(&g_register_lock);
      return;
    }
    found = &g_entries[n];
  }
  char name[6];
  sy_shorten_name(name, sizeof name, tag);
  snprintf(found->tag, kTagSize, "%s/0", name);
  found->low.store(low, std::memory_order_relaxed);
  found->high.store(high, std::memory_order_relaxed);
  if (found == &g_entries[n]) g_count.store(n + 1, std::memory_order_release);
  sy_spin_lock_unlock(&g_register_lock);
}

void thread_ctx_reset_all(void) {
  sy_spin_lock_lock(&g_register_lock);
  g_count.store(0, std::memory_order_release);
  for (auto& e : g_entries) {
    e.tag[0] = '\0';
    e.low.store(0, std::memory_order_relaxed);
    e.high.store(0, std::memory_order_relaxed);
  }
  sy_spin_lock_unlock(&g_register_lock);
}

const char* thread_ctx_tag(void) {
  ThreadEntry* e = current_entry();
  return e ? e->tag : "----";
}

int thread_ctx_number(void) {
  ThreadEntry* e = current_entry();
  if (!e) return -1;
  const char* slash = strchr(e->tag, '/');
  if (!slash || !slash[1]) return -1;
  return atoi(slash + 1);
}

void thread_ctx_set_suffix(const char* text) {
  if (!text) return;
  const char* from = strchr(text, '/');
  ThreadEntry* e = current_entry();
  if (!from || !e) return;
  char* at = strchr(e->tag, '/');
  size_t keep = at ? (size_t)(at - e->tag) : strlen(e->tag);
  snprintf(e->tag + keep, kTagSize - keep, "%s", from);
}

void ts_set_thread_context(const char* tag, void* stack_base, size_t stack_size) {
  if (!stack_base) {
    volatile char probe = 0;
    uintptr_t top = ((uintptr_t)&probe & ~(uintptr_t)0xFFFF) + 0xFFFF;
    const size_t span = 2097152;
    thread_ctx_register(tag, (void*)(top - span), span);
    return;
  }
  thread_ctx_register(tag, stack_base, stack_size);
}

void ts_set_thread_context2(int number) {
  ThreadEntry* e = current_entry();
  if (!e) return;
  char* at = strchr(e->tag, '/');
  size_t keep = at ? (size_t)(at - e->tag) : strlen(e->tag);
  char tail[24];
  int n = snprintf(tail, sizeof tail, "/%d", number);
  // A number that would not fit in the 15 characters of a tag is refused:
  // a cut number would name another thread.
  if (n < 0 || keep + (size_t)n >= kTagSize) return;
  memcpy(e->tag + keep, tail, (size_t)n + 1);
}

int ts_get_thread_context2(int* number) {
  int n = thread_ctx_number();
  if (number) *number = n;
  return n;
}

void ts_reset_thread_context2(void) {
  ThreadEntry* e = current_entry();
  if (!e) return;
  char* at = strchr(e->tag, '/');
  if (at) *at = '\0';
}
