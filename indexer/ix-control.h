// The indexing threads and their control: four bulk threads (files, mail,
// web history, chats) that run full-scan passes, and the real-time thread
// (indexer/ix-realtime.h); the events and flags through which the host
// starts, pauses, resumes and restarts full scans; the checkpoint every
// indexer calls between two items; the status the host reports.
//
// Invariants:
// - The ten flags are relaxed atomics; every wait is on an IndexEvent
//   (indexer/ix-event.h), and every sleep goes through sys/sy-clock.h.
// - The events are process-wide and never deleted, so no thread can touch
//   freed memory. finalizeIndexing stops whatever runs (any thread handle
//   set), releases every wait and joins every thread, so no indexing
//   thread outlives it.
// - A thread handle flag is set before its thread starts and cleared by the
//   thread as its last step; initializeIndexing refuses while any is set.
// - The threads call the indexers only through the IndexSources record
//   (indexer/ix-sources.h), copied when the threads start.
#ifndef INDEXER_IX_CONTROL_H
#define INDEXER_IX_CONTROL_H

#include <atomic>
#include <string>

// Set by the host's initialisation: the Outlook Express store was found,
// the Outlook reader initialised.
extern std::atomic<bool> oeStoreAvailable;
extern std::atomic<bool> outlookAvailable;

// 0; a detector start failure leaves "cannot start detector\n\t%s" in err
// (HWZI_ERRBUF_SIZE bytes).
int initializeIndexing(char* err);
// 0; ends and joins every indexing thread.
int finalizeIndexing(char* err);
int startIndexing();
// 0, or 1 when indexing is not initialised.
int pauseFullScan();
int resumeFullScan();
int restartFileIndexing();
int restartMailIndexing();
int restartHistoryIndexing();
int restartChatIndexing();

// Changes were lost: a running file pass starts over, an idle file thread
// runs one pass. Both re-check every file and sweep.
void requestFileRescan();

bool isBulkIndexingActive();
bool isFullScanIndexing();
// True from finalizeIndexing until the next initializeIndexing.
bool isIndexingStopping();
// Test seam: the flags and the full-scan event as a new process has them
// (no stop or restart asked for, the full scan not held), for tests that
// run a pass outside the indexing threads in a process where others
// initialised and finalised indexing before; 1 (nothing changed) while any
// indexing thread runs.
int resetIndexingControlForTests();
// Texts longer than 255 bytes keep their first 255.
void setCurrentIndexingItem(const std::string& text);
// Copies the text and its NUL into out (at least 256 bytes).
void getCurrentIndexingItem(char* out);

// 1: the pass must end now and return -1; 0: go on. Blocks while the full
// scan is paused.
int fileIndexCheckpoint();
int mailIndexCheckpoint();
int historyIndexCheckpoint();
int chatIndexCheckpoint();
// The checkpoint of a pass kind (0 file, 1 mail, 2 history, 3 chat).
int indexCheckpoint(int passKind);

int setBulkIndexFileThreadSleepMode(bool sleep);
int setBulkIndexMailThreadSleepMode(bool sleep);
int setBulkIndexHistoryThreadSleepMode(bool sleep);
int setBulkIndexChatThreadSleepMode(bool sleep);
int setStartIndexingFile(bool on);
int setStartIndexingMail(bool on);
int setStartIndexingHistory(bool on);
int setStartIndexingChat(bool on);

// Thread entry points, started by initializeIndexing.
int bulkIndexFileThread();
int bulkIndexMailThread();
int bulkIndexHistoryThread();
int bulkIndexChatThread();

// The real-time thread's handle flag, cleared by it as its last step.
void clearTriggeredThreadHandle();

#endif
