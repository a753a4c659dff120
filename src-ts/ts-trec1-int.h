// Helpers shared by the encoder, the decoder and the readers of the stored
// form (ts-trec1.h).
#ifndef SRC_TS_TS_TREC1_INT_H
#define SRC_TS_TS_TREC1_INT_H

#include <stdint.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-trec1.h"
#include "sys/sy-bytes.h"

static inline bool trec_is_compressed(const C_TABLE_SCHEMA* s, int f) {
  return (s->fields[f].type.flags & FT_COMPRESS) != 0;
}
// The field whose value a field reads (its reference field number).
static inline int trec_map_field(const C_TABLE_SCHEMA* s, int f) {
  int r = s->fields[f].ref_field;
  return r < s->field_count ? r : f;
}
static inline uint32_t trec_get_length(const uint8_t* at, int width) {
  return width == 1 ? *at : width == 2 ? sy_get_le16(at) : sy_get_le32(at);
}

// The width that holds a deciding length.
int trec_width_for(int64_t longest);
void trec_put_length(uint8_t* at, int width, uint32_t n);
// Makes the field's decompression buffer hold need bytes (a smaller one is
// replaced); "insufficient working memory %d (C9124)." and -1.
int trec_grow_unzip(C_RECORD_IMAGE* img, char* msg, int f, int64_t need);
// Clears the value, compressed and stored slots of a field.
void trec_clear_slots(C_RECORD_IMAGE* img, int f);
// Places one field's stored bytes (data, length as stored) in its slots by
// the field's kind; plain bytes are followed by their NUL.
void trec_place_field(C_RECORD_IMAGE* img, int f, const uint8_t* data, int32_t length);
// The checks of a COMPRESS value's prefix that need no expansion: 0 or -1.
int trec_check_zip_prefix(const uint8_t* data, int32_t length);

#endif
