// The directory change detector: one DirectoryDetector for every watched
// root, each with an inotify instance, a recursive watch table from watch
// descriptor to folder, a reader thread while it detects, and a queue of
// changes; the real-time thread takes the changes of all of them, root by
// root, through nextDetectedChange.
//
// Invariants:
// - At most one detector set exists. initializeDetector replaces it under
//   detectorLock: when the old set was detecting, the new one starts
//   watching before the old one stops, and the changes still waiting in
//   the old queues move into the new ones, so a rebuild loses nothing.
// - A detector's thread takes only its queue's own lock, never
//   detectorLock or settingsLock, so the set operations can join it while
//   they hold detectorLock. Lock order: settingsLock, detectorLock, a
//   queue's lock. nextDetectedChange takes detectorLock, so a rebuild and
//   a drain never overlap.
// - Every change is handed over as it came: a file saved twice is two
//   changes (a save is the close of a file written; the writes of one
//   save, or to a file held open, make one change while it waits for
//   that save). A rename is two records, the old name's
//   and the new name's; nextDetectedChange hands out the new name with the
//   old path and never the old name's record alone.
// - Changes that cannot be reported (the kernel's queue overflowed, or a
//   queue holds kDetectorQueueBound changes) are never dropped silently:
//   the rescan handler is called, which brings the file source's bulk pass
//   round again.
// - When the kernel's watch limit is reached (ENOSPC), no more watches are
//   added; the subtree is logged once and left to the bulk passes.
// - Hidden folders below a root, excluded folders, the installation root
//   and the roots below a root (watched by their own detector) are not
//   watched; symbolic links are never followed.
// - A root without a watch (missing at the start, deleted or moved away
//   since) is waited for at the nearest existing folder above it; when it
//   is a folder again its tree is watched and its files are queued as
//   added. A missing root is no failure of Initialize.
#ifndef INDEXER_IX_DETECTOR_H
#define INDEXER_IX_DETECTOR_H

#include <stddef.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr size_t kDetectorQueueBound = 10000;

// What a detector set watches.
struct DetectorConfig {
  std::vector<std::string> roots;     // watched with their whole trees
  std::vector<std::string> excluded;  // folders (and below) never watched
  std::string programRoot;            // the installation root, never watched
  // Watched for the files directly in them only (the folders of single
  // files the real-time thread routes, Outlook's PSTs); one that lies in
  // a root is the root's to watch.
  std::vector<std::string> flat;
};

// One watched root. Empty until Initialize, so Finalize and destruction are
// safe on a detector never initialised. Operations return 0, or 1 with the
// detector error text set ("already detecting", "already stopped", ...).
class DirectoryDetector {
 public:
  DirectoryDetector();
  ~DirectoryDetector();
  DirectoryDetector(const DirectoryDetector&) = delete;
  DirectoryDetector& operator=(const DirectoryDetector&) = delete;

  // Watches folder's whole tree (only the folder itself when limits.flat
  // names it), within limits' excluded folders and installation root
  // (limits.roots is not used); stopped until started.
  int Initialize(const std::string& folder, const DetectorConfig& limits);
  int StartDectecting();
  // The changes while stopped are not seen.
  int StopDetecting();
  // Stops the detector and empties its queue; 0.
  int Finalize();
  // The queue: a record (ChangeAction, full path) at the tail, taken from
  // the head (1 when empty), their number, emptied.
  int PushChange(int action, const std::string& path);
  int PopChange(int* action, std::string* path);
  int GetChangeCount();
  void ClearChanges();
  std::string GetFolder() const;
  // Wakes the reader thread (the test seams of the set).
  void Wake();

 private:
  class Watch;
  std::unique_ptr<Watch> watch_;
  bool stopped_ = true;
};

// Builds a new set (not detecting, unless the set it replaces was). 0, or 1
// with the text in err (HWZI_ERRBUF_SIZE bytes).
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

// Takes the next change, the detectors in the roots' order: 0 with the
// full path and ChangeAction (for a rename also the old path; otherwise
// oldPath is left as it was), 1 when every queue is empty.
int nextDetectedChange(std::string& path, int& action, std::string& oldPath);
// detectorErrorText: the last error of any detector (a copy).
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
// The number of folders watched and the records waiting in all queues.
int detectorWatchCount();
size_t detectorQueueSize();
// Empties every queue.
void clearDetectedChanges();

#endif
