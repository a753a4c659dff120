// What the other operations of the interface share with the item
// operations.
#ifndef INDEXER_HZ_ITEMS_H
#define INDEXER_HZ_ITEMS_H

#include "indexer/hz-handle.h"

// The handle's table of (volume id, table id), or null with the table set's
// text ("invalid handle" for a null handle).
TS_Manager* hzTakeTable(char* err, HwziHandle* h, int volumeId, int tableId);

#endif
