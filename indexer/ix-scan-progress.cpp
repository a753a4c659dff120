// The file pass's counts (see indexer/ix-scan-progress.h).
#include "indexer/ix-scan-progress.h"

#include <stdio.h>

#include <atomic>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<bool> running{false}, stoppedFull{false};
std::atomic<int64_t> completed{0}, found{0}, indexed{0}, failed{0};
std::atomic<int64_t> forcesAtBegin{0}, forcesAtEnd{0};
std::atomic<int64_t (*)()> forceCounter{nullptr};

int64_t forcesNow() {
  auto c = forceCounter.load();
  return c != nullptr ? c() : 0;
}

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
  stoppedFull.store(false, kRelaxed);
  forcesAtBegin.store(forcesNow(), kRelaxed);
  running.store(true, kRelaxed);
}

void scanProgressEnd(bool complete) {
  if (!inPass) return;
  inPass = false;
  if (complete) completed.fetch_add(1, kRelaxed);
  forcesAtEnd.store(forcesNow(), kRelaxed);
  running.store(false, kRelaxed);
}

void scanProgressHandedOver() { pending = unread = false; }

void scanProgressRecord(bool stored, bool unreadText) {
  if (!running.load(kRelaxed)) return;
  (stored && !unreadText ? indexed : failed).fetch_add(1, kRelaxed);
}

void scanProgressStopFull() { stoppedFull.store(true, kRelaxed); }

void setScanForceCounter(int64_t (*counter)()) { forceCounter.store(counter); }

std::string scanProgressText() {
  ScanProgress s = scanProgress();
  char text[160];
  snprintf(text, sizeof text, "%lld %lld %lld %lld %d %lld %s", static_cast<long long>(s.completed),
           static_cast<long long>(s.found), static_cast<long long>(s.indexed), static_cast<long long>(s.failed),
           s.running ? 1 : 0, static_cast<long long>(s.forces), s.stoppedFull ? "FULL_SCAN_STOPPED" : "-");
  return text;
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
  p.stoppedFull = stoppedFull.load(kRelaxed);
  int64_t begin = forcesAtBegin.load(kRelaxed);
  int64_t end = p.running ? forcesNow() : forcesAtEnd.load(kRelaxed);
  p.forces = end > begin ? end - begin : 0;
  return p;
}
