// The item exports of hwzi.h (open, open the folder, attach, save as, each
// by key and by row id) and the two mail folder lists; see hz-item-ops.cpp.
#ifndef INDEXER_HZ_ITEM_OPS_H
#define INDEXER_HZ_ITEM_OPS_H

#include <memory>

#include "indexer/iz-item-open.h"

// The index as the item operations read it, through a handle of its own;
// null with the text in err when no handle can be made.
std::unique_ptr<ItemRecords> hzItemRecords(char* err);

#endif
