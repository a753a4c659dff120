#include "indexer/hz-locks.h"

std::timed_mutex indexWriteMutex;
std::recursive_timed_mutex settingsMutex;
std::timed_mutex detectorMutex;
std::timed_mutex currentItemMutex;
