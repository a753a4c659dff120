// Document storing: the job, the walk of the directory tree on the calling
// thread and the hand-over of each matching file to a worker.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl7-pattern.h"
#include "src-ts/ts-ftbl7-store-int.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-accel-plan.h"
#include "src-ts/ts-mod-fat.h"
#include "src-ts/ts-mod-fml.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-mod-xml.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-file.h"

namespace {

const char kFtbl7StoreTag[] = "src-ts/ts-ftbl7";

bool info_on() { return (conf_live(ts_conf()->sys_log_message) & LOG_INFO) != 0; }

// The names of a directory, sorted so that a walk is repeatable; false
// when it cannot be listed.
bool list_directory(const char* path, std::vector<std::string>* names) {
  DIR* d = opendir(path);
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names->emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

// Hands the file now in job->path to a worker; returns once a worker has
// copied its names (or, with one worker on this thread, stored it).
void hand_out(C_STORING_JOB* job, T_STORING_WORKER* inline_worker) {
  if (!job->threaded) {
    storing_worker_copy(inline_worker);
    storing_worker_file(inline_worker);
    return;
  }
  std::unique_lock<std::mutex> l(job->lock);
  job->slot_full = true;
  job->changed.notify_all();
  job->changed.wait(l, [&] { return !job->slot_full; });
}

bool stop_walk(C_STORING_JOB* job) {
  int32_t limit = job->args.record_limit;
  return job->common.load() != 0 || (limit > 0 && job->stored_seen.load(std::memory_order_relaxed) >= limit);
}

// Depth first over the tree below job->path (its first root_length - 1
// bytes); the number of files handed out.
int walk(C_STORING_JOB* job, T_STORING_WORKER* inline_worker) {
  T_NAME_PATTERN pattern;
  name_pattern_compile(&pattern, job->args.pattern);
  struct Frame {
    std::vector<std::string> names;
    size_t next;
    size_t length;  // of the directory's path
  };
  std::vector<Frame> stack(1);
  stack[0].next = 0;
  stack[0].length = job->root_length - 1;
  if (!list_directory(job->root_length > 1 ? job->path : "/", &stack[0].names)) return 0;
  int handed = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& n = f.names[f.next++];
    size_t at = f.length;
    if (at + 1 + n.size() >= STORING_PATH_SIZE) continue;  // no path of that length can be opened
    job->path[at] = '/';
    memcpy(job->path + at + 1, n.c_str(), n.size() + 1);
    struct stat st;
    if (lstat(job->path, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Frame sub;
      sub.next = 0;
      sub.length = at + 1 + n.size();
      // A directory that cannot be listed is passed over.
      if (list_directory(job->path, &sub.names)) stack.push_back(std::move(sub));
      continue;
    }
    // A link is followed to a file, never to a directory (no cycles).
    if (S_ISLNK(st.st_mode) && stat(job->path, &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || !name_pattern_match(&pattern, n.c_str())) continue;
    if (stop_walk(job)) break;
    job->name = job->path + at + 1;
    hand_out(job, inline_worker);
    handed++;
  }
  return handed;
}

// Waits until every worker is ready or has failed, at most
// STORING_READY_ROUNDS rounds without one of them moving on; true when
// every one is ready; *count the ones ready then.
bool wait_ready(C_STORING_JOB* job, int* count) {
  std::unique_lock<std::mutex> l(job->lock);
  int rounds = 0;
  while (job->ready + job->start_failed < job->worker_count && rounds < STORING_READY_ROUNDS) {
    int seen = job->ready + job->start_failed;
    bool moved = job->changed.wait_for(l, std::chrono::microseconds(sy_clock_real_us(STORING_ROUND_MS)),
                                       [&] { return job->ready + job->start_failed != seen; });
    rounds = moved ? 0 : rounds + 1;
  }
  *count = job->ready;
  return job->ready == job->worker_count;
}

// Publishes the end and waits for the workers that started; with give_up
// the ones that have not started yet leave at once when they do.
void close_and_wait(C_STORING_JOB* job, bool give_up) {
  std::unique_lock<std::mutex> l(job->lock);
  job->closed = true;
  if (give_up) job->abandoned = true;
  job->changed.notify_all();
  job->changed.wait(l, [&] { return job->finished == job->started && (give_up || job->started == job->worker_count); });
}

int check_args(char* msg, const C_RECORD_IMAGE* img, const T_STORING_ARGS* a) {
  if (a->directory == nullptr || a->directory[0] == 0) return sy_msg(msg, "no directory given.");
  if (a->format_kind < 0 || a->format_kind > 6)
    return sy_msg(msg, "format kind %d not supported in this version.", a->format_kind);
  if (a->field_count < 0 || a->mark_count < 0 || (a->field_count > 0 && a->marks == nullptr) ||
      (a->mark_count > 0 && a->start_texts == nullptr) ||
      (a->format_kind <= 3 && a->mark_count > 0 && (a->end_texts == nullptr || a->value_kinds == nullptr)))
    return sy_msg(msg, "invalid field marks (%d fields, %d marks).", a->field_count, a->mark_count);
  for (int32_t i = 0; i < a->field_count; i++)
    if (a->marks[i] < 0 || a->marks[i] >= a->mark_count)
      return sy_msg(msg, "field mark %d out of range (%d).", a->marks[i], a->mark_count);
  if (img->bound_count <= 0) return sy_msg(msg, "no fields bound.");
  return 0;
}

int load_parser(char* msg, const T_STORING_ARGS* a) {
  C_MODULE_TABLE* mt = mod_table();
  if (mt == nullptr) return sy_msg(msg, "module table not loaded.");
  if (a->format_kind == 5) return mod_xml_load(msg, &mt->xml);
  if (a->format_kind == 6) return mod_marc_load(msg, &mt->marc);
  return a->format_kind <= 3 ? mod_fml_load(msg, &mt->fml) : mod_fat_load(msg, &mt->fat);
}

void end_lines(C_STORING_JOB* job, int handed) {
  const C_TABLE_SCHEMA* s = ftbl_schema(job->table);
  int32_t largest = job->largest_rowid.load();
  if (largest >= 0) {
    char when[64], disk[64];
    bop_format_duration_since(when, sizeof when, &job->start);
    C_DISK* d = vol_get_disk(job->table->volume_id);
    if (d == nullptr || disk_format_usage(d, job->session, disk, (int)sizeof disk) < 0) disk[0] = 0;
    write_log_line_tagged(LOG_INFO, "    Stored %8d [%s] %8s\n", largest, when, disk);
  }
  if (handed == 0) {
    char b[72];
    write_log_line_tagged(LOG_WARNING, "Warning: no file imported in '%s'.\n",
                          sy_shorten_name(b, 64, job->args.directory));
  }
  write_log_line_tagged(LOG_INFO, "=========== END OF DOCUMENT STORING (%s) =============\n", s->table_name);
}

// The walk with its workers: 0 or the failure; *handed the files given out.
int run(C_STORING_JOB* job, C_ACCEL_MODULE* accel, int* handed) {
  char* msg = session_message_buffer(job->session);
  const C_TABLE_SCHEMA* s = ftbl_schema(job->table);
  if (job->progress) {
    write_log_line_tagged(LOG_INFO, "=========== START OF DOCUMENT STORING (%s) ===========\n", s->table_name);
    write_log_line_tagged(LOG_INFO, "Started to store '%s'\n", job->args.directory);
  }
  int r = sfile_attach_accelerator(job->table, job->session);
  if (r < 0) return r;
  T_STORING_WORKER* inline_worker = nullptr;
  bool ready = false;
  int ready_count = 0;
  if (job->threaded) {
    job->refs = 1 + job->worker_count;
    if ((r = mod_accel_run(msg, accel, storing_worker_body, job)) < 0) {
      job->refs = 1;
      sfile_detach_accelerator(job->table, job->session);
      return r;
    }
    ready = wait_ready(job, &ready_count);
  } else {
    inline_worker = new (std::nothrow) T_STORING_WORKER();
    if (inline_worker == nullptr) {
      sfile_detach_accelerator(job->table, job->session);
      return sy_msg(msg, "insufficient working memory (C5192).");
    }
    int w = storing_worker_start(inline_worker, job, 0);
    ready = w == 0;
    if (w < 0) {
      inline_worker->own = w;
      storing_set_common(job, w);
    }
  }
  *handed = ready ? walk(job, inline_worker) : 0;
  if (job->threaded) {
    close_and_wait(job, !ready);
  } else {
    storing_worker_end(inline_worker);
    delete inline_worker;
  }
  int common = job->common.load();
  if (common < 0) {
    snprintf(msg, SY_MSG_SIZE, "%s", job->worker_msg[0] != 0 ? job->worker_msg : "document storing failed.");
    r = common;
  } else if (msg[0] == 0 && job->worker_msg[0] != 0) {
    snprintf(msg, SY_MSG_SIZE, "%s", job->worker_msg);
  }
  if (r >= 0 && !ready) {
    // A worker that was still missing: waiting longer could be for ever,
    // and storing nothing is no success.
    r = sy_msg(msg, "document storing workers not ready (%d of %d).", ready_count, job->worker_count);
  }
  int d = sfile_detach_accelerator(job->table, job->session);
  if (r >= 0 && d < 0) r = d;
  if (job->progress) end_lines(job, *handed);
  if (r < 0) return r;
  const char* p = job->args.pattern != nullptr ? job->args.pattern : "";
  if (*handed > 0 || p[0] == 0 || strchr(p, '*') != nullptr || strchr(p, '?') != nullptr) return 0;
  return sy_msg(msg, "cannot access '%s'.", p);
}

}  // namespace

int ftbl_store_documents(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const T_STORING_ARGS* args,
                         C_ACCEL_MODULE* accel) {
  char* msg = session_message_buffer(session);
  int r = check_args(msg, img, args);
  if (r < 0) return r;
  struct stat st;
  size_t length = strlen(args->directory);
  while (length > 1 && args->directory[length - 1] == '/') length--;
  if (length >= STORING_PATH_SIZE - 1 || stat(args->directory, &st) != 0 || !S_ISDIR(st.st_mode)) {
    char b[72];
    return sy_msg(msg, "cannot access '%s'.", sy_shorten_name(b, 64, args->directory));
  }
  if ((r = load_parser(msg, args)) < 0) return r;
  C_STORING_JOB* job = new (std::nothrow) C_STORING_JOB();
  if (job == nullptr) return sy_msg(msg, "insufficient working memory (C5192).");
  job->session = session;
  job->table = table;
  job->caller_img = img;
  job->args = *args;
  job->refs = 1;
  job->worker_msg[0] = 0;
  // The root "/" walks from "" so that its entries read "/name".
  bool root = length == 1 && args->directory[0] == '/';
  memcpy(job->path, args->directory, root ? 0 : length);
  job->path[root ? 0 : length] = 0;
  job->root_length = (root ? 0 : length) + 1;
  job->progress = info_on() && conf_live(ts_conf()->trace_interval_storing) > 0;
  snprintf(job->master_tag, sizeof job->master_tag, "%s", thread_ctx_tag());
  C_SESSION* caller = hnd_session_record(session);
  job->master_link = caller != nullptr ? caller->link_id : -1;
  bop_get_system_time(&job->start);
  if ((r = sfile_rowid_count(table, session, &job->first_rowid)) < 0 ||
      (r = mod_accel_plan(msg, accel, &job->worker_count, &job->threaded)) < 0) {
    storing_job_release(job);
    return r;
  }
  int handed = 0;
  r = run(job, accel, &handed);
  if (r >= 0 && job->progress) {
    C_DISK* d = vol_get_disk(table->volume_id);
    int segments = 0;
    double bytes = 0;
    if (d == nullptr || (r = disk_get_usage(d, session, &segments, &bytes)) < 0) {
      if (d == nullptr) r = sy_msg(msg, "volume %d not open.", table->volume_id);
      log_error_site(msg, kFtbl7StoreTag, 985);
    } else {
      char when[64];
      bop_format_duration_since(when, sizeof when, &job->start);
      write_log_line_tagged(LOG_INFO, "(%s, %d Segments %.2f MB Used)\n", when, segments, bytes / 1048576);
    }
  }
  storing_job_release(job);
  return r < 0 ? r : 0;
}
