// The decoder of the stored form and its checks (layout and the rules of
// acceptance in ts-trec1.h).
#include <string.h>

#include "src-ts/ts-intern.h"
#include "src-ts/ts-mod-zip.h"
#include "src-ts/ts-trec1-int.h"
#include "sys/sy-msg.h"

namespace {

// A deflate stream cannot expand by more than this factor (zlib's limit is
// about 1032:1), as the zip adapter also assumes.
const int64_t kMaxExpansion = 1032;

int format_error(char* msg, int f, int n, int64_t end, int32_t length) {
  return sy_msg(msg, "record format error (%d, %d, %lld, %d).", f, n, (long long)end, length);
}

}  // namespace

int trec_check_record_header(const uint8_t* stored, char* msg) {
  int w = stored[0];
  if ((w != 1 && w != 2 && w != 4) || bop_language_name(stored[1])[0] == 0 || bop_charset_name(stored[2])[0] == 0)
    return sy_msg(msg, "record format error.");
  return 0;
}

void trec_get_language_charset(const uint8_t* stored, int* language, int* charset) {
  *language = stored[1];
  *charset = stored[2];
}

int trec_check_zip_prefix(const uint8_t* data, int32_t length) {
  int plain = 0, prefix = 0;
  if (mod_zip_stored_length(data, length, &plain, &prefix) < 0) return -1;
  // The encoder writes the shortest prefix of its class, never 10xxxxxx.
  int top = data[0] & 0xC0;
  if (top == 0x80 || (top == 0x40 && plain < 64) || (top == 0xC0 && plain < 16384)) return -1;
  // A value of length 0 is null, never compressed; the stream is at least a
  // zlib header, one block and the checksum, and never longer than the
  // room the encoder gave it.
  int64_t stream = (int64_t)length - prefix;
  if (plain <= 0 || stream < 8 || length > mod_zip_bound(plain) || plain > stream * kMaxExpansion + 64) return -1;
  // zlib header: deflate, no preset dictionary, and the check bits.
  const uint8_t* z = data + prefix;
  if ((z[0] & 0x0F) != 8 || (z[0] >> 4) > 7 || (z[1] & 0x20) != 0 || ((z[0] << 8) | z[1]) % 31 != 0) return -1;
  return 0;
}

void trec_place_field(C_RECORD_IMAGE* img, int f, const uint8_t* data, int32_t length) {
  if (trec_is_compressed(img->schema, f)) {
    img->zipped[f] = data;
    img->zipped_length[f] = length;
  } else if (trec_is_derived(img, f)) {
    img->values[f] = (const char*)data;
    img->lengths[f] = length;
  } else {
    img->stored_values[f] = (const char*)data;
    img->stored_lengths[f] = length;
  }
}

int trec_decode_bytes(C_RECORD_IMAGE* img, char* msg, const uint8_t* data, int32_t length) {
  const C_TABLE_SCHEMA* s = img->schema;
  int n = s->field_count;
  if (length < TREC_HEADER_SIZE) return sy_msg(msg, "record format error.");
  if (trec_check_record_header(data, msg) < 0) return -1;
  trec_get_language_charset(data, &img->language, &img->charset);
  int w = data[0];
  int64_t at = TREC_HEADER_SIZE + (int64_t)w * n;
  if (at > length) return format_error(msg, 0, n, at, length);
  int64_t longest = 0;
  for (int f = 0; f < n; f++) {
    trec_free_eval_state(img, f);
    trec_clear_slots(img, f);
    int64_t len = trec_get_length(data + TREC_HEADER_SIZE + (size_t)w * f, w);
    if (len == 0) {
      img->values[f] = "";
      continue;
    }
    bool zipped = trec_is_compressed(s, f);
    int64_t end = at + len + (zipped ? 0 : 1);
    if (end > length) return format_error(msg, f, n, end, length);
    int64_t deciding = len;
    if (zipped) {
      int plain = 0, prefix = 0;
      if (trec_check_zip_prefix(data + at, (int32_t)len) < 0) return format_error(msg, f, n, end, length);
      mod_zip_stored_length(data + at, (int32_t)len, &plain, &prefix);
      deciding = mod_zip_bound(plain);
    } else if (data[end - 1] != 0) {
      return format_error(msg, f, n, end, length);
    }
    if (deciding > longest) longest = deciding;
    trec_place_field(img, f, data + at, (int32_t)len);
    at = end;
  }
  // Bytes after the last value, or a width the encoder would not have
  // chosen, mean the length table is not the one that was written.
  if (at != length || w != trec_width_for(longest)) return format_error(msg, n, n, at, length);
  return 0;
}

int trec_decode_record(C_RECORD_IMAGE* img, char* msg) {
  if (img->stored_length > img->stored.capacity) return format_error(msg, -1, 0, img->stored_length, 0);
  return trec_decode_bytes(img, msg, (const uint8_t*)img->stored.data, img->stored_length);
}

int trec_field_span(const C_RECORD_IMAGE* img, const uint8_t* stored, int32_t available, int field_no,
                    int32_t* offset, int32_t* length) {
  const C_TABLE_SCHEMA* s = img->schema;
  int w = stored[0];
  int64_t at = TREC_HEADER_SIZE + (int64_t)w * s->field_count;
  if (at > available || field_no < 0 || field_no >= s->field_count) return -1;
  for (int f = 0; f < field_no; f++) {
    uint32_t len = trec_get_length(stored + TREC_HEADER_SIZE + (size_t)w * f, w);
    if (len != 0) at += (int64_t)len + (trec_is_compressed(s, f) ? 0 : 1);
  }
  if (at > INT32_MAX) return -1;
  *offset = (int32_t)at;
  *length = (int32_t)trec_get_length(stored + TREC_HEADER_SIZE + (size_t)w * field_no, w);
  if (*length < 0) return -1;
  return 0;
}
