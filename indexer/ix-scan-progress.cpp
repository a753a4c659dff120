// The file pass's counts (see indexer/ix-scan-progress.h).
#include "indexer/ix-scan-progress.h"

#include <stdio.h>

#include <atomic>

namespace {

// Counts the files of a pass and gives any thread a lock-free snapshot or a one-line status text.
// Begin clears the per-pass counts and marks the calling thread; there, each file found is settled
// by its result, or handed over for another thread to record. Thread-local flags carry the current
// file from found to result, while the shared atomics hold the totals. Force counts are
// differences from a mark taken at begin.
constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<bool> running{false}, stoppedFull{false};
std::atomic<int64_t> completed{0}, found{0}, indexed{0}, failed{0};
// The counts at the pass's begin and end, each written whole by the pass's
// thread while no reader needs it to agree with the counts beside it.
struct ForceMarks {
  std::atomic<int64_t> total{0}, commit{0}, writeBack{0};
  void store(const EngineForces& f) {
    total.store(f.total, kRelaxed);
    commit.store(f.commit, kRelaxed);
    writeBack.store(f.writeBack, kRelaxed);
  }
  EngineForces load() const { return {total.load(kRelaxed), commit.load(kRelaxed), writeBack.load(kRelaxed)}; }
};
ForceMarks forcesAtBegin, forcesAtEnd;
std::atomic<EngineForces (*)()> forceCounter{nullptr};

EngineForces forcesNow() {
  // Loaded once, so the pointer tested is the pointer called even if the counter is replaced in
  // between.
  auto c = forceCounter.load();
  return c != nullptr ? c() : EngineForces{};
}

// Never negative: 120 to 150 gives 30, but 120 to 0, as when the counter was removed, gives 0.
int64_t since(int64_t begin, int64_t end) { return end > begin ? end - begin : 0; }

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
  forcesAtBegin.store(forcesNow());
  running.store(true, kRelaxed);
}

void scanProgressEnd(bool complete) {
  // A second end, or one on a thread that began no pass, changes nothing.
  if (!inPass) return;
  inPass = false;
  if (complete) completed.fetch_add(1, kRelaxed);
  forcesAtEnd.store(forcesNow());
  running.store(false, kRelaxed);
}

void scanProgressHandedOver() { pending = unread = false; }

void scanProgressRecord(bool stored, bool unreadText) {
  // Tests the shared flag, since inPass is false on the threads that files are handed to.
  if (!running.load(kRelaxed)) return;
  (stored && !unreadText ? indexed : failed).fetch_add(1, kRelaxed);
}

void scanProgressStopFull() { stoppedFull.store(true, kRelaxed); }

void setScanForceCounter(EngineForces (*counter)()) { forceCounter.store(counter); }

std::string scanProgressText() {
  ScanProgress s = scanProgress();
  // Seven numbers of at most 20 characters, the flag, the 17-character state and eight spaces make
  // 166, so the text fits.
  char text[200];
  snprintf(text, sizeof text, "%lld %lld %lld %lld %d %lld %s %lld %lld", static_cast<long long>(s.completed),
           static_cast<long long>(s.found), static_cast<long long>(s.indexed), static_cast<long long>(s.failed),
           s.running ? 1 : 0, static_cast<long long>(s.forces), s.stoppedFull ? "FULL_SCAN_STOPPED" : "-",
           static_cast<long long>(s.commitForces), static_cast<long long>(s.writeBackForces));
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
  // Each file found counts once: a repeated result, or one after a handover, finds pending
  // cleared.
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
  EngineForces begin = forcesAtBegin.load();
  // Uses the flag already copied, so the end mark chosen matches the running state reported.
  EngineForces end = p.running ? forcesNow() : forcesAtEnd.load();
  p.forces = since(begin.total, end.total);
  p.commitForces = since(begin.commit, end.commit);
  p.writeBackForces = since(begin.writeBack, end.writeBack);
  return p;
}
