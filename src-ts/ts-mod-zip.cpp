// The zip adapter.
#include "src-ts/ts-mod-zip.h"

#include "src-ts/ts-conf.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-bytes.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// zlib's own codes, which the module's entries return.
const int kZipDataError = -3;
// zlib gives this when the output room runs out; mod_zip_uncompress reports it as a data error.
const int kZipBufError = -5;
// No deflate stream expands by more than this factor (zlib's ratio limit is
// about 1032:1); a stated length beyond it cannot be true.
const int64_t kMaxExpansion = 1032;
// The 30 bits left for the length in a four-byte prefix once its two tag bits are taken.
const int64_t kMaxStated = 0x3FFFFFFF;

// The top two bits of the first byte tell the prefix size: 00 for one byte, 01 for two, 11 for
// four. So 63 is stored as 3F, 300 as 41 2C and 16384 as C0 00 40 00.
int write_prefix(uint8_t* out, int length) {
  if (length < 64) {
    out[0] = (uint8_t)length;
    return 1;
  }
  if (length < 16384) {
    sy_put_be16(out, (uint16_t)(0x4000 | length));
    return 2;
  }
  sy_put_be32(out, 0xC0000000u | (uint32_t)length);
  return 4;
}

// Must keep the same limits as write_prefix, because mod_zip_compress uses it to check the room
// before anything is written.
int prefix_size_of(int length) { return length < 64 ? 1 : length < 16384 ? 2 : 4; }

}  // namespace

void mod_zip_init(C_ZIP_MODULE* z, const char* data_location) {
  mod_short_init(&z->head, data_location);
  z->compress2 = nullptr;
  z->uncompress = nullptr;
}

void mod_zip_free(C_ZIP_MODULE* z) { mod_short_free(&z->head); }

int mod_zip_load(char* msg, C_ZIP_MODULE* z) {
  static const T_MOD_TEXTS texts = {"zip module not installed.", "zip module corrupted.",
                                    "zip module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"compress2", (void**)&z->compress2, true},
      {"uncompress", (void**)&z->uncompress, true},
  };
  return mod_short_load(msg, &z->head, ZIP_MODULE_FILE, entries, 2, &texts, nullptr, nullptr);
}

// Worst-case room for prefix and stream together. For 1000 bytes: 1012 + 3 + 4 = 1019.
int mod_zip_bound(int length) { return (length + 12) + (length + 12) / 256 + 4; }

int mod_zip_stored_length(const uint8_t* stored, int stored_len, int* length, int* prefix_size) {
  if (stored_len < 1) return -1;
  int size, n;
  // Tested before the 0x40 bit, which the four-byte tag also has set; the other way round, long
  // lengths would be read as two-byte ones.
  if ((stored[0] & 0xC0) == 0xC0) {
    size = 4;
    if (stored_len < 4) return -1;
    n = (int)(sy_get_be32(stored) & 0x3FFFFFFFu);
  } else if (stored[0] & 0x40) {
    size = 2;
    if (stored_len < 2) return -1;
    n = sy_get_be16(stored) & 0x3FFF;
  } else {
    size = 1;
    n = stored[0] & 0x3F;
  }
  *length = n;
  *prefix_size = size;
  return 0;
}

int mod_zip_compress(char* msg, C_ZIP_MODULE* z, const uint8_t* source, int source_len,
                     uint8_t* out, int out_size, int* out_len) {
  if (mod_zip_load(msg, z) < 0) return -1;
  if (source_len < 0 || source_len > kMaxStated || out_size < prefix_size_of(source_len))
    return sy_msg(msg, "zip error (%d, %d).", -5, source_len);
  int prefix = write_prefix(out, source_len);
  // Passed in as the room after the prefix and changed by zlib to the bytes written, so the stored
  // length is the prefix plus this.
  unsigned long dest_len = (unsigned long)(out_size - prefix);
  int r = z->compress2(out + prefix, &dest_len, source, (unsigned long)source_len,
                       conf_live(ts_conf()->data_compression_level));
  if (r < 0) return sy_msg(msg, "zip error (%d, %d).", r, source_len);
  *out_len = prefix + (int)dest_len;
  return 0;
}

int mod_zip_uncompress(char* msg, C_ZIP_MODULE* z, const uint8_t* stored, int stored_len,
                       uint8_t* out, int out_size, int* out_len) {
  if (mod_zip_load(msg, z) < 0) return -1;
  int length, prefix;
  // The stated length must fit the output and be reachable from the payload: 10 bytes may claim at
  // most 10 * 1032 + 64 = 10384. The product is taken in 64 bits because it can exceed an int.
  if (mod_zip_stored_length(stored, stored_len, &length, &prefix) < 0 || length > out_size ||
      (int64_t)length > (int64_t)(stored_len - prefix) * kMaxExpansion + 64)
    return sy_msg(msg, "unzip error (%d).", kZipDataError);
  // Room for the stated length only: a stream that holds more than its
  // prefix says is as corrupt as one that holds less.
  unsigned long dest_len = (unsigned long)length;
  int r = z->uncompress(out, &dest_len, stored + prefix, (unsigned long)(stored_len - prefix));
  if (r == kZipBufError || (r >= 0 && dest_len != (unsigned long)length))
    return sy_msg(msg, "unzip error (%d).", kZipDataError);
  if (r < 0) return sy_msg(msg, "unzip error (%d).", r);
  // This zero falls just after the data and is not counted in the result, so the output needs one
  // byte more than out_size when the data fills it.
  out[dest_len] = 0;
  *out_len = (int)dest_len;
  return 0;
}

int mod_zip_compress_to_buffer(char* msg, C_ZIP_MODULE* z, const uint8_t* source, int source_len,
                               C_GROW_BUFFER* gb, int* out_len) {
  int size = mod_zip_bound(source_len);
  // The floor of 1024 spares small inputs a series of tiny reservations.
  if (size < 1024) size = 1024;
  int r = sy_growbuf_reserve(gb, size);
  if (r < 0) {
    sy_msg(msg, "insufficient working memory %d (C389).", size);
    return r;
  }
  return mod_zip_compress(msg, z, source, source_len, (uint8_t*)gb->data, size, out_len);
}

int mod_zip_uncompress_to_buffer(char* msg, C_ZIP_MODULE* z, const uint8_t* stored,
                                 int stored_len, C_GROW_BUFFER* gb, int* out_len) {
  int length, prefix;
  // Checked before reserving, so a false prefix cannot claim a huge buffer: a payload of 20 bytes
  // stating 1000000 is refused, the limit being 20704.
  if (mod_zip_stored_length(stored, stored_len, &length, &prefix) < 0 ||
      (int64_t)length > (int64_t)(stored_len - prefix) * kMaxExpansion + 64)
    return sy_msg(msg, "unzip error (%d).", kZipDataError);
  // The extra byte is for the final zero; the call below is given the length without it.
  int r = sy_growbuf_reserve(gb, length + 1);
  if (r < 0) {
    sy_msg(msg, "insufficient working memory %d (C389).", length);
    return r;
  }
  return mod_zip_uncompress(msg, z, stored, stored_len, (uint8_t*)gb->data, length, out_len);
}
