// The import loop.
#include "modules/gateway-common/gw-import.h"

#include <utility>

#include "modules/gateway-common/gw-answer.h"
#include "src-ts/hwzl.h"

// Pulls rows one at a time from a source, turns nulls into empty values and passes each row to one
// store by the job's operation, until the source ends, the limit is reached or a step fails.
// Inserts may still wait in the store's batch, so a run succeeds only after the closing flush.
// Once the store is open, each answer takes its count from the store and not from the rows read.
int gw_store_charset(int statement_charset) {
  if (statement_charset != 0) return statement_charset;
  static const int utf8 = ts_intern_charset("UTF8");
  return utf8;
}

bool gw_import_rows(const GwImportJob& job, const std::string& client, GwRowSource* source, std::string* answer) {
  std::vector<std::string> lefts;
  for (const GwField& f : job.fields) lefts.push_back(f.left);
  GwStore store;
  std::string err;
  if (!store.open(client, job.engine_host, job.engine_port, job.volume, job.table, lefts, job.language,
                  gw_store_charset(job.charset), &err)) {
    *answer = gw_failure_answer(err, 0);
    return false;
  }
  GwValues row;
  long long taken = 0;
  for (;;) {
    // Tested before the fetch, so a limit of 2 never asks the source for a third row.
    if (job.limit > 0 && taken >= job.limit) break;
    int rc = source->next(&row, &err);
    if (rc < 0) {
      // What the source gave before its failure is stored; the answer
      // tells the source's reason.
      std::string ignored;
      // A second error from this flush goes into its own string, since err still holds the
      // source's reason.
      store.flush(&ignored);
      *answer = gw_failure_answer(err, store.stored());
      return false;
    }
    if (rc == 0) break;
    taken++;
    for (auto& v : row)
      if (!v) v = std::string();
    bool ok = true;
    switch (job.operation) {
      case GwOperation::kInsert: ok = store.insert(std::move(row), &err); break;
      // A result of 0 still counts as success; only a negative one ends the run.
      case GwOperation::kUpdate: ok = store.update(row, &err) >= 0; break;
      case GwOperation::kDelete: ok = store.remove(row, &err) >= 0; break;
    }
    if (!ok) {
      *answer = gw_failure_answer(err, store.stored());
      return false;
    }
  }
  if (!store.flush(&err)) {
    *answer = gw_failure_answer(err, store.stored());
    return false;
  }
  *answer = gw_imported_answer(store.stored());
  return true;
}
