// The encoder of the stored form (layout in ts-trec1.h).
#include <limits.h>
#include <string.h>

#include "src-ts/ts-intern.h"
#include "src-ts/ts-mod-zip.h"
#include "src-ts/ts-trec1-int.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Turns one value per field into a single byte string of header, length table and values, and
// points the image's slots at the result. trec_encode_record checks its arguments, copies aside
// inputs that lie in memory about to be reused, then runs encode, which measures first and writes
// second. The width must be settled before a value is placed, because it decides where the values
// start. The decoder calls trec_width_for too and refuses a record whose width differs, so
// changing these limits makes records already stored unreadable.
int trec_width_for(int64_t longest) { return longest > 65535 ? 4 : longest > 255 ? 2 : 1; }

// The narrower casts drop high bits, so width must come from a length at least as large as n: 300
// is stored as 2C 01 at width 2, but would become 44 at width 1.
void trec_put_length(uint8_t* at, int width, uint32_t n) {
  if (width == 1)
    *at = (uint8_t)n;
  else if (width == 2)
    sy_put_le16(at, (uint16_t)n);
  else
    sy_put_le32(at, n);
}

int trec_grow_unzip(C_RECORD_IMAGE* img, char* msg, int f, int64_t need) {
  if (need <= img->unzip_size[f]) return 0;
  // The old contents are not carried over, so pointers into this buffer are dead once it has to
  // grow. Pointer and size are reset before the allocation, so a failure leaves an empty buffer
  // rather than a freed one that looks large enough.
  sfile_mem_free(img->heap, img->unzip[f]);
  img->unzip[f] = nullptr;
  img->unzip_size[f] = 0;
  char* p = need > INT32_MAX ? nullptr : (char*)sfile_mem_alloc(img->heap, "src-ts/ts-trec1", __LINE__, (size_t)need);
  if (p == nullptr) return sy_msg(msg, "insufficient working memory %lld (C9124).", (long long)need);
  img->unzip[f] = p;
  img->unzip_size[f] = (int32_t)need;
  return 0;
}

// The decompression buffer is kept for reuse. A null values[f] means "not made yet" to
// trec_get_field_value, whereas a null field gets "" after this call.
void trec_clear_slots(C_RECORD_IMAGE* img, int f) {
  img->values[f] = nullptr;
  img->lengths[f] = 0;
  img->zipped[f] = nullptr;
  img->zipped_length[f] = 0;
  img->stored_values[f] = nullptr;
  img->stored_lengths[f] = 0;
}

namespace {

// The range is half open: a pointer just past the end belongs to other memory.
bool inside(const void* p, const void* base, int64_t size) {
  return base != nullptr && (const uint8_t*)p >= (const uint8_t*)base && (const uint8_t*)p < (const uint8_t*)base + size;
}

// Values may come from the image's own memory (a record read back and
// stored again), which the encoder moves or frees while it writes: those
// are copied aside first. *scratch is the copy's memory (or null).
int set_aside_own_values(C_RECORD_IMAGE* img, char* msg, C_GROW_BUFFER* gb, const char** values,
                         const int32_t* lengths, int field_count, void** scratch) {
  *scratch = nullptr;
  int64_t need = 0;
  bool own[MAX_N_FIELD] = {};
  for (int f = 0; f < field_count; f++) {
    if (lengths[f] <= 0) continue;
    own[f] = inside(values[f], gb->data, gb->capacity);
    // Each field's buffer is searched, not just f's own, since a value may have been read from one
    // field and be stored into another whose buffer is replaced earlier in the loop.
    for (int g = 0; g < field_count && !own[f]; g++) own[f] = inside(values[f], img->unzip[g], img->unzip_size[g]);
    if (own[f]) need += lengths[f];
  }
  if (need == 0) return 0;
  // One block holds the copies back to back; the sum is kept in 64 bits because several int32
  // lengths can exceed INT32_MAX together.
  char* p = need > INT32_MAX ? nullptr : (char*)sfile_mem_alloc(img->heap, "src-ts/ts-trec1", __LINE__, (size_t)need);
  if (p == nullptr) return sy_msg(msg, "insufficient working memory %lld (C382).", (long long)need);
  *scratch = p;
  for (int f = 0; f < field_count; f++) {
    if (!own[f]) continue;
    memcpy(p, values[f], (size_t)lengths[f]);
    values[f] = p;
    p += lengths[f];
  }
  return 0;
}

int encode(C_RECORD_IMAGE* img, char* msg, C_GROW_BUFFER* gb, int32_t* out_length, const char** values,
           const int32_t* lengths, int field_count, int language, int charset) {
  const C_TABLE_SCHEMA* s = img->schema;
  // Deciding lengths and the size; a compressed value is given its bound.
  int64_t longest = 0, size = 0;
  for (int f = 0; f < field_count; f++) {
    if (lengths[f] == 0) continue;
    // The compressed length is known only after compression, which needs the width first. The
    // bound depends on the plain length alone, so the decoder can work it out again from the
    // prefix.
    int64_t deciding = trec_is_compressed(s, f) ? (int64_t)mod_zip_bound(lengths[f]) : lengths[f];
    if (deciding > longest) longest = deciding;
    size += trec_is_compressed(s, f) ? deciding : deciding + 1;
  }
  // Two plain values of 5 and 300 bytes give longest 300 and width 2; size is 6 + 301 for the
  // values plus 4 + 2 x 2, so 315.
  int width = trec_width_for(longest);
  size += TREC_HEADER_SIZE + (int64_t)width * field_count;
  // This may move gb's memory, so out is taken only afterwards, and inputs that lay there must
  // already be set aside.
  if (size > INT32_MAX || sy_growbuf_reserve(gb, (int32_t)size) < 0)
    return sy_msg(msg, "insufficient working memory %lld (C382).", (long long)size);
  uint8_t* out = (uint8_t*)gb->data;
  out[0] = (uint8_t)width;
  out[1] = (uint8_t)language;
  out[2] = (uint8_t)charset;
  out[3] = 0;
  // Null fields are skipped below, so their entries rely on this zero.
  memset(out + TREC_HEADER_SIZE, 0, (size_t)width * field_count);
  int64_t at = TREC_HEADER_SIZE + (int64_t)width * field_count;
  for (int f = 0; f < field_count; f++) {
    trec_clear_slots(img, f);
    int32_t n = lengths[f];
    if (n == 0) {
      img->values[f] = "";
      continue;
    }
    uint8_t* entry = out + TREC_HEADER_SIZE + (size_t)width * f;
    if (trec_is_compressed(s, f)) {
      if (trec_grow_unzip(img, msg, f, (int64_t)n + 2) < 0) return -1;
      // The plain bytes are kept in the decompression buffer, so reading the field after an encode
      // needs no expansion.
      memcpy(img->unzip[f], values[f], (size_t)n);
      img->unzip[f][n] = 0;
      values[f] = img->unzip[f];
      img->values[f] = img->unzip[f];
      img->lengths[f] = n;
      int32_t zipped = 0;
      if (img->zip == nullptr) return sy_msg(msg, "zip module not installed.");
      if (mod_zip_compress(msg, img->zip, (const uint8_t*)img->unzip[f], n, out + at, mod_zip_bound(n), &zipped) < 0)
        return -1;
      img->zipped[f] = out + at;
      img->zipped_length[f] = zipped;
      trec_put_length(entry, width, (uint32_t)zipped);
      // Advances by the real compressed length, not the bound, so the values stay adjacent and the
      // final length can be below the reserved size.
      at += zipped;
    } else {
      memcpy(out + at, values[f], (size_t)n);
      out[at + n] = 0;
      values[f] = (const char*)out + at;
      if (trec_is_derived(img, f)) {
        img->values[f] = values[f];
        img->lengths[f] = n;
      } else {
        // img->values[f] stays null here, which makes trec_get_field_value evaluate the field on
        // first access.
        img->stored_values[f] = values[f];
        img->stored_lengths[f] = n;
      }
      trec_put_length(entry, width, (uint32_t)n);
      at += n + 1;
    }
  }
  *out_length = (int32_t)at;
  return 0;
}

}  // namespace

int trec_encode_record(C_RECORD_IMAGE* img, char* msg, C_GROW_BUFFER* gb, int32_t* out_length, const char** values,
                       const int32_t* lengths, int field_count, int language, int charset) {
  // Must come before set_aside_own_values, whose flag array has MAX_N_FIELD entries.
  if (field_count != img->schema->field_count || field_count > MAX_N_FIELD)
    return sy_msg(msg, "record format error (%d, %d, %d, %d).", -1, field_count, 0, 0);
  for (int f = 0; f < field_count; f++)
    if (lengths[f] < 0) return sy_msg(msg, "record format error (%d, %d, %d, %d).", f, field_count, lengths[f], 0);
  // The decoder refuses codes without a name, so such a record could never
  // be read, rebuilt or deleted.
  if (language < 0 || language > 255 || bop_language_name(language)[0] == 0 || charset < 0 || charset > 255 ||
      bop_charset_name(charset)[0] == 0)
    return sy_msg(msg, "record format error (language %d, charset %d).", language, charset);
  void* scratch = nullptr;
  if (set_aside_own_values(img, msg, gb, values, lengths, field_count, &scratch) < 0) return -1;
  int r = encode(img, msg, gb, out_length, values, lengths, field_count, language, charset);
  // On success nothing points into the scratch block any more: encode has turned each copied value
  // to its place in gb or a decompression buffer.
  sfile_mem_free(img->heap, scratch);
  return r;
}
