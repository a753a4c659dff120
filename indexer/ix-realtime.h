// The real-time indexing thread: it sleeps until the detector
// (indexer/ix-detector.h) reports changes, lets them gather for three
// seconds, then routes each to the Outlook Express store synchronisation,
// the Outlook synchronisation (a change to one of Outlook's store files,
// by the store's display name), the web history pass, the chat log indexer
// or the file indexer (indexer/ix-sources.h).
//
// Invariants:
// - It is the only thread that drains the detector's queue and the only
//   user of its table set; it holds no engine table while it waits.
// - Mail stores and history are synchronised once per batch (Outlook
//   Express, then Outlook, then history); file and chat
//   changes are handed over one at a time, in queue order.
// - A fault inside an indexer (a C++ exception) is logged, and the drain
//   goes on with the next change.
// - Only the stop flag of the indexing control ends the thread.
#ifndef INDEXER_IX_REALTIME_H
#define INDEXER_IX_REALTIME_H

#include <string>
#include <vector>

// The thread entry point, started by initializeIndexing; 0.
int triggeredIndexThread();

// The routing tests: below the installation root (the parent of the program
// folder), below the folder, an upper-cased extension "XML".
bool isInProgramRoot(const std::string& path);
bool isInFolder(const std::string& folder, const std::string& path);
bool isXmlFile(const std::string& path);

// The pause that lets changes gather before a drain, and after a batch
// that ended early.
constexpr int kGatherMs = 3000;

#endif
