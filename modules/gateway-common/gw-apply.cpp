// Applying a step file.
#include "modules/gateway-common/gw-apply.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-import.h"
#include "modules/gateway-common/gw-sql.h"
#include "modules/gateway-common/gw-stepfile.h"
#include "modules/gateway-common/gw-store.h"
#include "sys/sy-clock.h"

namespace {

// One change; false with the reason when it cannot be applied.
bool apply_one(GwStore* store, const GwHandling& h, GwStepRecord* r, std::string* err) {
  GwValues row;
  // A missing value becomes an empty string in row, while the delete below gets r->values with its
  // gaps kept.
  for (auto& v : r->values) row.push_back(v ? v : std::string());
  const std::string quoted = h.text.empty() ? "" : " ('" + h.text.substr(0, 32) + "')";
  if (r->kind == 'D') {
    int rc = store->remove(r->values, err);
    if (rc < 0) return false;
    if (rc == 0 && h.on_delete == GwHandlingAction::kFail) {
      *err = "HANDLING" + quoted + ": a deleted record is not in the table.";
      return false;
    }
    return true;
  }
  int there = store->exists(row, err);
  if (there < 0) return false;
  GwHandlingAction a = GwHandlingAction::kUpdate;
  // The handling text matters only when table and change disagree: an insert whose key is absent
  // is a plain insert, one whose key is there follows on_insert.
  if (r->kind == 'I') a = there ? h.on_insert : GwHandlingAction::kInsert;
  else a = there ? GwHandlingAction::kUpdate : h.on_update;
  switch (a) {
    case GwHandlingAction::kInsert: return store->insert(row, err) && store->flush(err);
    case GwHandlingAction::kUpdate:
      // Reached when on_update is kUpdate and the key is missing: there is nothing to update, and
      // the change counts as done.
      if (!there) return true;
      return store->update(row, err) >= 0;
    case GwHandlingAction::kIgnore: return true;
    case GwHandlingAction::kFail:
      *err = "HANDLING" + quoted + (r->kind == 'I' ? ": an inserted record is already in the table."
                                                   : ": an updated record is not in the table.");
      return false;
  }
  return true;
}

}  // namespace

bool gw_apply_step_file(const GwWatcherCall& call, const std::string& client, GwLog* log, std::string* answer) {
  std::string err;
  GwHandling handling;
  if (!gw_parse_handling(call.handling, &handling, &err)) {
    *answer = gw_failure_answer(err, 0);
    return false;
  }
  // Opened for writing as well, because the marks go into the same file through this descriptor.
  int fd = open(call.step_file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *answer = gw_failure_answer(std::string("cannot open the step file: ") + strerror(errno), 0);
    return false;
  }
  GwStepReader reader;
  if (!gw_step_open_fd(&reader, fd, &err)) {
    close(fd);
    *answer = gw_failure_answer(err, 0);
    return false;
  }
  GwStore store;
  store.set_log(log);
  if (!store.open(client, call.engine_host, call.engine_port, call.volume, call.table, reader.fields(), call.language,
                  gw_store_charset(call.charset), &err)) {
    close(fd);
    *answer = gw_failure_answer(err, 0);
    return false;
  }
  const int64_t deadline = call.time_limit > 0 ? sy_clock_ms() + call.time_limit * 1000 : 0;
  uint64_t done = 0;
  // The changes an earlier run marked are read again but only counted. With 250 marked, the 251st
  // record is the first applied and the next mark falls at 300.
  const uint64_t from = reader.applied();
  GwStepRecord r;
  bool ok = true;
  for (;;) {
    int rc = reader.next(&r, &err);
    if (rc < 0) ok = false;
    if (rc <= 0) break;
    if (done < from) {
      done++;
      continue;
    }
    // Leaves ok true, so running out of time is answered as a success with the count so far.
    if (deadline != 0 && sy_clock_ms() >= deadline) break;
    // The flush comes before done is raised, so a mark never covers an unconfirmed change. A run
    // cut off between two marks repeats the changes made since the last one.
    if (!apply_one(&store, handling, &r, &err) || !store.flush(&err)) {
      ok = false;
      break;
    }
    done++;
    if (done % kGwApplyMarkEvery == 0 && !gw_step_mark(fd, done, &err)) {
      ok = false;
      break;
    }
  }
  std::string mark_err;
  // Only confirmed changes are below the mark: a failed one stays above it.
  if (!gw_step_mark(fd, done, &mark_err) && ok) {
    ok = false;
    err = mark_err;
  }
  close(fd);
  *answer = ok ? gw_imported_answer(store.stored()) : gw_failure_answer(err, store.stored());
  return ok;
}
