// Shared record writes (see indexer/ix-record.h).
#include "indexer/ix-record.h"

#include <stdio.h>
#include <string.h>

#include "indexer/ix-sources.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"

// The pointers lead into the strings of texts itself, so they hold only while texts is unchanged;
// an add after this call may move the strings and leave them dangling.
std::vector<char*> RecordValues::pointers() {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  return p;
}

// Byte counts in the same order as pointers(), so entry i of both describes one value.
std::vector<int> RecordValues::lengths() const {
  std::vector<int> n;
  for (const std::string& t : texts) n.push_back(static_cast<int>(t.size()));
  return n;
}

std::string engineFailure(const char* what, const TS_Manager* table, const char* prefix) {
  return std::string(prefix) + "TS_Manager " + what + " failure\n\t\t" + table->GetErrorText();
}

int writeRecord(TS_Manager* table, const char* what, const std::string& fields, RecordValues& values,
                const std::function<int(char**, int*)>& call, const char* prefix) {
  // Binding comes before the call because the values are matched to the bound fields by position.
  if (table->BindField(fields.c_str()) != 0) {
    writeLog(engineFailure("Bind", table, prefix), true, true);
    return 1;
  }
  std::vector<char*> p = values.pointers();
  std::vector<int> n = values.lengths();
  if (call(p.data(), n.data()) != 0) {
    writeLog(engineFailure(what, table, prefix), true, true);
    return 1;
  }
  return 0;
}

int storeRecord(TS_Manager* table, bool stored, const std::string& key, const std::string& fields,
                RecordValues& values, const char* indent) {
  std::string prefix = std::string(indent) + "Error: ";
  if (stored) {
    // The key goes to UpdateByKey separately from the values, whereas an insert has only the bound
    // values to take it from.
    if (writeRecord(table, "Update", fields, values,
                    [&](char** p, int* n) { return table->UpdateByKey(key.c_str(), p, n); }, prefix.c_str()))
      return 1;
    writeLog(std::string(indent) + "Update record", true, true);
  } else {
    if (writeRecord(table, "Insert", fields, values, [&](char** p, int* n) { return table->Insert(p, n); },
                    prefix.c_str()))
      return 1;
    writeLog(std::string(indent) + "Insert record", true, true);
  }
  return 0;
}

int readByKey(TS_Manager* table, const std::string& key, const char* fields, std::vector<std::string>& values) {
  values.clear();
  if (table->BindField(fields) != 0) return -1;
  // One slot per field, counted as spaces plus one: "A B C" has two spaces and gets three slots.
  // The names must therefore be parted by single spaces.
  size_t count = 1;
  for (const char* p = fields; *p != '\0'; p++)
    if (*p == ' ') count++;
  std::vector<char*> v(count, nullptr);
  std::vector<int> n(count, 0);
  if (table->GetByKey(key.c_str(), v.data(), n.data()) != 0)
    return strcmp(table->GetErrorText(), "doesnot exist") == 0 ? 1 : -1;
  // Copies each value by its length, so zero bytes inside it survive. A null pointer or a length
  // of zero or less gives an empty string, which keeps the positions in step with the field list.
  for (size_t i = 0; i < count; i++)
    values.emplace_back(v[i] != nullptr ? v[i] : "", v[i] != nullptr && n[i] > 0 ? static_cast<size_t>(n[i]) : 0);
  return 0;
}

TS_Manager* tableOrLog(TS_TableSet& tables, int volumeId, int tableId) {
  TS_Manager* table = tables.GetTable(volumeId, tableId);
  if (table == nullptr) writeLog(std::string("\tError: cannot get table: ") + tables.GetErrorText(), true, true);
  return table;
}

void logBulkFault(const std::exception& e, const std::string& path) {
  // The cast gives null for any other exception type, which is then logged with code 0.
  const IndexingFault* fault = dynamic_cast<const IndexingFault*>(&e);
  char line[kLogLineSize];
  snprintf(line, sizeof line, "\tError - File Bulk - Exception (%d) : %s", fault != nullptr ? fault->code() : 0,
           path.c_str());
  writeLog(line, true, true);
}
