// The sink sets that post a value's terms into the field's inverted file:
// insert for one new record, add and delete for a list of records; the
// single-keyword entries; the CPU yield.
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-gather.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rtm.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

std::atomic<int64_t> g_yield_steps{0};
std::atomic<int64_t> g_yield_sleeps{0};

enum { SET_INSERT, SET_ADD, SET_DELETE };

// One sink set's record: what it posts into and its outcome.
struct T_POSTING {
  int result;  // 0, or the first negative result; then nothing more is posted
  int set;
  uint32_t flags;  // of the field
  int session;
  char* msg;
  C_STORAGE_FILE* index;
  C_POST_DESC* desc;
  const C_MARKUP* markup;
  const int32_t* rowids;
  int count;
  bool bound;
  bool cached;  // the writer offers posts to the bulk run's posting cache
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  T_FPST_DESC_WRITER dw;
  T_FPST_TEXT_WRITER tw;
};

// The writer of posts with locations, bound on first use. While the index
// is in bulk mode the posts go to its posting cache, which writes them
// into their chains in long runs.
const T_FPST_WRITER* writer(T_POSTING* p) {
  if (!p->bound) {
    if (p->desc->post_cache != nullptr) {
      if (fpst_text_writer_open(&p->tw, p->desc, p->session) < 0) return nullptr;
      p->cached = true;
    } else {
      if (fpst_store_bind(&p->store, p->index, p->session, &p->ix) < 0) return nullptr;
      fpst_writer_bind(&p->dw, &p->ix, p->desc, p->session);
    }
    p->bound = true;
  }
  return p->cached ? &p->tw.w : &p->dw.w;
}

// A key as a NUL-terminated text for the calls and messages that want one.
const char* key_text(char* buf, size_t size, const char* key, int length) {
  size_t n = (size_t)length < size - 1 ? (size_t)length : size - 1;
  memcpy(buf, key, n);
  buf[n] = '\0';
  return buf;
}

// A new record's post of a text index, gathered for the transaction's
// write-back when the index takes it: 0 gathered, 1 to post it now,
// negative failure. A bad rowid is left to the direct path to report.
int gather_post(T_POSTING* p, const char* text, int length, int count, int klass, const uint16_t* locations) {
  const int32_t rowid = p->rowids[0];
  if (rowid < 0 || rowid > FPST_ROWID_MASK) return 1;
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  uint8_t entry[FPST_ENTRY_MAX];
  int elen = 0;
  if (fpst_encode_post(p->msg, rowid, count, klass, locations, entry, &elen) < 0) return -1;
  return fpst_gather_add(p->desc, p->session, text, length, entry, elen);
}

int post_term(T_POSTING* p, const char* text, int length, int count, int emphasis, const uint16_t* locations) {
  int type = fpst_post_type(p->desc);
  if (p->set == SET_INSERT && type == FPST_TYPE_TEXT) {
    int gathered = gather_post(p, text, length, count, emphasis, locations);
    if (gathered <= 0) return gathered;
  }
  const T_FPST_WRITER* w = nullptr;
  if (type == FPST_TYPE_TEXT && (w = writer(p)) == nullptr) return -1;
  switch (p->set) {
    case SET_INSERT:
      if (type == FPST_TYPE_TEXT) return fpst_insert_post(w, p->msg, text, length, count, emphasis, locations, p->rowids[0]);
      return fpst_insert_posts_of_keyword(p->desc, p->session, text, length, p->rowids[0]);
    case SET_ADD:
      if (type == FPST_TYPE_TEXT)
        return fpst_add_post_locations(w, p->msg, text, length, count, emphasis, locations, p->rowids, p->count);
      return fpst_merge_rowids_of_keyword(p->desc, p->session, text, length, p->rowids, p->count);
    default:
      if (type == FPST_TYPE_TEXT) return fpst_delete_rowids_by_keyword(w, p->msg, text, length, p->rowids, p->count);
      return fpst_delete_rowids_by_keyword_b(p->desc, p->session, text, length, p->rowids, p->count);
  }
}

void term_sink(_term_data* terms, int count, void* user) {
  T_POSTING* p = (T_POSTING*)user;
  ftix_cpu_yield();
  for (int i = 0; i < count && p->result >= 0; i++) {
    const _term_data& t = terms[i];
    const char* text = t.text;
    int length = t.length;
    rtm_value_of_term(p->markup, t.text, t.length, &text, &length);
    int emphasis = 0;
    rtm_emphasis_of_term(p->markup, (const uint32_t*)t.offsets, t.count, &emphasis);
    // A post keeps 3 bits of emphasis.
    if (emphasis > 7) emphasis = 7;
    int n = t.count > FTIX_MAX_LOCATIONS ? FTIX_MAX_LOCATIONS : t.count;
    int r = post_term(p, text, length, n, emphasis, (const uint16_t*)t.positions);
    if (r < 0) p->result = r;
  }
}

void key_sink(const char* key, int length, const char* source, void* user) {
  (void)source;
  T_POSTING* p = (T_POSTING*)user;
  ftix_cpu_yield();
  if (p->result < 0) return;
  int r;
  if (p->set == SET_INSERT) r = fpst_insert_posts_of_keyword(p->desc, p->session, key, length, p->rowids[0]);
  else if (p->set == SET_ADD) r = fpst_merge_rowids_of_keyword(p->desc, p->session, key, length, p->rowids, p->count);
  else r = fpst_delete_rowids_by_keyword_b(p->desc, p->session, key, length, p->rowids, p->count);
  if (r < 0) p->result = r;
}

void unique_key_sink(const char* key, int length, const char* source, void* user) {
  T_POSTING* p = (T_POSTING*)user;
  ftix_cpu_yield();
  if (p->result < 0) return;
  char shown[64], whole[BTR_MAX_KEY_LEN + 1];
  int r;
  if (p->set == SET_DELETE) {
    r = fpst_delete_key_posts(p->desc, p->session, key_text(whole, sizeof whole, key, length));
  } else if (p->set == SET_ADD && p->count != 1) {
    r = sy_msg(p->msg, "key '%s' must be unique (C214-%d).", key_text(shown, sizeof shown, key, length), p->count);
  } else {
    // Messages name the value: a text key is its value's bytes; a number's
    // source is the word it was made from, a NUL-terminated text.
    bool text_key = fval_kind(p->flags) == FVAL_TEXT || source == nullptr;
    const char* named = text_key ? key : source;
    int named_length = text_key ? length : (int)strnlen(source, TOK_WORD_SIZE);
    char text[64];
    sy_shorten_name(text, sizeof text, key_text(whole, sizeof whole, named, named_length));
    r = fpst_insert_unique_post(p->desc, p->session, key, length, text, p->rowids[0]);
  }
  if (r < 0) p->result = r;
}

struct T_IMAGE_POST {
  T_POSTING* p;
};

void post_image_key(const char* key, void* ctx) {
  T_POSTING* p = ((T_IMAGE_POST*)ctx)->p;
  if (p->result < 0) return;
  int r;
  const int n = FTIX_IMAGE_KEY_LENGTH;
  if (p->set == SET_INSERT) r = fpst_insert_posts_of_keyword(p->desc, p->session, key, n, p->rowids[0]);
  else if (p->set == SET_ADD) r = fpst_merge_rowids_of_keyword(p->desc, p->session, key, n, p->rowids, p->count);
  else r = fpst_delete_rowids_by_keyword_b(p->desc, p->session, key, n, p->rowids, p->count);
  if (r < 0) p->result = r;
}

// An image value's keys are the same for every set, so a delete finds
// the posts that the insert made.
void image_sink(const uint8_t* a, int count_a, const uint8_t* b, int count_b, void* user) {
  T_POSTING* p = (T_POSTING*)user;
  ftix_cpu_yield();
  T_IMAGE_POST ctx = {p};
  ftix_image_keys(0, a, count_a, post_image_key, &ctx);
  ftix_image_keys(1, b, count_b, post_image_key, &ctx);
}

void audio_sink(const uint32_t* codes, const int32_t* location_counts, const uint16_t* const* locations, int count,
                void* user) {
  T_POSTING* p = (T_POSTING*)user;
  ftix_cpu_yield();
  const T_FPST_WRITER* w = writer(p);
  if (w == nullptr) {
    p->result = -1;
    return;
  }
  for (int i = 0; i < count && p->result >= 0; i++) {
    char key[FTIX_AUDIO_KEY_SIZE];
    ftix_audio_key(codes[i], key);
    int n = location_counts[i] > FTIX_AUDIO_LOCATIONS ? FTIX_AUDIO_LOCATIONS : location_counts[i];
    int r;
    const int k = FTIX_AUDIO_KEY_LENGTH;
    if (p->set == SET_INSERT) r = fpst_insert_post(w, p->msg, key, k, n, 0, locations[i], p->rowids[0]);
    else if (p->set == SET_ADD) r = fpst_add_post_locations(w, p->msg, key, k, n, 0, locations[i], p->rowids, p->count);
    else r = fpst_delete_rowids_by_keyword(w, p->msg, key, k, p->rowids, p->count);
    if (r < 0) p->result = r;
  }
}

void posting_init(T_POSTING* p, int set, uint32_t flags, int session, C_STORAGE_FILE* index, const int32_t* rowids,
                  int count) {
  memset(p, 0, sizeof *p);
  p->set = set;
  p->flags = flags;
  p->session = session;
  p->msg = session_message_buffer(session);
  p->index = index;
  p->desc = fpst_descriptor(index);
  p->rowids = rowids;
  p->count = count;
}

T_TERM_SINKS sinks_of(T_POSTING* p) { return {term_sink, key_sink, unique_key_sink, image_sink, audio_sink, p}; }

int run_set(int set, int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
            int restore, int language, int charset, const int32_t* rowids, int count) {
  T_POSTING p;
  posting_init(&p, set, field->type.flags, session, index, rowids, count);
  if (p.desc == nullptr) return sy_msg(p.msg, "%d is no open inverted file.", index ? index->entry.file_no : -1);
  C_MARKUP* markup = nullptr;
  if ((field->type.flags & FT_TEXT) && rtm_parse(p.msg, value, length, restore, &markup) < 0) return -1;
  p.markup = markup;
  T_TERM_SINKS s = sinks_of(&p);
  int r = ftix_index_field(session, field, value, length, language, charset, &s);
  if (p.cached) fpst_text_writer_close(&p.tw);
  rtm_free(markup);
  if (r < 0) return r;
  return p.result;
}

// One keyword through the set's sink for the field's type: the term sink
// of a TEXT field, the unique-key sink of a UNIQUE one, the key sink of
// any other but IMAGE.
int post_keyword(T_POSTING* p, const char* keyword, const uint16_t* locations, int count) {
  int length = keyword != nullptr ? (int)strlen(keyword) : 0;
  if (p->flags & FT_TEXT) {
    _term_data t = {const_cast<char*>(keyword), length, count > FTIX_MAX_LOCATIONS ? FTIX_MAX_LOCATIONS : count,
                    const_cast<uint16_t*>(locations), nullptr};
    term_sink(&t, 1, p);
  } else if (p->flags & FT_UNIQUE) {
    unique_key_sink(keyword, length, keyword, p);
  } else if (!(p->flags & FT_IMAGE)) {
    key_sink(keyword, length, keyword, p);
  }
  return p->result;
}

}  // namespace

void ftix_cpu_yield(void) {
  int32_t limit = conf_live(ts_conf()->rlimit_cpu);
  // 0 and below ask for no yield (and are no divisor).
  if (limit <= 0 || limit >= 10000) return;
  int64_t step = g_yield_steps.fetch_add(1, std::memory_order_relaxed) + 1;
  if (step % limit == 0) {
    g_yield_sleeps.fetch_add(1, std::memory_order_relaxed);
    sy_sleep_ms(1);
  }
}

void ftix_cpu_yield_counts(int64_t* steps, int64_t* sleeps) {
  *steps = g_yield_steps.load(std::memory_order_relaxed);
  *sleeps = g_yield_sleeps.load(std::memory_order_relaxed);
}

void ftix_image_keys(int digit, const uint8_t* bytes, int count, void (*emit)(const char* key, void* ctx),
                     void* ctx) {
  for (int p = 0; p < count; p++) {
    int x = bytes[p];
    for (int d = x - 2; d <= x + 2; d++) {
      if (d < 0 || d > 255) continue;
      char key[16];
      snprintf(key, sizeof key, "%d%02d%03d", digit, p % 100, d);
      emit(key, ctx);
    }
  }
}

void ftix_audio_key(uint32_t code, char* out) { snprintf(out, FTIX_AUDIO_KEY_SIZE, "%08X", code); }

int ftix_insert_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
                      int restore, int language, int charset, int32_t rowid) {
  return run_set(SET_INSERT, session, index, field, value, length, restore, language, charset, &rowid, 1);
}

int ftix_add_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
                   int language, int charset, const int32_t* rowids, int count) {
  return run_set(SET_ADD, session, index, field, value, length, 1, language, charset, rowids, count);
}

int ftix_delete_terms(int session, C_STORAGE_FILE* index, const T_FIELD_INFO* field, char* value, int length,
                      int language, int charset, const int32_t* rowids, int count) {
  return run_set(SET_DELETE, session, index, field, value, length, 0, language, charset, rowids, count);
}

int ftix_insert_keyword(int session, C_STORAGE_FILE* index, uint32_t flags, const char* keyword, int32_t rowid,
                        const uint16_t* locations, int count) {
  T_POSTING p;
  posting_init(&p, SET_ADD, flags, session, index, &rowid, 1);
  if (p.desc == nullptr) return sy_msg(p.msg, "%d is no open inverted file.", index ? index->entry.file_no : -1);
  int32_t rows = 0;
  if (fpst_base_rowid_count(p.desc, session, &rows) < 0) {
    log_error_site(p.msg, __FILE__, __LINE__);
    return -1;
  }
  if (rowid < 0 || rowid >= rows) return sy_msg(p.msg, "rowid %d out of range.", rowid);
  if ((flags & FT_TEXT) && count <= 0) return sy_msg(p.msg, "no location data.");
  return post_keyword(&p, keyword, locations, count);
}

int ftix_delete_keyword(int session, C_STORAGE_FILE* index, uint32_t flags, const char* keyword,
                        const int32_t* rowids, int count) {
  T_POSTING p;
  posting_init(&p, SET_DELETE, flags, session, index, rowids, count);
  if (p.desc == nullptr) return sy_msg(p.msg, "%d is no open inverted file.", index ? index->entry.file_no : -1);
  return post_keyword(&p, keyword, nullptr, 0);
}
