// The file pass's counts (see indexer/ix-scan-progress.h).
#include "indexer/ix-scan-progress.h"

#include <atomic>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<bool> running{false};
std::atomic<int64_t> completed{0}, found{0}, indexed{0}, failed{0};

// Set on the pass's own thread only, so that a real-time change indexed on
// another thread at the same moment is never counted.
thread_local bool inPass = false;
thread_local bool pending = false;  // a file found whose result is to come
thread_local bool unread = false;

}  // namespace

void scanProgressBegin() {
  found.store(0, kRelaxed);
  indexed.store(0, kRelaxed);
  failed.store(0, kRelaxed);
  inPass = true;
  pending = unread = false;
  running.store(true, kRelaxed);
}

void scanProgressEnd(bool complete) {
  if (!inPass) return;
  inPass = false;
  if (complete) completed.fetch_add(1, kRelaxed);
  running.store(false, kRelaxed);
}

bool scanProgressCounting() { return inPass; }

void scanProgressFound() {
  if (!inPass) return;
  pending = true;
  unread = false;
  found.fetch_add(1, kRelaxed);
}

void scanProgressUnread() {
  if (pending) unread = true;
}

void scanProgressResult(bool stored) {
  if (!pending) return;
  (stored && !unread ? indexed : failed).fetch_add(1, kRelaxed);
  pending = unread = false;
}

ScanProgress scanProgress() {
  ScanProgress p;
  p.running = running.load(kRelaxed);
  p.completed = completed.load(kRelaxed);
  p.found = found.load(kRelaxed);
  p.indexed = indexed.load(kRelaxed);
  p.failed = failed.load(kRelaxed);
  return p;
}
