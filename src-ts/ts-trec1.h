// The stored form of a table record (T_STORED_RECORD): the one byte string
// a record is kept as in the table's ACLOB, its encoder from a record
// image's values, its decoder back over the image's slots, the lazy access
// to one field's value, the read of one field straight from storage, and
// the thin calls that store, replace and load the string by rowid.
//
// T_STORED_RECORD (little-endian):
//   0   1      length width w: 1, 2 or 4
//   1   1      language code (a code bop_language_name knows)
//   2   1      charset code (a code bop_charset_name knows)
//   3   1      reserved: written 0, ignored by the reader
//   4   w x n  one unsigned length per field of the schema, in field order;
//              0 is null
//   ..  rest   the values of the non-null fields in field order:
//              plain     its bytes and one NUL (the length counts the bytes)
//              COMPRESS  the zip codec's output (ts-mod-zip.h: a prefix with
//                        the plain length, then the zlib stream), no NUL
// w is the smallest of 1, 2, 4 that holds every deciding length: a plain
// value's length, a COMPRESS value's codec bound (mod_zip_bound of its
// plain length). The first 188 bytes (4 + 4 x MAX_N_FIELD) always hold the
// header and the length table.
//
// Stored bytes are not trusted. The decoder accepts a record only when:
// the header names a valid width, language and charset; the length table
// lies inside the record; every value ends inside it, every plain value
// with its NUL where its length says; the last value ends exactly at the
// record's end; the width is the one the encoder chooses for those
// lengths; and every COMPRESS value has a well-formed prefix inside it that
// states a plain length the value can hold. Whatever else a compressed
// stream claims is checked when it is expanded (it must expand to exactly
// the stated length). A single changed byte of the structure (width, a
// length, a NUL, a prefix) is therefore always refused, by the decoder or
// at the expansion of the value; a changed byte inside a plain value reads
// back as another value.
//
// Slots of a field after a decode or an encode:
//   null                 value "" and length 0, nothing else
//   COMPRESS             zipped value and length; the value is made on
//                        first access into the field's decompression buffer
//   derived (bit 7)      value and length: the bytes as stored
//   other                stored value and length; the value is made on
//                        first access by the value evaluation (ts-trec0.h)
// A field is read through its reference field number.
#ifndef SRC_TS_TS_TREC1_H
#define SRC_TS_TS_TREC1_H

#include <stdint.h>

#include "src-ts/ts-rpage.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"
#include "sys/sy-buf-grow.h"

#define TREC_HEADER_SIZE 4
// The header and the largest length table.
#define TREC_HEAD_BLOCK (TREC_HEADER_SIZE + 4 * MAX_N_FIELD)

// Builds the stored form into gb from one value per field (length 0 is
// null) and sets the image's slots; values[f] is turned to point at its
// copy inside the stored form for a plain value, into the decompression
// buffer for a COMPRESS value. 0 or -1.
int trec_encode_record(C_RECORD_IMAGE* img, char* msg, C_GROW_BUFFER* gb, int32_t* out_length, const char** values,
                       const int32_t* lengths, int field_count, int language, int charset);
// Checks the image's loaded stored form (stored.data, stored_length bytes)
// and spreads it over the slots. "record format error." or "record format
// error (%d, %d, %d, %d)." (field, field count, end offset, record length)
// and -1.
int trec_decode_record(C_RECORD_IMAGE* img, char* msg);
// The same over bytes the caller keeps alive as long as the slots are used.
int trec_decode_bytes(C_RECORD_IMAGE* img, char* msg, const uint8_t* data, int32_t length);
// 0, or "record format error." and -1. Reads the first 4 bytes.
int trec_check_record_header(const uint8_t* stored, char* msg);
void trec_get_language_charset(const uint8_t* stored, int* language, int* charset);
// Offset and length entry of a field's value in a stored form of available
// bytes, whose header was checked; -1 (no message) when the length table
// does not lie inside the available bytes.
int trec_field_span(const C_RECORD_IMAGE* img, const uint8_t* stored, int32_t available, int field_no,
                    int32_t* offset, int32_t* length);

// The field's value as readers see it, made on first access; "" for null.
int trec_get_field_value(C_RECORD_IMAGE* img, char* msg, int field_no, const char** value, int32_t* length);
// Every field's value; the image's own value and length arrays are handed
// out.
int trec_get_all_values(C_RECORD_IMAGE* img, char* msg, const char*** values, int32_t** lengths);
// The length as stored (compressed length, stored length, else value
// length).
int32_t trec_stored_length(const C_RECORD_IMAGE* img, int field_no);

// ---- by rowid and address -------------------------------------------------

int trec_load_record(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid);
// The same for a live record only (outside the trash box, not wiped out);
// 1 without a text for any other rowid.
int trec_load_live_record(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid);
// One field straight from the stored record at addr, without loading the
// whole record; the other fields' slots are cleared.
int trec_read_stored_field(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, const T_RECORD_ADDR* addr,
                           int field_no, const char** value, int32_t* length, int* language, int* charset);
// The length its length table gives the field (through its reference
// field) in the stored record at addr, from the head block alone: a plain
// value's bytes, a COMPRESS value's stored bytes; 0 for null.
int trec_read_stored_length(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, const T_RECORD_ADDR* addr,
                            int field_no, int32_t* length);
int trec_store_new(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t* rowid, T_RECORD_ADDR* addr);
int trec_store_at(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid, T_RECORD_ADDR* addr);
int trec_replace(C_RECORD_IMAGE* img, int session, C_STORAGE_FILE* table, int32_t rowid);

#endif
