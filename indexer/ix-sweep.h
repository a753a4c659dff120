// The shared sweep of the indexers: deletes the records that match a
// selection expression (and, with a predicate, only those whose KEY it
// accepts), calling the pass's checkpoint (indexer/ix-control.h) before
// each record, so a sweep pauses, stops and restarts like every pass.
//
// The matching ids are read first (room for 100000, then once more with
// room for all when more matched), and the single field the predicate
// judges (KEY unless another is named) is bound before the records are
// read. A delete that fails is logged and skipped.
#ifndef INDEXER_IX_SWEEP_H
#define INDEXER_IX_SWEEP_H

#include <functional>
#include <string>

class TS_TableSet;

// Whose checkpoint a sweep calls.
enum IndexPassKind { kPassFile = 0, kPassMail = 1, kPassHistory = 2, kPassChat = 3 };

// 0 done (deleted set), -1 ended at a checkpoint, 1 error (logged).
int deleteRecordsByExpr(int passKind, TS_TableSet& tables, int volumeId, int tableId, const char* expr,
                        int* deleted, const std::function<bool(const std::string& value)>& predicate = nullptr,
                        const char* predicateField = "KEY");

#endif
