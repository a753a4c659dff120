// The field pass of record delete: the terms of a batch of records gathered
// into the delete key hash and removed from the field's inverted file once
// per key.
//
// A pass that fills the key hash stops before the record it was gathering;
// the terms gathered so far (that record's first ones among them) are
// removed, and the next pass starts again at that record with the hash
// reset. Removing a rowid a key no longer holds changes nothing, so the
// record's terms removed twice are harmless.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rtm.h"
#include "src-ts/ts-tdel-hash.h"
#include "src-ts/ts-tdel-int.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kTdelTermsTag[] = "src-ts/ts-tdel-terms";

std::atomic<int32_t> g_buffers{0};
std::atomic<int32_t> g_buffer_size{0};

enum { GATHER_OK = 0, GATHER_FULL = 1 };

// One record's gathering through the indexer's sinks.
struct T_GATHER {
  int session;
  char* msg;
  C_POST_DESC* desc;
  C_DELETE_KEY_HASH* hash;
  const C_MARKUP* markup;
  int32_t rowid;
  int result;  // GATHER_OK, GATHER_FULL, or the first failure
};

// One key of the record: absent keys are passed over.
void gather_key(T_GATHER* g, const char* key, int length, int terms) {
  ftix_cpu_yield();
  if (g->result != GATHER_OK) return;
  int32_t no = -1;
  int r = fpst_find_key(g->desc, g->session, &no, key, length);
  if (r < 0) {
    g->result = r;
    return;
  }
  if (r == 1) return;
  if (dkh_add(g->hash, g->msg, no, g->rowid) != 0) {
    if (terms > 0) write_log_line(LOG_WARNING, "Warning: no memory in key hash (%d,%d).\n", no, terms);
    g->result = GATHER_FULL;
  }
}

void term_sink(_term_data* terms, int count, void* user) {
  T_GATHER* g = (T_GATHER*)user;
  for (int i = 0; i < count && g->result == GATHER_OK; i++) {
    const char* text = terms[i].text;
    int length = terms[i].length;
    rtm_value_of_term(g->markup, terms[i].text, terms[i].length, &text, &length);
    gather_key(g, text, length, count);
  }
}

void key_sink(const char* key, int length, const char* source, void* user) {
  (void)source;
  gather_key((T_GATHER*)user, key, length, 0);
}

void emit_image_key(const char* key, void* ctx) { gather_key((T_GATHER*)ctx, key, FTIX_IMAGE_KEY_LENGTH, 0); }

// An image value's keys are those its insert posted, so they go with it.
void image_sink(const uint8_t* a, int count_a, const uint8_t* b, int count_b, void* user) {
  ftix_image_keys(0, a, count_a, emit_image_key, user);
  ftix_image_keys(1, b, count_b, emit_image_key, user);
}

void audio_sink(const uint32_t* codes, const int32_t* location_counts, const uint16_t* const* locations, int count,
                void* user) {
  (void)location_counts, (void)locations;
  for (int i = 0; i < count; i++) {
    char key[FTIX_AUDIO_KEY_SIZE];
    ftix_audio_key(codes[i], key);
    gather_key((T_GATHER*)user, key, FTIX_AUDIO_KEY_LENGTH, 0);
  }
}

// GATHER_OK, GATHER_FULL or a failure.
int gather_value(int session, const T_FIELD_INFO* field, C_POST_DESC* desc, C_DELETE_KEY_HASH* hash,
                 const char* value, int32_t length, int language, int charset, int32_t rowid) {
  char* msg = session_message_buffer(session);
  int r = task_abort_poll(task_abort_record(), msg, session);
  if (r < 0) return r;
  // The markup is parsed in place: a copy, so the image keeps its value.
  char* copy = nullptr;
  C_MARKUP* markup = nullptr;
  if ((field->type.flags & FT_TEXT) && rtm_has_markup(value, length)) {
    copy = (char*)sfile_mem_alloc(wsp_heap(), kTdelTermsTag, __LINE__, (size_t)length + 1);
    if (copy == nullptr) return sy_msg(msg, "cannot allocate %d byte (C9283).", length + 1);
    memcpy(copy, value, (size_t)length);
    copy[length] = 0;
    if ((r = rtm_parse(msg, copy, length, 0, &markup)) < 0) {
      sfile_mem_free(wsp_heap(), copy);
      return r;
    }
    value = copy;
  }
  T_GATHER g = {session, msg, desc, hash, markup, rowid, GATHER_OK};
  T_TERM_SINKS sinks = {term_sink, key_sink, key_sink, image_sink, audio_sink, &g};
  r = ftix_index_field(session, field, value, length, language, charset, &sinks);
  rtm_free(markup);
  if (copy != nullptr) sfile_mem_free(wsp_heap(), copy);
  return r < 0 ? r : g.result;
}

struct T_REMOVAL {
  int session;
  char* msg;
  C_POST_DESC* desc;
  int32_t* ids;
  int32_t capacity;
  int keys;
};

int remove_entry(const T_DELETE_KEY_ENTRY* e, void* ctx) {
  T_REMOVAL* x = (T_REMOVAL*)ctx;
  if (e->count > x->capacity) {
    int32_t* bigger = (int32_t*)sfile_mem_alloc(wsp_heap(), kTdelTermsTag, __LINE__, sizeof(int32_t) * (size_t)e->count);
    if (bigger == nullptr) return sy_msg(x->msg, "insufficient working memory (C370).");
    if (x->ids != nullptr) sfile_mem_free(wsp_heap(), x->ids);
    x->ids = bigger;
    x->capacity = e->count;
  }
  dkh_entry_rowids(e, x->ids);
  int r = fpst_delete_rowids(x->desc, x->session, e->key, x->ids, e->count);
  if (r < 0) return r;
  x->keys++;
  return 0;
}

// The keys removed, or a failure.
int remove_gathered(int session, C_POST_DESC* desc, const C_DELETE_KEY_HASH* hash) {
  char* msg = session_message_buffer(session);
  int r = task_abort_poll(task_abort_record(), msg, session);
  if (r < 0) return r;
  T_REMOVAL x = {session, msg, desc, nullptr, 0, 0};
  r = dkh_walk(hash, remove_entry, &x);
  if (x.ids != nullptr) sfile_mem_free(wsp_heap(), x.ids);
  return r < 0 ? r : x.keys;
}

struct T_PASS {
  int session;
  C_STORAGE_FILE* table;
  int field_no;
  const T_FIELD_INFO* field;
  C_POST_DESC* desc;
  C_DELETE_KEY_HASH* hash;
  C_RECORD_IMAGE* img;
  tdel_compare_hook hook;
  void* ctx;
  int32_t* gathered;  // or null
};

// One pass from list position first: *consumed records passed, *taken of
// them gathered (their ids at gathered + *taken_before). GATHER_FULL when
// the hash filled, or a failure.
int run_pass(T_PASS* p, const int32_t* rowids, int first, int count, int* consumed, int* taken, int taken_before) {
  char* msg = session_message_buffer(p->session);
  *consumed = 0;
  *taken = 0;
  dkh_reset(p->hash);
  int r = 0;
  for (int i = first; i < count; i++) {
    int32_t rowid = rowids[i];
    T_RECORD_ADDR addr;
    int state = ACLB_BEYOND;
    if ((r = aclb_get_state(p->table, p->session, rowid, &addr, &state)) < 0) break;
    if (state != ACLB_LIVE && state != ACLB_TRASHED) {
      ++*consumed;
      continue;
    }
    const char* value = nullptr;
    int32_t length = 0;
    int language = 0, charset = 0;
    r = trio_read_stored_field(p->session, p->table, p->img, rowid, p->field_no, &value, &length, &language, &charset);
    // A record left with posts it no longer has a value for could never
    // lose them: its change fails instead.
    if (r == 1) r = sy_msg(msg, "field %d of record %d cannot be read.", p->field_no, rowid);
    if (r < 0) break;
    if (p->hook != nullptr) {
      r = p->hook(p->ctx, i, value, length, language, charset);
      if (r < 0) break;
      if (r == 0) {
        ++*consumed;
        continue;
      }
    }
    r = gather_value(p->session, p->field, p->desc, p->hash, value, length, language, charset, rowid);
    if (r != GATHER_OK) break;
    if (p->gathered != nullptr) p->gathered[taken_before + *taken] = rowid;
    ++*taken;
    ++*consumed;
  }
  if (r < 0) {
    log_error_site(msg, kTdelTermsTag, __LINE__);
    return r;
  }
  int full = r;
  int keys = remove_gathered(p->session, p->desc, p->hash);
  return keys < 0 ? keys : full;
}

}  // namespace

void tdel_set_key_hash_size(const T_DKH_SIZE* size) {
  g_buffers.store(size ? size->buffers : 0, std::memory_order_relaxed);
  g_buffer_size.store(size ? size->buffer_size : 0, std::memory_order_relaxed);
}

int tdel_remove_field_terms_sized(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count,
                                  int field_no, tdel_compare_hook hook, void* ctx, int32_t* gathered,
                                  int* gathered_count, const T_DKH_SIZE* size) {
  char* msg = session_message_buffer(session);
  *gathered_count = 0;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table not opened.");
  if (field_no < 0 || field_no >= s->field_count) return sy_msg(msg, "invalid field number %d.", field_no);
  const T_FIELD_INFO* field = &s->fields[field_no];
  if (!field->indexed || count <= 0) return 0;
  C_POST_DESC* desc = fpst_descriptor(s->index_files[field_no]);
  if (desc == nullptr) return sy_msg(msg, "%d is no open inverted file.", field->index_file_no);
  int32_t buffers = size->buffers, buffer_size = size->buffer_size;
  if (buffers <= 0) {
    buffers = dkh_buffer_count(wsp_heap() != nullptr ? sy_heap_free_kb(wsp_heap()) : 0);
    buffer_size = DKH_BUFFER_SIZE;
  }
  C_DELETE_KEY_HASH* hash = (C_DELETE_KEY_HASH*)sfile_mem_alloc(wsp_heap(), kTdelTermsTag, __LINE__, sizeof *hash);
  if (hash == nullptr) return sy_msg(msg, "insufficient working memory (C9284).");
  C_RECORD_IMAGE* img = (C_RECORD_IMAGE*)sfile_mem_alloc(wsp_heap(), kTdelTermsTag, __LINE__, sizeof *img);
  int r = img == nullptr ? sy_msg(msg, "insufficient working memory (C9284).") : 0;
  if (r == 0 && (r = dkh_init(hash, msg, wsp_heap(), buffers, buffer_size)) == 0) {
    if ((r = trec_init_record_image(img, msg, s, wsp_heap())) == 0) {
      T_PASS p = {session, table, field_no, field, desc, hash, img, hook, ctx, gathered};
      int done = 0, fulls = 0, taken = 0;
      while (r >= 0 && done < count) {
        int consumed = 0, got = 0;
        r = run_pass(&p, rowids, done, count, &consumed, &got, taken);
        if (r < 0) break;
        if (r == GATHER_FULL && ++fulls > 10) {
          r = sy_msg(msg, "memory used up temporarily (%d,%d,%d).", field_no, done + consumed, count);
        } else if (consumed == 0) {
          r = sy_msg(msg, "cannot continue operation %d/%d/%d.", field_no, done, count);
        }
        done += consumed;
        taken += got;
      }
      *gathered_count = taken;
      trec_free_record_image(img);
    }
    dkh_free(hash);
  }
  if (img != nullptr) sfile_mem_free(wsp_heap(), img);
  sfile_mem_free(wsp_heap(), hash);
  if (r < 0) log_error_site(msg, kTdelTermsTag, __LINE__);
  return r < 0 ? r : 0;
}

int tdel_remove_field_terms(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int field_no,
                            tdel_compare_hook hook, void* ctx, int32_t* gathered, int* gathered_count) {
  T_DKH_SIZE size = {g_buffers.load(std::memory_order_relaxed), g_buffer_size.load(std::memory_order_relaxed)};
  return tdel_remove_field_terms_sized(session, table, rowids, count, field_no, hook, ctx, gathered, gathered_count,
                                       &size);
}
