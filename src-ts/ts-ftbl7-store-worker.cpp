// The workers of document storing: each with a temporary kernel session,
// a record image of its own bound like the caller's and a parser of the
// gateway's format kind; it takes files from the job's slot, parses them
// and stores their records.
#include <stdio.h>
#include <string.h>

#include <new>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl7-store-int.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-fat.h"
#include "src-ts/ts-mod-fml.h"
#include "src-ts/ts-mod-marc.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-mod-xml.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"

namespace {

const char kFtbl7StoreWorkerTag[] = "src-ts/ts-ftbl7";

bool tagged(const C_STORING_JOB* job) { return job->args.format_kind >= 0 && job->args.format_kind <= 3; }

void fail(T_STORING_WORKER* w, int code) {
  if (w->own == 0) w->own = code;
  storing_set_common(w->job, code);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value without its leading and trailing blanks and line breaks; the
// parser's buffer is left as it is.
void trim(const char* v, int32_t n, const char** out, int32_t* length) {
  int32_t a = 0, b = n;
  while (a < b && is_blank(v[a])) a++;
  while (b > a && is_blank(v[b - 1])) b--;
  *out = a < b ? v + a : "";
  *length = b - a;
}

void progress_line(T_STORING_WORKER* w, int32_t rowid) {
  C_STORING_JOB* job = w->job;
  int32_t every = conf_live(ts_conf()->trace_interval_storing);
  if (!job->progress || every <= 0 || (rowid != job->first_rowid && rowid % every != 0)) return;
  char when[64], disk[64];
  bop_format_duration_since(when, sizeof when, &job->start);
  C_DISK* d = vol_get_disk(job->table->volume_id);
  if (d == nullptr || disk_format_usage(d, w->session, disk, (int)sizeof disk) < 0) disk[0] = 0;
  w->msg[0] = 0;
  write_log_line_tagged(LOG_INFO, "    Stored %8d [%s] %8s\n", rowid, when, disk);
}

// The record of w->values: 0 stored, 1 the limit reached, or a failure.
int store_record(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  int r = trec_set_insert_values(&w->img, w->msg, w->values, w->lengths, job->args.language, job->args.charset);
  if (r < 0) return r;
  int32_t rowid = -1;
  r = trio_store_record_counted(w->session, job->table, &w->img, &job->stored_count, job->args.record_limit, &rowid);
  if (r != 0) return r;
  job->stored_seen.fetch_add(1, std::memory_order_relaxed);
  int32_t seen = job->largest_rowid.load(std::memory_order_relaxed);
  while (rowid > seen && !job->largest_rowid.compare_exchange_weak(seen, rowid, std::memory_order_relaxed)) {
  }
  progress_line(w, rowid);
  return 0;
}

// Sets the values of one record from the parser's, position by position;
// bound fields beyond them are empty.
void take_values(T_STORING_WORKER* w, char* const* values, const int32_t* lengths, int32_t count, bool trimmed) {
  for (int32_t i = 0; i < w->img.bound_count; i++) {
    const char* v = i < count && values != nullptr && values[i] != nullptr ? values[i] : "";
    int32_t n = i < count && values != nullptr && values[i] != nullptr ? lengths[i] : 0;
    if (n < 0) n = 0;
    if (trimmed)
      trim(v, n, &w->values[i], &w->lengths[i]);
    else
      w->values[i] = v, w->lengths[i] = n;
  }
}

// Stores one record per item the parser hands out, until it has no more
// (parse answers 1), the job stops or a failure; true after a failure,
// whose text is then in w->msg. The record limit reached stops the job.
template <typename Parse>
bool store_items(T_STORING_WORKER* w, int32_t count, bool trimmed, Parse parse) {
  C_STORING_JOB* job = w->job;
  while (job->common.load() >= 0) {
    char* const* values = nullptr;
    int32_t* lengths = nullptr;
    int r = parse(&values, &lengths);
    if (r == 1) break;
    if (r == 0) {
      take_values(w, values, lengths, count, trimmed);
      r = store_record(w);
    }
    if (r == 1) {
      storing_set_common(job, 1);
      break;
    }
    if (r < 0) {
      log_error_site(w->msg, kFtbl7StoreWorkerTag, __LINE__);
      fail(w, r);
      return true;
    }
  }
  return false;
}

void store_tagged(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  C_FML_MODULE* m = &mod_table()->fml;
  int r = mod_fml_open_file(w->msg, m, w->parser, w->path, w->rel, job->args.format_kind);
  if (r < 0) return fail(w, r);
  bool failed = store_items(w, job->args.field_count, true, [&](char* const** values, int32_t** lengths) {
    char** parsed = nullptr;
    int pr = mod_fml_parse(w->msg, m, w->parser, &parsed, lengths);
    *values = parsed;
    return pr;
  });
  // After a failure the close must not overwrite its text.
  char scratch[SY_MSG_SIZE];
  mod_fml_close(failed ? scratch : w->msg, m, w->parser);
}

// Each item of an XML file is one record, its parts set positionally.
void store_xml(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  C_XML_MODULE* m = &mod_table()->xml;
  C_XML_BINDING* b = (C_XML_BINDING*)w->parser;
  int r = opxml_open_file(w->msg, m, b, w->path);
  if (r < 0) return fail(w, r);
  bool failed = store_items(w, job->args.mark_count, false, [&](char* const** values, int32_t** lengths) {
    const char** parsed = nullptr;
    int pr = opxml_parse(w->msg, m, b, &parsed, lengths);
    *values = (char* const*)parsed;
    // Every positive answer ends the file.
    return pr > 0 ? 1 : pr;
  });
  char scratch[SY_MSG_SIZE];
  opxml_close(failed ? scratch : w->msg, m, b);
}

// Each record of a MARC file is one record, its fields set positionally.
void store_marc(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  C_MARC_MODULE* m = &mod_table()->marc;
  int r = mod_marc_open_file(w->msg, m, w->parser, w->path);
  if (r < 0) return fail(w, r);
  bool failed = store_items(w, job->args.mark_count, false, [&](char* const** values, int32_t** lengths) {
    char** parsed = nullptr;
    int pr = mod_marc_parse(w->msg, m, w->parser, &parsed, lengths);
    *values = parsed;
    // Every positive answer ends the file.
    return pr > 0 ? 1 : pr;
  });
  char scratch[SY_MSG_SIZE];
  mod_marc_close(failed ? scratch : w->msg, m, w->parser);
}

// The MARC parser of the gateway's start texts, which it is handed as an
// array ended by a null; the array lives as long as the parser.
int create_marc(T_STORING_WORKER* w, C_MODULE_TABLE* mt) {
  const T_STORING_ARGS& a = w->job->args;
  const int32_t n = a.mark_count > 0 ? a.mark_count : 0;
  w->marc_tags = (char**)sfile_mem_alloc(wsp_heap(), kFtbl7StoreWorkerTag, __LINE__, sizeof(char*) * ((size_t)n + 1));
  if (w->marc_tags == nullptr) return sy_msg(w->msg, "insufficient working memory %d (C5192).", (int)n + 1);
  for (int32_t i = 0; i < n; i++) w->marc_tags[i] = (char*)(a.start_texts[i] != nullptr ? a.start_texts[i] : "");
  w->marc_tags[n] = nullptr;
  return mod_marc_create(w->msg, &mt->marc, w->marc_tags, nullptr, &w->parser);
}

// One file is one record of its attributes; a file whose attributes
// cannot be read is skipped with a warning.
void store_attributes(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  const char** values = nullptr;
  int32_t* lengths = nullptr;
  int r = mod_fat_get_file_attr(w->msg, &mod_table()->fat, w->parser, w->path, w->name, &values, &lengths);
  if (r < 0) {
    write_log_line(LOG_WARNING, "Warning: %s\n", w->msg);
    w->msg[0] = 0;
    return;
  }
  take_values(w, (char* const*)values, lengths, job->args.mark_count, false);
  r = store_record(w);
  if (r == 1) storing_set_common(job, 1);
  if (r < 0) fail(w, r);
}

int grow(T_STORING_WORKER* w, int which, const char* text) {
  char** slot = which == 0 ? &w->path : which == 1 ? &w->rel : &w->name;
  size_t n = strlen(text) + 1;
  if (w->sizes[which] < n) {
    char* p = (char*)sfile_mem_alloc(wsp_heap(), kFtbl7StoreWorkerTag, __LINE__, n);
    if (p == nullptr) {
      if (*slot != nullptr) (*slot)[0] = 0;
      return sy_msg(w->msg, "insufficient working memory %d (C5192).", (int)n);
    }
    if (*slot != nullptr) sfile_mem_free(wsp_heap(), *slot);
    *slot = p;
    w->sizes[which] = n;
  }
  memcpy(*slot, text, n);
  return 0;
}

void save_message(C_STORING_JOB* job, T_STORING_WORKER* w) {
  if (w->msg[0] == 0) return;
  bool failure = w->own < 0;
  if ((failure && !job->worker_msg_failure) || job->worker_msg[0] == 0) {
    snprintf(job->worker_msg, sizeof job->worker_msg, "%s", w->msg);
    job->worker_msg_failure = job->worker_msg_failure || failure;
  }
}

}  // namespace

void storing_set_common(C_STORING_JOB* job, int code) {
  int cur = job->common.load();
  while ((cur == 0 || (cur == 1 && code < 0)) && !job->common.compare_exchange_weak(cur, code)) {
  }
}

int storing_worker_start(T_STORING_WORKER* w, C_STORING_JOB* job, int index) {
  w->job = job;
  w->index = index;
  w->msg[0] = 0;
  memset(&w->img, 0, sizeof w->img);
  if (new_session_handle(w->msg, &w->session) < 0) {
    w->session = -1;
    return -1;
  }
  session_set_message_buffer(w->session, w->msg);
  if (C_SESSION* mine = hnd_session_record(w->session)) {
    hnd_store_shared(&mine->link_id, job->master_link);
    mine->task_id = thread_ctx_number();
  }
  const C_TABLE_SCHEMA* s = ftbl_schema(job->table);
  if (trec_init_record_image(&w->img, w->msg, s, wsp_heap()) < 0) return -1;
  w->img_ready = true;
  // The caller's binding only: its values and evaluation states stay its.
  const C_RECORD_IMAGE* c = job->caller_img;
  memcpy(w->img.bound, c->bound, sizeof(int32_t) * (size_t)c->bound_count);
  w->img.bound_count = c->bound_count;
  size_t n = (size_t)c->bound_count + 1;
  w->values = (const char**)sfile_mem_alloc(wsp_heap(), kFtbl7StoreWorkerTag, __LINE__, (sizeof(char*) + sizeof(int32_t)) * n);
  if (w->values == nullptr) return sy_msg(w->msg, "insufficient working memory %d (C5192).", (int)n);
  w->lengths = (int32_t*)(w->values + n);
  const T_STORING_ARGS& a = job->args;
  C_MODULE_TABLE* mt = mod_table();
  if (mt == nullptr) return sy_msg(w->msg, "module table not loaded.");
  if (tagged(job))
    return mod_fml_create(w->msg, &mt->fml, a.marks, a.field_count, a.start_texts, a.end_texts, a.value_kinds,
                          a.mark_count, conf_live(ts_conf()->max_field_size), wsp_heap(), &w->parser);
  if (a.format_kind == 4)
    return mod_fat_create(w->msg, &mt->fat, a.start_texts, a.mark_count, conf_live(ts_conf()->max_field_size), wsp_heap(),
                          &w->parser);
  if (a.format_kind == 5) {
    C_XML_BINDING* b = nullptr;
    int r = opxml_create(w->msg, &mt->xml, a.start_texts, a.mark_count, &b);
    w->parser = b;
    return r;
  }
  if (a.format_kind == 6) return create_marc(w, mt);
  return sy_msg(w->msg, "format kind %d not supported in this version.", a.format_kind);
}

int storing_worker_copy(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  int r = 0;
  if (grow(w, 0, job->path) < 0 || grow(w, 1, job->path + job->root_length) < 0 || grow(w, 2, job->name) < 0) {
    r = -1;
    fail(w, -1);
  }
  return r;
}

void storing_worker_file(T_STORING_WORKER* w) {
  if (w->own != 0 || w->path == nullptr || w->path[0] == 0) return;
  if (tagged(w->job))
    store_tagged(w);
  else if (w->job->args.format_kind == 5)
    store_xml(w);
  else if (w->job->args.format_kind == 6)
    store_marc(w);
  else
    store_attributes(w);
}

void storing_worker_end(T_STORING_WORKER* w) {
  C_STORING_JOB* job = w->job;
  char scratch[SY_MSG_SIZE];
  C_MODULE_TABLE* mt = mod_table();
  if (w->parser != nullptr && mt != nullptr) {
    if (tagged(job))
      mod_fml_destroy(scratch, &mt->fml, w->parser);
    else if (job->args.format_kind == 5)
      opxml_destroy(scratch, &mt->xml, (C_XML_BINDING*)w->parser);
    else if (job->args.format_kind == 6)
      mod_marc_destroy(scratch, &mt->marc, w->parser);
    else
      mod_fat_destroy(scratch, &mt->fat, w->parser);
  }
  w->parser = nullptr;
  if (w->img_ready) trec_free_record_image(&w->img);
  w->img_ready = false;
  for (int i = 0; i < 3; i++) {
    char* p = i == 0 ? w->path : i == 1 ? w->rel : w->name;
    if (p != nullptr) sfile_mem_free(wsp_heap(), p);
  }
  w->path = w->rel = w->name = nullptr;
  if (w->values != nullptr) sfile_mem_free(wsp_heap(), w->values);
  w->values = nullptr;
  if (w->marc_tags != nullptr) sfile_mem_free(wsp_heap(), w->marc_tags);
  w->marc_tags = nullptr;
  if (w->session >= 0) {
    session_set_message_buffer(w->session, nullptr);
    hnd_free_session(scratch, w->session);
  }
  w->session = -1;
  if (w->own < 0) storing_set_common(job, w->own);
  std::lock_guard<std::mutex> hold(job->lock);
  save_message(job, w);
}

void storing_job_release(C_STORING_JOB* job) {
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(job->lock);
    last = --job->refs == 0;
  }
  if (last) delete job;
}

void storing_worker_body(int index, void* argument) {
  C_STORING_JOB* job = (C_STORING_JOB*)argument;
  bool leave = false;
  {
    std::lock_guard<std::mutex> hold(job->lock);
    // The walk gave up on the workers and returned: the table may be gone,
    // only the job is left to let go of.
    if (job->abandoned) leave = true;
    else job->started++;
  }
  if (leave) return storing_job_release(job);
  thread_ctx_set_suffix(job->master_tag);
  T_STORING_WORKER* w = new (std::nothrow) T_STORING_WORKER();
  int r = w == nullptr ? -1 : storing_worker_start(w, job, index);
  {
    std::lock_guard<std::mutex> hold(job->lock);
    if (r < 0) job->start_failed++;
    else job->ready++;
    job->changed.notify_all();
  }
  if (w == nullptr) {
    storing_set_common(job, -1);
    std::lock_guard<std::mutex> hold(job->lock);
    if (!job->worker_msg_failure) snprintf(job->worker_msg, sizeof job->worker_msg, "insufficient working memory (C5192).");
    job->worker_msg_failure = true;
  } else {
    if (r < 0) fail(w, r);
    while (r >= 0) {
      std::unique_lock<std::mutex> l(job->lock);
      job->changed.wait(l, [&] { return job->slot_full || job->closed; });
      if (!job->slot_full) break;
      storing_worker_copy(w);
      job->slot_full = false;
      job->changed.notify_all();
      l.unlock();
      storing_worker_file(w);
      int common = job->common.load();
      if (common < 0 && w->own == 0) w->own = common;
    }
    storing_worker_end(w);
    delete w;
  }
  {
    std::lock_guard<std::mutex> hold(job->lock);
    job->finished++;
    job->changed.notify_all();
  }
  storing_job_release(job);
}
