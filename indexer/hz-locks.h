// The write lock of the indexing pipeline, shared by the indexing
// interface and every per-item indexer.
//
// indexWriteMutex is held around the writing of one item by every per-item
// indexer and by the interface's own exists-then-write steps, so that two
// writers never both find a key absent and both insert it. It is an object
// of the process, alive before HWZI_Initialize and after HWZI_Finalize, so
// a thread that outlives the engine never locks a closed lock.
//
// The other three locks of the pipeline live with what they guard: the
// settings lock with the settings (ix-settings.h, re-entrant), the detector
// lock with the detector (ix-detector.h), the current-item lock with the
// indexing threads (ix-control.h). Lock order: settings, detector,
// indexWriteMutex, current item.
#ifndef INDEXER_HZ_LOCKS_H
#define INDEXER_HZ_LOCKS_H

#include <mutex>

extern std::timed_mutex indexWriteMutex;

#endif
