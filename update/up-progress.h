// The progress of TQV-U's download as the user sees it. A worker thread
// fetches and checks the update and posts what it did; the main thread
// shows it, as the update window (update/gtk/up-window.h) or as lines on
// standard error (ProgressLines), and after a download that succeeded keeps
// it up to the four-second mark, counted in whole seconds as the report's
// UpdateTime is.
//
// Invariants: the worker only posts; everything shown is shown by the main
// thread. Events go through the view's own queue under its mutex, so the
// main thread reads an event only after the worker wrote it, whatever wakes
// it up. The worker posts kEnded last, and runWithProgress joins it before
// it returns, so nothing the worker holds outlives the run.
#ifndef UPDATE_UP_PROGRESS_H
#define UPDATE_UP_PROGRESS_H

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The shortest time the update window is up after a download.
constexpr int64_t kShortestDownloadShowMs = 4000;

// How much longer the view stays up after a download of tookMs (project
// clock): 4000 less 1000 for each whole second the download took, and
// nothing from four seconds on (2.3 s: 2000).
int64_t holdAfterDownloadMs(int64_t tookMs);

struct ProgressEvent {
  enum Kind { kStarted, kFileDone, kEnded };
  Kind kind = kStarted;
  int done = 0;    // files fetched and checked
  int listed = 0;  // files the update installs
  std::string path;
  bool ok = false;      // kEnded: the download and its checks passed
  int64_t tookMs = 0;   // kEnded: how long the download took
};

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Any thread: queues the event for the main thread and wakes it.
  void post(const ProgressEvent& e);
  // The main thread: shows the events until kEnded has been shown and its
  // hold has passed.
  virtual void run() = 0;

 protected:
  // Called after each post, on the poster's thread.
  virtual void wake() {}
  // The events posted since the last call, in order.
  std::vector<ProgressEvent> take();
  // Waits until an event is queued, then takes them all.
  std::vector<ProgressEvent> waitAndTake();

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<ProgressEvent> queue_;
};

// Without a display: one line each through log ("fetched 3 of 200:
// bin/TQV-S"), and the hold as a sleep on the project clock.
class ProgressLines : public ProgressView {
 public:
  explicit ProgressLines(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  void run() override;

 private:
  std::function<void(const std::string&)> log_;
};

// Runs work(view) on a worker thread while view.run() shows its posts on
// the calling thread, then posts kEnded with work's answer and the time
// it took; true when work answered true.
bool runWithProgress(ProgressView& view, const std::function<bool(ProgressView&)>& work, int64_t* tookMs);

#endif
