// Text-post writer over a posting descriptor; see ts-fpst-post-bind.h.
#include "src-ts/ts-fpst-post-bind.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text-int.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

// The session's text, where the key directory left it, into the caller's.
static int pass_on(const T_FPST_DESC_WRITER* dw, char* msg) {
  char* own = session_message_buffer(dw->session);
  if (msg && own && msg != own) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return -1;
}

static int desc_find(void* c, char* msg, const char* text, int len, int32_t* key) {
  T_FPST_DESC_WRITER* dw = (T_FPST_DESC_WRITER*)c;
  int r = fpst_find_key(dw->d, dw->session, key, text, len);
  return r < 0 ? pass_on(dw, msg) : r;
}

// The caller holds the index lock exclusive.
static int desc_create(void* c, char* msg, const char* text, int len, const T_KEY_POSTS* data, int32_t* key) {
  T_FPST_DESC_WRITER* dw = (T_FPST_DESC_WRITER*)c;
  if (!dw->d->file || !dw->d->file->btree) return sy_msg(msg, "%s is no open inverted file.", dw->ix->name);
  int r = btr_insert(dw->session, dw->d->file->btree, text, len, data->head.w0, data->head.w1, data->post_count,
                     data->occurrences, key, nullptr, nullptr);
  if (r < 0) return pass_on(dw, msg);
  if (r == 1) return 1;
  // The B-tree starts word 4 at 0; the key's last rowid is the writer's.
  if (dw->ix->keys.set(dw->ix->keys.ctx, msg, *key, data) < 0) return -1;
  return 0;
}

// The session's message stays as it was: the text only decorates another
// failure's message.
static int desc_text(void* c, char*, int32_t key, char* buf, int size) {
  T_FPST_DESC_WRITER* dw = (T_FPST_DESC_WRITER*)c;
  fpst_key_text_or_dashes(dw->d, dw->session, key, buf, size);
  return 0;
}

void fpst_writer_bind(T_FPST_DESC_WRITER* dw, const T_FPST_INDEX* ix, C_POST_DESC* d, int session) {
  dw->d = d;
  dw->ix = ix;
  dw->session = session;
  T_FPST_WRITER* w = &dw->w;
  memset(w, 0, sizeof *w);
  w->ix = ix;
  w->words = {dw, desc_find, desc_create};
  w->key_text = desc_text;
  w->index_lock = &d->index_lock;
  w->posting_lock = &d->posting_lock;
  w->key_under_update = &d->key_under_update;
  w->session = session;
  const C_CONF* c = ts_conf();
  const int32_t max_post_size = conf_live(c->max_post_size);
  w->max_post_size = max_post_size > 0 ? max_post_size : 350000;
  w->reservation_factor = conf_live(c->post_reservation_factor);
  w->exclusive_lookup = c->exclusive_keyword_lookup ? 1 : 0;
  w->post_cache = d->post_cache;
}
