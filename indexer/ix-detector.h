// The directory change detector: one inotify instance and one thread for
// every watched root, a recursive watch table from watch descriptor to
// folder, and one queue of changes that the real-time thread drains.
//
// Invariants:
// - At most one detector set exists. initializeDetector replaces it under
//   detectorLock: when the old set was detecting, the new one starts
//   watching before the old one stops, and the queue is process-wide, so
//   changes waiting from the old set are kept.
// - The detector thread takes only the queue's own lock, never detectorLock
//   or settingsLock, so the set operations can join it while they hold
//   detectorLock. Lock order: settingsLock, detectorLock, the queue lock.
// - nextDetectedChange pops under detectorLock and never routes while it
//   holds it.
// - A path whose last waiting change is the same added, removed or modified
//   change is not queued again, so one save (many IN_MODIFY and one
//   IN_CLOSE_WRITE) is handed out once.
// - Changes that cannot be reported (the kernel's queue overflowed, or the
//   queue holds kDetectorQueueBound changes) are never dropped silently:
//   the rescan handler is called, which brings the file source's bulk pass
//   round again.
// - When the kernel's watch limit is reached (ENOSPC), no more watches are
//   added; the subtree is logged once and left to the bulk passes.
// - Hidden folders below a root, excluded folders and the installation
//   root are not watched; symbolic links are never followed.
// - A root without a watch (missing at the start, deleted or moved away
//   since) is waited for at the nearest existing folder above it; when it
//   is a folder again its tree is watched and its files are queued as
//   added.
#ifndef INDEXER_IX_DETECTOR_H
#define INDEXER_IX_DETECTOR_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

constexpr size_t kDetectorQueueBound = 10000;

// What a detector set watches.
struct DetectorConfig {
  std::vector<std::string> roots;     // watched with their whole trees
  std::vector<std::string> excluded;  // folders (and below) never watched
  std::string programRoot;            // the installation root, never watched
};

// Builds a new set (not detecting, unless the set it replaces was). 0, or 1
// with the text in err (at least 2048 bytes).
int initializeDetector(char* err, const DetectorConfig& config);
// Stops and releases the set; 0.
int finalizeDetector(char* err);
// 0 (also when already detecting), or 1 with the text in err.
int startDetector(char* err);
// 0 (also when not detecting).
int stopDetector(char* err);
bool isDetecting();

// The auto-reset event set when changes were queued. 0.
int waitDetectorEvent();
int signalDetectorEvent();

// Takes the oldest change: 0 with the full path and ChangeAction (for a
// rename also the old path; otherwise oldPath is left as it was), 1 when
// the queue is empty.
int nextDetectedChange(std::string& path, int& action, std::string& oldPath);
// The last error of the current set (a copy).
std::string getDetectorErrorText();

// Called from the detector thread when changes were lost; the indexing
// control installs the one that asks for a rescan of the file source.
void setDetectorRescanHandler(std::function<void()> handler);

// Test seams. The watch hook is asked before each inotify_add_watch and may
// answer an errno to fail it with (0: add the watch). The overflow is
// handled as the kernel's IN_Q_OVERFLOW. The bound replaces
// kDetectorQueueBound (0 restores it). While reads are held the detector
// thread leaves the events in the kernel's queue, which can then overflow
// as it does under load.
void setDetectorWatchHook(std::function<int(const std::string&)> hook);
void injectDetectorOverflow();
void holdDetectorReads(bool hold);
void setDetectorQueueBound(size_t bound);
// The number of folders watched and the changes waiting.
int detectorWatchCount();
size_t detectorQueueSize();
// Empties the queue.
void clearDetectedChanges();

#endif
