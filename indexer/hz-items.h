// What the other operations of the interface share with the item
// operations.
#ifndef INDEXER_HZ_ITEMS_H
#define INDEXER_HZ_ITEMS_H

#include <map>
#include <string>

#include "indexer/hz-handle.h"

// The handle's table of (volume id, table id), or null with the table set's
// text ("invalid handle" for a null handle).
TS_Manager* hzTakeTable(char* err, HwziHandle* h, int volumeId, int tableId);
// One field of count records of a table, as HWZI_GetFieldColumnByIDs reads
// it but without its cap on count: the values in the handle's arena (reset
// first), an empty text for a record that cannot be read.
int hzReadColumn(char* err, HwziHandle* h, TS_Manager* table, int count, const int* rowIds, const char* field,
                 char** values);
// The same column counted by value, each value cut to its first
// prefixLength bytes when prefixLength > 0: the counts are those of the
// values hzReadColumn gives. A meta field's stored values are read in runs
// of neighbouring records and each distinct one is printed once.
int hzCountColumn(char* err, HwziHandle* h, TS_Manager* table, int count, const int* rowIds, const char* field,
                  int prefixLength, std::map<std::string, int>* byValue);

#endif
