// The term recognizer's stand-in run step; see mk-recognizer.h.
#include "keywords/mk-recognizer.h"

#include <string.h>

#include "keywords/mk-codes.h"
#include "keywords/mk-conv.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-reader.h"
#include "keywords/mk-stopword.h"

int mardok_recognizer_init(mardok_recognizer* r, const mardok_dictionary* dic, char*** stop_words,
                           int32_t* stop_count, C_PAGE_HEAP* heap) {
  memset(r, 0, sizeof *r);
  r->dic = dic;
  r->stop_words = stop_words;
  r->stop_count = stop_count;
  int rc = sy_mbl_init(&r->found_mbl, 64, 0x40000, heap);
  if (rc == 0) rc = sy_mbl_init(&r->arena, 256, 0x20000, heap);
  if (rc < 0) {
    mardok_recognizer_free(r);
    return rc;
  }
  mardok_array_attach(&r->found, &r->found_mbl, sizeof(_term_data));
  return 0;
}

void mardok_recognizer_free(mardok_recognizer* r) {
  sy_mbl_finalize(&r->found_mbl);
  sy_mbl_finalize(&r->arena);
}

int mardok_recognizer_reset(mardok_recognizer* r, int64_t) {
  sy_mbl_reset(&r->found_mbl);
  sy_mbl_reset(&r->arena);
  mardok_array_attach(&r->found, &r->found_mbl, sizeof(_term_data));
  r->word_number = -1;
  r->line_number = -1;
  r->word_in_line = -1;
  return 0;
}

int mardok_token_bytes(char* msg, const uint32_t* codes, int n_codes, int in_cs, int out_cs, char* dst, int capacity,
                       int* n) {
  char tmp[4 * 256 + 8];
  int k = 0;
  if (n_codes > 256) n_codes = 256;
  for (int i = 0; i < n_codes; i++) {
    int len = 0;
    if (in_cs == MARDOK_CHARSET_UTF8) {
      mardok_utf8_encode(tmp + k, &len, codes[i]);
    } else {
      char b[3];
      mardok_code_to_bytes(b, codes[i]);
      len = (int)strlen(b);
      memcpy(tmp + k, b, (size_t)len);
    }
    k += len;
  }
  tmp[k] = 0;
  if (in_cs == out_cs) {
    if (k >= capacity) k = capacity - 1;
    memcpy(dst, tmp, (size_t)k);
    dst[k] = 0;
    *n = k;
    return 0;
  }
  int rc = in_cs == MARDOK_CHARSET_KSC ? mardok_ksc_to_utf8(msg, tmp, k, dst, capacity, n)
                                       : mardok_utf8_to_ksc(msg, tmp, k, dst, capacity, n);
  return rc < 0 ? rc : 0;
}

int mardok_extract_run(mardok_recognizer* r, char* msg, _term_data** found, int32_t* n_found, uint32_t* const* texts,
                       int32_t n, const uint32_t* kinds, const int32_t* offsets, const char*, int64_t, int in_cs,
                       int out_cs) {
  int rc = 0;
  if (r->line_by_line) {
    r->line_number++;
    r->word_in_line = -1;
  }
  for (int32_t i = 0; i < n && rc == 0; i++) {
    if (i == 0 || (kinds[i] & MARDOK_SPACE_BEFORE)) {
      r->word_number++;
      r->word_in_line++;
    }
    int kind = (int)(kinds[i] & 0xFF);
    if (kind >= 18) continue;
    if (r->stop_enn && kind == MARDOK_KIND_LATIN) continue;
    if (r->stop_nud && kind >= 12 && kind <= 17) continue;
    int n_codes = 0;
    while (texts[i][n_codes]) n_codes++;
    int cap = 4 * n_codes + 4;
    char* bytes = (char*)sy_mbl_alloc(&r->arena, cap);
    if (bytes == nullptr) {
      rc = -8;
      break;
    }
    int len = 0;
    rc = mardok_token_bytes(msg, texts[i], n_codes, in_cs, out_cs, bytes, cap, &len);
    if (rc < 0) break;
    if (kind == MARDOK_KIND_LATIN) {
      for (int k = 0; k < len; k++) {
        char c = bytes[k];
        if ((r->option_flags & MARDOK_OPT_LOWERCASE) && c >= 'A' && c <= 'Z') bytes[k] = (char)(c + 32);
        if ((r->option_flags & MARDOK_OPT_UPPERCASE) && c >= 'a' && c <= 'z') bytes[k] = (char)(c - 32);
      }
    }
    if (*r->stop_words && mardok_find_stop_word(*r->stop_words, *r->stop_count, bytes)) continue;
    int at = mardok_array_add(&r->found);
    if (at < 0) {
      rc = -8;
      break;
    }
    _term_data* t = mardok_array_at<_term_data>(&r->found, at);
    t->text = bytes;
    t->length = len;
    t->count = 1;
    int32_t pos = r->line_by_line ? ((r->line_number & 0x3FF) << 5) | (r->word_in_line & 0x1F)
                                  : (r->word_number > 65535 ? 65535 : r->word_number);
    t->positions = sy_term_slot_of(pos);
    t->offsets = sy_term_slot_of(offsets[i]);
    r->found.count++;
  }
  *found = mardok_array_at<_term_data>(&r->found, 0);
  *n_found = r->found.count;
  return rc;
}
