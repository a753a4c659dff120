/*
 * Defines the process's single write lock for index items.
 */
#include "indexer/hz-locks.h"

// Not re-entrant: a thread holding it must not lock it again.
std::timed_mutex indexWriteMutex;
