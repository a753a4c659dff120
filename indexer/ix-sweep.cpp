// The shared record sweep (see indexer/ix-sweep.h).
#include "indexer/ix-sweep.h"

#include <vector>

#include "indexer/ix-control.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"

namespace {

// Room for the first Select. The ids take 4 bytes each, so every sweep starts with about 400 KB,
// however few records match.
constexpr int kFirstRoom = 100000;

void log(const std::string& text) { writeLog(text, true, true); }

}  // namespace

int deleteRecordsByExpr(int passKind, TS_TableSet& tables, int volumeId, int tableId, const char* expr,
                        int* deleted, const std::function<bool(const std::string& value)>& predicate,
                        const char* predicateField) {
  log("\tDeleting... volume id: " + std::to_string(volumeId) + ", table id: " + std::to_string(tableId) +
      ", expr: " + expr + ", and some condtion");
  TS_Manager* table = tables.GetTable(volumeId, tableId);
  if (!table) {
    log(std::string("\tError: cannot get table: ") + tables.GetErrorText());
    return 1;
  }
  std::vector<int> ids(kFirstRoom);
  int filled = 0, total = 0;
  bool ok = table->Select(ids.data(), &filled, &total, 0, kFirstRoom, expr, "") == 0;
  // Select reports how many records matched in total as well as how many it filled in. With 250000
  // matches the first call stops at 100000, so the list is resized and the same expression is read
  // again with room for 250000.
  if (ok && total > filled) {
    ids.assign(static_cast<size_t>(total), 0);
    ok = table->Select(ids.data(), &filled, &total, 0, total, expr, "") == 0;
  }
  if (!ok) {
    log(std::string("\tError: TS_Manager Select failure\n\t\t") + table->GetErrorText());
    return 1;
  }
  // Exactly one field is bound because GetByID below gets arrays with a single slot. A null
  // predicateField falls back to KEY.
  if (table->BindField(predicateField != nullptr ? predicateField : "KEY") != 0) {
    log(std::string("\tError: TS_Manager BindField failure\n\t\t") + table->GetErrorText());
    return 1;
  }
  int count = 0;
  for (int i = 0; i < filled; ++i) {
    // Ending here leaves *deleted unset, and the records deleted so far stay deleted.
    if (indexCheckpoint(passKind) == 1) return -1;
    int id = ids[static_cast<size_t>(i)];
    char* values[1] = {nullptr};
    int lengths[1] = {0};
    if (table->GetByID(id, values, lengths) != 0) {
      log(std::string("\tError: TS_Manager GetByID failure\n\t\t") + table->GetErrorText());
      return 1;
    }
    // A null value or a length below 1 becomes an empty string, which the predicate still judges.
    std::string key = values[0] ? std::string(values[0], static_cast<size_t>(lengths[0] > 0 ? lengths[0] : 0))
                                : std::string();
    if (predicate && !predicate(key)) continue;
    if (table->DeleteByID(id) != 0) {
      log("\tError: TS_Manager DeleteByID failure(" + std::to_string(id) + ")\n\t\t" + table->GetErrorText());
      continue;
    }
    // Failed deletes skip this line, so the count holds successful deletions and can be lower than
    // the number of accepted records.
    ++count;
  }
  log("\tDeleted record: count = " + std::to_string(count));
  if (deleted) *deleted = count;
  return 0;
}
