// The web history passes: the browsers' history (indexer/ix-histstore.h)
// read for a range of visits, every http:// address that the settings do
// not exclude handed to the record writer (indexer/ix-histrecord.h), and
// the visits older than the history window and everything stored for an
// excluded address deleted from HIST and HIST_HTML.
//
// History window: from 00:00:00 local time of the day webHistoryDay - 1
// days before today (today itself for 1 day, tomorrow for 0).
//
// Invariants: each entry is written under indexWriteMutex, taken per entry
// and released on every way out, a fault included; the bulk pass opens and
// closes its own table set, the real-time pass uses its caller's; every
// loop calls historyIndexCheckpoint.
#ifndef INDEXER_IX_WEBHISTORY_H
#define INDEXER_IX_WEBHISTORY_H

#include <stdint.h>

#include <string>
#include <vector>

class TS_TableSet;
struct IndexSources;

// The real-time pass reads from this many seconds back while a bulk pass runs.
#define HISTORY_REALTIME_OVERLAP 900

// 0 when the pass ended normally, -1 when stopped.
int indexWebHistoryBulk();
// since: calendar seconds; kind 1 real-time, 2 bulk. 0 all handled, -1
// stopped, 1 the history cannot be read or the lock cannot be taken.
int indexWebHistoryConditional(TS_TableSet& tables, int64_t since, int kind);
int64_t getLatestHistoryTime(TS_TableSet& tables);
// 0, or -1 when stopped or failed.
int deleteFormerHistory(TS_TableSet& tables);
bool isExcludedHistoryKey(const std::string& key);
// The start of the history window, in calendar seconds.
int64_t historyWindowStart();

// Puts the bulk pass, the real-time call and the folder list into the
// threads' record.
void bindHistoryIndexer(IndexSources& sources);

#endif
