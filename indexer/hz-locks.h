// The four process-wide locks of the indexing pipeline, shared by the
// indexing interface and the indexing threads.
//
// indexWriteMutex is held around the writing of one item by every per-item
// indexer and by the interface's own exists-then-write steps, so that two
// writers never both find a key absent and both insert it. The settings
// lock is re-entrant (a getter may run inside a re-read). The detector lock
// guards starting and stopping the directory watch, the current-item lock
// the text of the item being indexed.
//
// They are objects of the process, alive before HWZI_Initialize and after
// HWZI_Finalize, so a thread that outlives the engine never locks a closed
// lock; "created at start-up, closed at shutdown" holds trivially. Take them
// with lockMutex (iz-mutex.h) or a scoped guard, never hold two at once
// except in the order settings, detector, indexWrite, current item.
#ifndef INDEXER_HZ_LOCKS_H
#define INDEXER_HZ_LOCKS_H

#include <mutex>

extern std::timed_mutex indexWriteMutex;
extern std::recursive_timed_mutex settingsMutex;
extern std::timed_mutex detectorMutex;
extern std::timed_mutex currentItemMutex;

#endif
