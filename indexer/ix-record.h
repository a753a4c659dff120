// The record writes the indexers share: bound values with their lengths,
// the bind-and-call step with its failure line, and the keyed read that
// tells an absent key from a failed read.
//
// Invariants: a key is absent only when the table layer answers "doesnot
// exist"; any other failure of the keyed read is a failure, so a busy
// engine never leads to a second record with the same KEY.
#ifndef INDEXER_IX_RECORD_H
#define INDEXER_IX_RECORD_H

#include <exception>
#include <functional>
#include <string>
#include <vector>

class TS_Manager;
class TS_TableSet;

// The values of one write, in the order of the bound field list.
struct RecordValues {
  std::vector<std::string> texts;
  void add(const std::string& v) { texts.push_back(v); }
  std::vector<char*> pointers();
  std::vector<int> lengths() const;
};

// prefix + "TS_Manager " + what + " failure\n\t\t" + the table's text.
std::string engineFailure(const char* what, const TS_Manager* table, const char* prefix = "\tError: ");

// Binds fields and runs call with the values: 0, or 1 after logging the
// failure (Bind or what) with the prefix.
int writeRecord(TS_Manager* table, const char* what, const std::string& fields, RecordValues& values,
                const std::function<int(char**, int*)>& call, const char* prefix = "\tError: ");

// Updates the key's record when stored, else inserts one; logs indent +
// "Update record" or "Insert record", or the failure after indent +
// "Error: ". 0 or 1.
int storeRecord(TS_Manager* table, bool stored, const std::string& key, const std::string& fields,
                RecordValues& values, const char* indent);

// The table, or null after logging "\tError: cannot get table: " and the
// set's text.
TS_Manager* tableOrLog(TS_TableSet& tables, int volumeId, int tableId);

// The line of a fault caught while a bulk pass handled path:
// "\tError - File Bulk - Exception (code) : path", the code of an
// IndexingFault or 0.
void logBulkFault(const std::exception& e, const std::string& path);

// Binds fields and reads the key's record into values: 0 found, 1 absent,
// -1 the read failed.
int readByKey(TS_Manager* table, const std::string& key, const char* fields, std::vector<std::string>& values);

#endif
