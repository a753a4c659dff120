/*
 * Keeps a growable table of schedule entries on the heap and serves them by index. Appending
 * builds the whole entry first, outside the lock, and then links it into the pointer array, so
 * other threads see either no entry or a complete one. The table's mutex guards the array, the
 * count and the smallest period. Initialization must come first, because without a mutex appending
 * and the lookups by index fail. Destruction frees the entries and leaves a zero table. A separate
 * helper turns weekday words into codes.
 */
#include "src-ts/ts-conf-sched.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>
#include <new>

#include "sys/sy-msg.h"

namespace {

// The shared empty name of unnamed entries; never freed.
char g_empty_name[1] = "";

// Returns a malloc copy that the caller must free. A null text is copied as an empty string, so a
// null result can only mean that the allocation failed.
char* copy_text(const char* text) {
  size_t n = strlen(text ? text : "") + 1;
  char* p = (char*)malloc(n);
  if (p) memcpy(p, text ? text : "", n);
  return p;
}

// Also takes entries that entry_make left half built: the struct comes from calloc, so parts not
// reached yet are null and free ignores them. The shared empty name is static storage and must not
// reach free.
void entry_destroy(T_SCHED* e) {
  if (!e) return;
  if (e->name != g_empty_name) free(e->name);
  free(e->statement);
  for (int i = 0; i < e->exception_count; ++i) {
    if (e->exception_patterns) free(e->exception_patterns[i]);
    if (e->exception_statements) free(e->exception_statements[i]);
  }
  free(e->exception_patterns);
  free(e->exception_statements);
  free(e);
}

// Fills a fresh entry; on a failure frees what it took and returns null.
T_SCHED* entry_make(char* msg, const char* name, int at_startup, const char* statement, int period, int bsh, int bsm,
                    int beh, int bem, int weekday, int day, int hour, int minute, char* const* patterns,
                    char* const* statements, int pairs) {
  T_SCHED* e = (T_SCHED*)calloc(1, sizeof(T_SCHED));
  if (!e) {
    sy_msg(msg, "cannot allocate %d byte (C9791).", (int)sizeof(T_SCHED));
    return nullptr;
  }
  // The calendar fields are signed bytes, so the -1 of an unused field survives the cast; a value
  // must fit -128..127 to be kept.
  e->weekday = (int8_t)weekday;
  e->day = (int8_t)day;
  e->hour = (int8_t)hour;
  e->minute = (int8_t)minute;
  e->period = period;
  e->but_start_hour = (int8_t)bsh;
  e->but_start_minute = (int8_t)bsm;
  e->but_end_hour = (int8_t)beh;
  e->but_end_minute = (int8_t)bem;
  e->at_startup = at_startup ? 1 : 0;
  if (!name || !name[0]) {
    e->name = g_empty_name;
  } else if (!(e->name = copy_text(name))) {
    sy_msg(msg, "cannot allocate %d byte (C9798).", (int)strlen(name) + 1);
    e->name = g_empty_name;
    entry_destroy(e);
    return nullptr;
  }
  if (!(e->statement = copy_text(statement))) {
    sy_msg(msg, "cannot allocate %d byte (C9792).", (int)strlen(statement ? statement : "") + 1);
    entry_destroy(e);
    return nullptr;
  }
  if (pairs > 0) {
    e->exception_patterns = (char**)calloc((size_t)pairs, sizeof(char*));
    if (!e->exception_patterns) {
      sy_msg(msg, "cannot allocate %d byte (C9793).", pairs * 4);
      entry_destroy(e);
      return nullptr;
    }
    e->exception_statements = (char**)calloc((size_t)pairs, sizeof(char*));
    if (!e->exception_statements) {
      sy_msg(msg, "cannot allocate %d byte (C9794).", pairs * 4);
      entry_destroy(e);
      return nullptr;
    }
    // The count is set only once both arrays exist, because entry_destroy walks them by it. If a
    // copy fails at i = 2, it frees pairs 0 and 1 and whatever pair 2 got; the untouched slots are
    // null from calloc.
    e->exception_count = pairs;
    for (int i = 0; i < pairs; ++i) {
      if (!(e->exception_patterns[i] = copy_text(patterns[i]))) {
        sy_msg(msg, "cannot allocate %d byte (C9795).", (int)strlen(patterns[i]) + 1);
        entry_destroy(e);
        return nullptr;
      }
      if (!(e->exception_statements[i] = copy_text(statements[i]))) {
        sy_msg(msg, "cannot allocate %d byte (C9796).", (int)strlen(statements[i]) + 1);
        entry_destroy(e);
        return nullptr;
      }
    }
  }
  return e;
}

}  // namespace

// The nothrow new turns a failed allocation into a null lock and -1 instead of an exception. The
// memset drops earlier pointers without freeing them, so a table in use must be destroyed first.
int sched_table_init(C_SCHED_TABLE* t) {
  memset(t, 0, sizeof *t);
  t->lock = new (std::nothrow) std::mutex;
  t->period = 600;
  return t->lock ? 0 : -1;
}

int sched_table_attach(C_SCHED_TABLE* t, char* msg, const char* name, int at_startup, const char* statement,
                       int period, int bsh, int bsm, int beh, int bem, int weekday, int day, int hour, int minute,
                       char* const* patterns, char* const* statements, int pairs) {
  if (!t->lock) return sy_msg(msg, "schedule not initialized.");
  // The texts are copied before the lock is taken, so other threads wait only for the array
  // update. Until it is stored in the array, the entry belongs to this call, which must destroy it
  // on failure.
  T_SCHED* e = entry_make(msg, name, at_startup, statement, period, bsh, bsm, beh, bem, weekday, day, hour, minute,
                          patterns, statements, pairs);
  if (!e) return -1;
  std::lock_guard<std::mutex> hold(*t->lock);
  // Grows by 16 slots: the 17th entry takes the array from 16 to 32. Only pointers move to the new
  // array, so the entries keep their addresses, and the old array is freed only after the copy.
  if (t->count >= t->capacity) {
    int capacity = t->capacity + 16;
    T_SCHED** grown = (T_SCHED**)calloc((size_t)capacity, sizeof(T_SCHED*));
    if (!grown) {
      entry_destroy(e);
      return sy_msg(msg, "cannot allocate %d byte (C9791).", capacity * (int)sizeof(T_SCHED*));
    }
    if (t->count) memcpy(grown, t->entries, (size_t)t->count * sizeof(T_SCHED*));
    free(t->entries);
    t->entries = grown;
    t->capacity = capacity;
  }
  t->entries[t->count] = e;
  // Keeps the smallest positive period, starting from 600: entries of 3600, 60 and 0 seconds leave
  // it at 600, then 60, then 60.
  if (period > 0 && period < t->period) t->period = period;
  if (t->period <= 0) t->period = 1;
  t->count++;
  return 0;
}

void sched_table_destroy(C_SCHED_TABLE* t) {
  if (t->lock) {
    // The guard lives in this inner block so that the mutex is unlocked before it is deleted
    // below. No other thread may still be using the table at this point.
    std::lock_guard<std::mutex> hold(*t->lock);
    for (int i = 0; i < t->count; ++i) entry_destroy(t->entries[i]);
    free(t->entries);
  }
  delete t->lock;
  memset(t, 0, sizeof *t);
}

int sched_table_count(C_SCHED_TABLE* t) {
  if (!t->lock) return 0;
  std::lock_guard<std::mutex> hold(*t->lock);
  return t->count;
}

int sched_table_period(C_SCHED_TABLE* t) {
  if (!t->lock) return t->period;
  std::lock_guard<std::mutex> hold(*t->lock);
  return t->period;
}

// The lock covers only the lookup. Fields read through the returned pointer later can change under
// sched_table_record_run or sched_table_set_status; sched_table_info reads them under the lock.
T_SCHED* sched_table_entry(C_SCHED_TABLE* t, int index) {
  if (!t->lock) return nullptr;
  std::lock_guard<std::mutex> hold(*t->lock);
  if (index < 0 || index >= t->count) return nullptr;
  return t->entries[index];
}

int sched_table_info(C_SCHED_TABLE* t, int index, T_SCHED_INFO* info) {
  if (!t->lock || info == nullptr) return -1;
  std::lock_guard<std::mutex> hold(*t->lock);
  if (index < 0 || index >= t->count) return -1;
  const T_SCHED* e = t->entries[index];
  info->name = e->name != nullptr ? e->name : "";
  info->statement = e->statement != nullptr ? e->statement : "";
  info->weekday = e->weekday;
  info->day = e->day;
  info->hour = e->hour;
  info->minute = e->minute;
  info->period = e->period;
  info->but_start_hour = e->but_start_hour;
  info->but_start_minute = e->but_start_minute;
  info->but_end_hour = e->but_end_hour;
  info->but_end_minute = e->but_end_minute;
  info->status = e->suspended;
  info->kind = e->at_startup;
  info->last_run = e->last_run;
  info->run_count = e->run_count;
  info->failure_count = e->failure_count;
  info->skip_count = e->skip_count;
  info->exception_count = e->exception_count;
  info->exception_conditions = e->exception_patterns;
  info->exception_actions = e->exception_statements;
  return 0;
}

int sched_table_record_run(C_SCHED_TABLE* t, int index, int ran, int failed, int skipped, int64_t last_run) {
  if (!t->lock) return -1;
  std::lock_guard<std::mutex> hold(*t->lock);
  if (index < 0 || index >= t->count) return -1;
  T_SCHED* e = t->entries[index];
  // Each flag adds at most one, whatever its value: failed = 5 raises failure_count by 1. A
  // last_run of -1 keeps the earlier time.
  e->run_count += ran != 0;
  e->failure_count += failed != 0;
  e->skip_count += skipped != 0;
  if (last_run >= 0) e->last_run = last_run;
  return 0;
}

int sched_table_set_status(C_SCHED_TABLE* t, int index, int status) {
  // The status is checked before it is cast to a byte, so 256 is refused rather than stored as 0.
  if (!t->lock || (status != 0 && status != 1)) return -1;
  std::lock_guard<std::mutex> hold(*t->lock);
  if (index < 0 || index >= t->count) return -1;
  t->entries[index]->suspended = (uint8_t)status;
  return 0;
}

// The position in the two parallel arrays is the code, so both must keep the same order with
// Sunday first: "wed" matches at i = 3. The whole word has to match, so "WEDN" gives -1.
int conf_weekday_code(const char* word) {
  static const char* const shortn[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  static const char* const longn[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
  if (!word) return -1;
  for (int i = 0; i < 7; ++i)
    if (strcasecmp(word, shortn[i]) == 0 || strcasecmp(word, longn[i]) == 0) return i;
  return -1;
}
