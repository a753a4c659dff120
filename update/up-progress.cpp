/*
 * Carries a download's progress from a worker thread to the view on the calling thread. The
 * worker's posts go into a locked queue, which the view empties in batches until it meets kEnded.
 * That event is what ends the view's loop, and only then is the worker joined.
 */
#include "update/up-progress.h"

#include <thread>

#include "sys/sy-clock.h"

namespace {
constexpr int64_t kMsPerSecond = 1000;
}  // namespace

int64_t holdAfterDownloadMs(int64_t tookMs) {
  // Whole seconds only: 3999 ms counts as 3 and still holds 1000; a negative time counts as 0 and
  // holds 4000.
  int64_t seconds = tookMs < 0 ? 0 : tookMs / kMsPerSecond;
  int64_t hold = kShortestDownloadShowMs - seconds * kMsPerSecond;
  return hold > 0 ? hold : 0;
}

void ProgressView::post(const ProgressEvent& e) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(e);
  }
  posted_.notify_one();
  wake();
}

std::vector<ProgressEvent> ProgressView::take() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<ProgressEvent> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

std::vector<ProgressEvent> ProgressView::waitAndTake() {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition covers an event posted before the wait began as well as a wakeup without one.
  posted_.wait(hold, [this] { return !queue_.empty(); });
  std::vector<ProgressEvent> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

void ProgressLines::run() {
  for (;;) {
    for (const ProgressEvent& e : waitAndTake()) {
      if (e.kind == ProgressEvent::kStarted) {
        log_("fetching " + std::to_string(e.listed) + " files");
      } else if (e.kind == ProgressEvent::kFileDone) {
        log_("fetched " + std::to_string(e.done) + " of " + std::to_string(e.listed) + ": " + e.path);
      } else {
        if (e.ok) sy_sleep_ms(holdAfterDownloadMs(e.tookMs));
        return;
      }
    }
  }
}

bool runWithProgress(ProgressView& view, const std::function<bool(ProgressView&)>& work, int64_t* tookMs) {
  bool ok = false;
  int64_t took = 0;
  std::thread worker([&] {
    int64_t started = sy_clock_ms();
    ok = work(view);
    took = sy_clock_ms() - started;
    ProgressEvent end;
    end.kind = ProgressEvent::kEnded;
    end.ok = ok;
    end.tookMs = took;
    view.post(end);
  });
  view.run();
  worker.join();
  // The worker writes took and ok without a lock; the join makes reading them here sound.
  if (tookMs != nullptr) *tookMs = took;
  return ok;
}
