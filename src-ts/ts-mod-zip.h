// The zip adapter: compression of stored field values through the zip
// module ("vrx046.mod"), whose two entries have zlib's compress2 and
// uncompress contracts.
//
// A compressed value is a length prefix (the uncompressed length) and the
// zlib stream:
//   0..63          1 byte   00LLLLLL
//   64..16383      2 bytes  01LLLLLL LLLLLLLL           (big-endian)
//   16384 and up   4 bytes  11LLLLLL ... (length | 0xC0000000, big-endian)
// A first byte 10xxxxxx reads as a 1-byte prefix (length & 0x3F).
//
// Stored values come from disk and are not trusted: before anything is
// expanded the prefix must lie inside the stored bytes, the stated length
// must fit the caller's buffer and be no more than zlib can make of the
// stream's size, and the stream must expand to exactly the stated length.
// Anything else is "unzip error (%d)." with Z_DATA_ERROR (-3) or zlib's own
// code, which the record layer reports as a corrupt record.
#ifndef SRC_TS_TS_MOD_ZIP_H
#define SRC_TS_TS_MOD_ZIP_H

#include <stdint.h>

#include "src-ts/ts-mod.h"

struct C_GROW_BUFFER;

typedef int (*T_ZIP_COMPRESS2)(unsigned char* dest, unsigned long* dest_len,
                               const unsigned char* source, unsigned long source_len, int level);
typedef int (*T_ZIP_UNCOMPRESS)(unsigned char* dest, unsigned long* dest_len,
                                const unsigned char* source, unsigned long source_len);

struct C_ZIP_MODULE {
  C_MODULE_SHORT_HEAD head;
  T_ZIP_COMPRESS2 compress2;
  T_ZIP_UNCOMPRESS uncompress;
};

#define ZIP_MODULE_FILE "vrx046.mod"

void mod_zip_init(C_ZIP_MODULE* z, const char* data_location);
void mod_zip_free(C_ZIP_MODULE* z);
// Loads the module when needed: 0, or -1 with the adapter's message.
int mod_zip_load(char* msg, C_ZIP_MODULE* z);

// Prefix and compressed bytes of source into out (out_size bytes); the
// compression level is DATA_COMPRESSION_LEVEL. 0 or -1.
int mod_zip_compress(char* msg, C_ZIP_MODULE* z, const uint8_t* source, int source_len,
                     uint8_t* out, int out_size, int* out_len);
// Expands a stored value into out, which holds out_size + 1 bytes; a zero
// byte follows the expanded bytes. 0 or -1.
int mod_zip_uncompress(char* msg, C_ZIP_MODULE* z, const uint8_t* stored, int stored_len,
                       uint8_t* out, int out_size, int* out_len);
// Reads the prefix of a stored value of stored_len bytes: 0 with the
// uncompressed length and the prefix size, -1 when the prefix does not lie
// inside the value.
int mod_zip_stored_length(const uint8_t* stored, int stored_len, int* length, int* prefix_size);
// The output size that always holds a compressed value of length bytes with
// its prefix.
int mod_zip_bound(int length);
// The same into a growable buffer (at least 1024 bytes are reserved).
int mod_zip_compress_to_buffer(char* msg, C_ZIP_MODULE* z, const uint8_t* source, int source_len,
                               C_GROW_BUFFER* gb, int* out_len);
int mod_zip_uncompress_to_buffer(char* msg, C_ZIP_MODULE* z, const uint8_t* stored,
                                 int stored_len, C_GROW_BUFFER* gb, int* out_len);

#endif
