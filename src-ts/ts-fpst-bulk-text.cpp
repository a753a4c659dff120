// The text-post writer of an open index with the posting cache wired in;
// see ts-fpst-bulk.h.
#include <string.h>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text-int.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// Texts of the descriptor's calls land in the session's buffer; the writer
// reads them from the buffer it passed.
int relay(T_FPST_TEXT_WRITER* tw, char* msg, int rc) {
  char* own = session_message_buffer(tw->session);
  if (rc < 0 && msg != nullptr && msg != own) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return rc;
}

int find_word(void* ctx, char* msg, const char* text, int len, int32_t* key) {
  T_FPST_TEXT_WRITER* tw = (T_FPST_TEXT_WRITER*)ctx;
  return relay(tw, msg, fpst_find_key(tw->d, tw->session, key, text, len));
}

int create_word(void* ctx, char* msg, const char* text, int len, const T_KEY_POSTS* data, int32_t* key) {
  T_FPST_TEXT_WRITER* tw = (T_FPST_TEXT_WRITER*)ctx;
  C_BTREE* t = tw->d->file->btree;
  const int rc = btr_insert(tw->session, t, text, len, data->head.w0, data->head.w1, data->post_count,
                            data->occurrences, key, nullptr, nullptr);
  if (rc != 0) return relay(tw, msg, rc);
  // The tree starts word 4 at 0; the writer keeps the last rowid there.
  return relay(tw, msg, btr_keydata_set_word4(tw->session, t, *key, data->last_rowid));
}

// The session's message stays as it was: the text only decorates another
// failure's message.
int key_word(void* ctx, char*, int32_t key, char* buf, int size) {
  T_FPST_TEXT_WRITER* tw = (T_FPST_TEXT_WRITER*)ctx;
  fpst_key_text_or_dashes(tw->d, tw->session, key, buf, size);
  return 0;
}

// 0 held, -1 not taken, other negative values a failed write-back.
int offer(void* ctx, char* msg, int32_t key, const uint8_t* entry, int length) {
  T_FPST_TEXT_WRITER* tw = (T_FPST_TEXT_WRITER*)ctx;
  C_POST_CACHE* c = tw->d->post_cache;
  if (c == nullptr || !cpost_covers(c, key)) return -1;
  const int rc = cpost_cache_add(c, msg, &tw->sink, key, entry, length);
  if (rc == 0) return 0;
  if (rc > 0) return -1;
  return rc == -1 ? -2 : rc;
}

int write_back(void* ctx, char* msg, int32_t key, const uint8_t* data, int length) {
  T_FPST_TEXT_WRITER* tw = (T_FPST_TEXT_WRITER*)ctx;
  return fpst_append_entries_locked(&tw->w, msg, key, data, length);
}

}  // namespace

int fpst_text_writer_open(T_FPST_TEXT_WRITER* tw, C_POST_DESC* d, int session) {
  memset(tw, 0, sizeof *tw);
  tw->d = d;
  tw->session = session;
  if (fpst_store_bind(&tw->store, d->file, session, &tw->ix) < 0) return -1;
  T_FPST_WRITER_LOCKS unused;
  fpst_writer_init(&tw->w, &tw->ix, {tw, find_word, create_word}, &unused);
  tw->w.key_text = key_word;
  tw->w.index_lock = &d->index_lock;
  tw->w.posting_lock = &d->posting_lock;
  tw->w.key_under_update = &d->key_under_update;
  tw->w.session = session;
  const C_CONF* conf = ts_conf();
  const int32_t max_post_size = conf_live(conf->max_post_size);
  if (max_post_size > 0) tw->w.max_post_size = max_post_size;
  tw->w.reservation_factor = conf_live(conf->post_reservation_factor);
  tw->w.exclusive_lookup = conf->exclusive_keyword_lookup;
  tw->w.cache = tw;
  tw->w.cache_offer = offer;
  tw->sink = {tw, write_back};
  return 0;
}

void fpst_text_writer_close(T_FPST_TEXT_WRITER* tw) {
  tw->w.cache = nullptr;
}
