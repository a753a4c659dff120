// Fuzzes the analysis model loader: any bytes are either refused with a
// message or give a model whose searches read only inside the file. The
// searches use texts made of the input's own bytes as well as fixed ones,
// and every entry number of the sections that own ranges, so that closing
// entries and empty ranges are reached.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "keywords/mk-model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* file = (uint8_t*)malloc(size ? size : 1);
  if (file == nullptr) return 0;
  memcpy(file, data, size);
  mardok_analysis_model m;
  char msg[1024];
  if (mardok_parse_analysis_model(&m, msg, "fuzz", file, (int64_t)size) < 0) {
    free(file);
    return 0;
  }
  char own[9] = {0};
  for (int i = 0; i < 8 && MARDOK_MODEL_HEADER + i < (int)size; i++) own[i] = (char)data[MARDOK_MODEL_HEADER + i];
  const char* texts[] = {own, "", "\xC7\xD0\xB1\xB3", ".", "\xFF\xFF"};
  for (const char* t : texts) {
    int32_t w = mardok_find_model_word(&m, t);
    for (int32_t a = -1; a < m.sec[MARDOK_SEC_A].count && a < 64; a++) {
      mardok_find_word_pair(&m, (int32_t)size & 7, a < 0 ? w : a);
      mardok_find_word_pair_text(&m, t, a < 0 ? w : a);
    }
    for (int s = MARDOK_SEC_I; s <= MARDOK_SEC_K; s++) mardok_find_class(&m, s, t);
    for (int e = 0; e <= MARDOK_HEAD_CLASS_END; e++) {
      int32_t f = mardok_find_head_key(&m, e, t);
      mardok_head_given_tail(&m, f, e);
      mardok_class_given_tail(&m, e, (int)f);
      mardok_head_class_modelled(&m, e);
    }
  }
  for (int32_t f = 0; f < m.sec[MARDOK_SEC_F].count && f < 64; f++) mardok_head_given_tail(&m, f, 12);
  for (int s = MARDOK_SEC_C; s <= MARDOK_SEC_D; s++)
    for (int32_t i = 0; i < m.sec[s].count && i < 64; i++) {
      const uint8_t* enc = mardok_model_encoded(&m, s, i);
      volatile uint8_t n = enc[0];
      (void)n;
      (void)mardok_model_score(&m, s, i);
    }
  mardok_free_analysis_model(&m);
  return 0;
}
