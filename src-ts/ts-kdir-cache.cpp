// The key directory's side of bulk loading: attaching a key cache, loading
// the directory into it and writing it back.
#include <string.h>

#include "src-ts/ts-btrcur.h"
#include "src-ts/ts-btrio.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-kcache.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

static char* smsg(int session) {
  return session_message_buffer(session);
}

void btr_attach_key_cache(C_BTREE* t, C_KEY_CACHE* cache) {
  // The cache's keyword hash stays on: a bulk run looks up the keyword of
  // every post, and most of them are keys the cache holds.
  t->key_cache = cache;
}

void btr_detach_key_cache(C_BTREE* t) {
  t->key_cache = nullptr;
}

int btr_load_key_cache(int session, C_BTREE* t) {
  C_KEY_CACHE* c = t->key_cache;
  if (c == nullptr) return 0;
  // Cache numbers are directory numbers; a cache holding keys already
  // would give them to the wrong texts.
  if (c->m_n_key != 0)
    return sy_msg(smsg(session), "key cache is not empty (%d keys).", c->m_n_key);
  int32_t count;
  if (btrio_parr_count(session, t->volume_id, t->file_no, t->kdir_header, &count) < 0) return -1;
  T_KDIR_TEXT_MEMO memo = {nullptr, -1, nullptr, nullptr};
  int r = 0;
  for (int32_t k = 0; k < count && !ckey_is_full(c); k++) {
    const char* text;
    T_KEY_DATA d;
    if (kdir_text_of(session, t, k, &memo, &text) < 0 || btr_keydata_get_all(session, t, k, &d) < 0) {
      r = -1;
      break;
    }
    int32_t got;
    if (ckey_add_key(smsg(session), c, text, (int32_t)strlen(text), d.w, d.w[2], d.w[3], d.w[4], &got) < 0) {
      // A full cache is no failure: the rest stays served from disk.
      smsg(session)[0] = '\0';
      break;
    }
    c->m_n_on_disk = got + 1;
  }
  kdir_text_release(session, &memo);
  return r;
}

static int write_back_data(int session, C_BTREE* t, C_KEY_CACHE* c, int32_t k) {
  const char* text;
  T_KEY_DATA d;
  if (ckey_get_entry(smsg(session), c, k, &text, d.w, &d.w[2], &d.w[3], &d.w[4]) < 0) return -1;
  if (btr_keydata_write(session, t, k, &d) < 0) return -1;
  return ckey_put_last_rowid(smsg(session), c, k, -1);
}

static int write_back_key(int session, C_BTREE* t, C_KEY_CACHE* c, int32_t k) {
  const char* text;
  T_KEY_DATA d;
  if (ckey_get_entry(smsg(session), c, k, &text, d.w, &d.w[2], &d.w[3], &d.w[4]) < 0) return -1;
  int32_t out;
  if (btr_store_key(session, t, text, (int)strlen(text), k, &d, &out) < 0) return -1;
  return ckey_put_last_rowid(smsg(session), c, k, -1);
}

int btr_flush_key_cache(int session, C_BTREE* t, int32_t n_stored) {
  C_KEY_CACHE* c = t->key_cache;
  if (c == nullptr) return 0;
  const int32_t n = c->m_n_key;
  // Keys loaded from the directory keep their stored texts: storing them
  // again would add every text once more on each run.
  int32_t b = n_stored > c->m_n_on_disk ? n_stored : c->m_n_on_disk;
  if (b > n) b = n;
  if (b < 0) b = 0;
  for (int32_t k = 0; k < b; k++)
    if (write_back_data(session, t, c, k) < 0) return -1;

  // New texts go in key order, so that keys which sort together share text
  // pages.
  int32_t stored = 0;
  if (b < n) {
    C_KEY_CONDITION cond;
    kcond_zero(&cond);
    if (kcond_set_all(&cond, smsg(session)) < 0) {
      kcond_free(&cond);
      return -1;
    }
    C_BTREE_CURSOR cur;
    int32_t k;
    int r = btr_cursor_first(session, t, &cond, nullptr, &k, &cur);
    while (r == 0) {
      if (k >= b && k < n) {
        if (write_back_key(session, t, c, k) < 0) {
          r = -1;
          break;
        }
        stored++;
      }
      r = btr_cursor_next(session, t, &cond, nullptr, &k, &cur);
    }
    kcond_free(&cond);
    if (r < 0) return -1;
    if (btrio_parr_raise_count(session, t->volume_id, t->file_no, t->kdir_header, n) < 0) return -1;
  }
  if (conf_live(ts_conf()->weak_key_check) || stored == n - b) return 0;
  for (int32_t k = 0; k < n; k++) {
    T_KEY_ENTRY* e = ckey_entry(smsg(session), c, k);
    if (e == nullptr || e->last_rowid == -1) continue;
    write_log_line(LOG_ERROR, "key %d '%s'(%02X, %d) not flushed.\n", k, e->keyword,
                   (unsigned)(uint8_t)e->keyword[0], (int)strlen(e->keyword));
  }
  return sy_msg(smsg(session), "unflushed key data (%d,%d,%d).", b, n, stored);
}
