// What the file pass of a full scan has done so far, for the status that a
// person watches while the first scan runs: the files it came to that are
// indexed (their extension included, not hidden, not a folder), how many of
// them are stored with their text or were already up to date, how many
// failed in this pass (stored without text because the filter or the
// media program could not read them, or not stored at all; a file up to
// date is not read again and counts as indexed), and how many passes have
// run to their end since the process started.
//
// A FIFO, a device or a symbolic link that the walk comes to is not read,
// and not counted either: it is no document that failed.
//
// Invariants:
// - The counts are relaxed atomics, written by the file pass's thread only
//   and read by any thread; a reader may see one count a step ahead of
//   another, never a count that goes down within a pass.
// - A pass clears found, indexed and failed when it begins; completed only
//   grows, and only for a pass that walked every folder and swept.
// - Only the threads of a counted pass change the counts (its own, and the
//   converters and writer it hands files to): a real-time change of a
//   file, on another thread, never does, so indexed + failed is at most
//   found.
#ifndef INDEXER_IX_SCAN_PROGRESS_H
#define INDEXER_IX_SCAN_PROGRESS_H

#include <stdint.h>

#include <string>

struct ScanProgress {
  bool running = false;
  int64_t completed = 0;
  int64_t found = 0;
  int64_t indexed = 0;
  int64_t failed = 0;
  // The last pass stopped because the disk is full (until a pass begins).
  bool stoppedFull = false;
  // The engine's forces to stable storage since the pass began (to its
  // end, once it ended): 0 without a source of the count. Of them, those
  // its commits asked for and those the write-back of pages its cache
  // evicted asked for.
  int64_t forces = 0;
  int64_t commitForces = 0;
  int64_t writeBackForces = 0;
};

// The engine's force counts at one moment: all of them, and by cause.
struct EngineForces {
  int64_t total = 0;
  int64_t commit = 0;
  int64_t writeBack = 0;
};

// The calling thread's pass begins (counts cleared) and ends; an end with
// complete set counts the pass as run to its end.
void scanProgressBegin();
void scanProgressEnd(bool complete);
// Whether the calling thread is inside a counted pass.
bool scanProgressCounting();
// Inside a pass, on its thread: a regular file found, then its result
// (true: stored or up to date). A file whose text could not be read is
// marked as it is stored, and then counts as failed whatever its result.
// Elsewhere, and for a result without a file found before it, these do
// nothing.
void scanProgressFound();
void scanProgressUnread();
void scanProgressResult(bool stored);
// The file found last goes to another of the pass's threads, which counts
// its result with scanProgressRecord.
void scanProgressHandedOver();
ScanProgress scanProgress();
// The result of a file the pass handed to another of its threads (the
// converters and the writer of the full scan): counted while a pass runs,
// after the walk counted the file found.
void scanProgressRecord(bool stored, bool unread);
// The pass stops for a full disk; shown until the next pass begins.
void scanProgressStopFull();
// Where the engine's force counts come from (null: none). Set while no
// pass runs.
void setScanForceCounter(EngineForces (*counter)());
// The status answer "completed found indexed failed running forces state
// commit-forces write-back-forces", state "FULL_SCAN_STOPPED" after a stop
// for a full disk, "-" otherwise.
std::string scanProgressText();

#endif
