// The web history passes (see indexer/ix-webhistory.h).
#include "indexer/ix-webhistory.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <exception>
#include <mutex>
#include <set>
#include <system_error>

#include "indexer/hz-locks.h"
#include "indexer/ix-control.h"
#include "indexer/ix-histrecord.h"
#include "indexer/ix-histstore.h"
#include "indexer/ix-record.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-sweep.h"
#include "indexer/iz-date.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/ts-manager.h"

namespace {

void log(const std::string& text) { writeLog(text, true, true); }

bool endRequested() { return historyIndexCheckpoint() != 0; }

const char* kindLetter(int kind) { return kind == kIndexModeRealTime ? "T" : kind == kIndexModeBulk ? "B" : "X"; }

// Local time for the log lines: 5 March 2024, 07:08:09 gives 20240305:070809.
std::string fromText(int64_t t) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  splitTime(static_cast<time_t>(t), &y, &mo, &d, &h, &mi, &s);
  char text[64];
  snprintf(text, sizeof text, "%d%02d%02d:%02d%02d%02d", y, mo, d, h, mi, s);
  return text;
}

int faultCode(const std::exception& e) {
  const IndexingFault* fault = dynamic_cast<const IndexingFault*>(&e);
  return fault != nullptr ? fault->code() : 0;
}

}  // namespace

int64_t historyWindowStart() {
  int y = 0, m = 0, d = 0, wd = 0;
  getToday(&y, &m, &d, &wd);
  int sy = 0, sm = 0, sd = 0;
  // Today counts as the first day of the window, hence the minus 1: with 30 days on 30 March, 29
  // are subtracted and the window opens on 1 March.
  subtractDays(y, m, d, &sy, &sm, &sd, getWebHistoryDay() - 1);
  return static_cast<int64_t>(makeLocalTime(sy, sm, sd, 0, 0, 0));
}

int indexWebHistoryConditional(TS_TableSet& tables, int64_t since, int kind) {
  log("indexWebHistoryConditional() start");
  int y = 0, m = 0, d = 0, wd = 0;
  getToday(&y, &m, &d, &wd);
  // The upper bound lies a year ahead, so visits stamped later than the current clock are still
  // read. On 29 February the date does not exist a year later, and mktime carries it over to 1
  // March.
  int64_t to = static_cast<int64_t>(makeLocalTime(y + 1, m, d, 0, 0, 0));
  // A since older than the window is raised to its start; otherwise the pass would store visits
  // that deleteFormerHistory deletes again.
  int64_t from = std::max(since, historyWindowStart());
  log("\tindexing web history from " + fromText(from));
  // Declared outside the try block so that the handler can ask whether the mutex is still held,
  // and deferred because it is taken per entry.
  std::unique_lock<std::timed_mutex> lock(indexWriteMutex, std::defer_lock);
  std::vector<HistoryEntry> list;
  try {
    if (!readUrlHistory(list, from, to)) {
      log(std::string("** Error: cannot get web history(") + kindLetter(kind) + ") - " + fromText(from));
      return 1;
    }
    log(std::string("** GetHistory(") + kindLetter(kind) + "):Got " + std::to_string(list.size()) + " URLs");
    for (const HistoryEntry& e : list) {
      // The checkpoint comes before the lock is taken, so a pass held up there does not keep other
      // writers waiting on indexWriteMutex.
      if (endRequested()) return -1;
      if (!isHttpUrl(e.url) || isAddressExcluded(e.url)) continue;
      try {
        lock.lock();
      } catch (const std::system_error& error) {
        log("\tError: cannot lock in indexWebHistoryConditional()\n\terror code is " +
            std::to_string(error.code().value()));
        return 1;
      }
      int r = indexHistoryEntry(tables, e.url, e.title, e.lastVisited, kind);
      lock.unlock();
      // Just -1 ends the loop; after any other result the next entry is handled.
      if (r == -1) return -1;
    }
  } catch (const std::exception& e) {
    // A fault in indexHistoryEntry arrives here with the mutex held, one in readUrlHistory without
    // it. Unlocking first keeps other writers from waiting for the log writes.
    if (lock.owns_lock()) lock.unlock();
    char text[64];
    snprintf(text, sizeof text, "Error - Web History - Exception (%d) : ", faultCode(e));
    log(text + std::string(e.what()));
    log("indexWebHistoryConditional() end");
    return 0;
  }
  log("indexWebHistoryConditional() end");
  return 0;
}

int64_t getLatestHistoryTime(TS_TableSet& tables) {
  // While a bulk pass fills the table, its latest TIME does not show how far the history has been
  // covered, so the clock is used instead: at 12:00:00 reading starts from 11:45:00.
  if (isBulkIndexingActive()) return static_cast<int64_t>(time(nullptr)) - HISTORY_REALTIME_OVERLAP;
  TS_Manager* hist = tableOrLog(tables, kHistVolumeId, kHistTableId);
  if (hist == nullptr) return historyWindowStart();
  char* v[1] = {nullptr};
  int n[1] = {0};
  // A failed query or an empty table falls back to the window start, so the next pass reads the
  // whole window.
  if (hist->GetTopByField("TYPE = '2'", "TIME", v, n) != 0 || v[0] == nullptr || n[0] <= 0) {
    return historyWindowStart();
  }
  std::string text(v[0], static_cast<size_t>(n[0]));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The runs are told apart by position, so the two MM groups give month and minute:
  // 20240305070809 is read as 2024, 3, 5, 7, 8, 9.
  parseDateByPattern("YYYYMMDDHHMMSS", text.c_str(), &y, &mo, &d, &h, &mi, &s);
  return static_cast<int64_t>(makeLocalTime(y, mo, d, h, mi, s));
}

bool isExcludedHistoryKey(const std::string& key) {
  // The part of the key from its last backslash on is dropped before the address is judged; a key
  // without a backslash is judged whole.
  size_t cut = key.rfind('\\');
  return isAddressExcluded(cut == std::string::npos ? key : key.substr(0, cut));
}

int deleteFormerHistory(TS_TableSet& tables) {
  int y = 0, m = 0, d = 0;
  splitTime(static_cast<time_t>(historyWindowStart()), &y, &m, &d, nullptr, nullptr, nullptr);
  char cut[32];
  // TIME is compared as 14 digits, so the month and day need their leading zeros: a window opening
  // on 1 March 2024 gives TIME < 20240301000000.
  snprintf(cut, sizeof cut, "%d%02d%02d000000", y, m, d);
  std::string older = std::string("TIME < ") + cut;
  std::string olderKeys = "KEY in HIST.{KEY|<" + older + ">}";
  int deleted = 0;
  log("Deleting former history html...");
  // The HTML records are selected through the old records in HIST, so this sweep has to run first.
  // Once those HIST records were gone, the expression would no longer find their HTML. A sweep
  // that returns 1 does not stop the ones after it.
  if (deleteRecordsByExpr(kPassHistory, tables, kHistVolumeId, kHistHtmlTableId, olderKeys.c_str(), &deleted) == -1)
    return -1;
  log("Deleting former history...");
  if (deleteRecordsByExpr(kPassHistory, tables, kHistVolumeId, kHistTableId, older.c_str(), &deleted) == -1) return -1;
  log("Deleting former history and history html...");
  int count = getNoAddressCount();
  for (int i = 0; i < count; i++) {
    if (endRequested()) return -1;
    std::string entry;
    // The settings can be read again between the count and this call, so an index may have fallen
    // outside the list; it is skipped.
    if (getNoAddressAt(i, entry) != 0) continue;
    std::string escaped;
    escapeQueryLiteral(entry.c_str(), escaped);
    // The expression picks candidates by prefix, and isExcludedHistoryKey then decides on each
    // key, so a record goes only if isAddressExcluded accepts its address.
    std::string expr = "KEY = '" + escaped + "*' BOOLEAN";
    for (int table : {kHistHtmlTableId, kHistTableId}) {
      if (deleteRecordsByExpr(kPassHistory, tables, kHistVolumeId, table, expr.c_str(), &deleted,
                              isExcludedHistoryKey) == -1) {
        return -1;
      }
    }
  }
  return 0;
}

int indexWebHistoryBulk() {
  log("indexWebHistoryBulk() start");
  TS_TableSet tables;
  int result = 0;
  // Only -1 skips the deletions; when the history could not be read (1), old and excluded records
  // are still removed. The last check catches a stop that came during the final sweep.
  if (indexWebHistoryConditional(tables, historyWindowStart(), kIndexModeBulk) == -1 || endRequested() ||
      deleteFormerHistory(tables) == -1) {
    result = -1;
  } else if (endRequested()) {
    result = -1;
  }
  tables.CloseAll();
  log("indexWebHistoryBulk() end");
  return result;
}

void bindHistoryIndexer(IndexSources& sources) {
  sources.historyBulk = indexWebHistoryBulk;
  sources.historyConditional = [](TS_TableSet& tables, int mode) {
    return indexWebHistoryConditional(tables, getLatestHistoryTime(tables), mode);
  };
  sources.historyFolders = getHistoryFolders;
}
