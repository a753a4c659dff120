// Field value codecs: the check, the index key, the key read back as text,
// the fixed-width value of the meta arrays, the typed comparison and the
// compaction of a field value, by the base type of its field (the flags
// word of T_FIELD_TYPE; only the base bits and NULL, LONG and PARA count).
//
// Value texts: byte strings with a length; numbers are unsigned decimal
// digits (no sign), DATE and DATE LONG "YYYYMMDD", TIME "YYYYMMDDhhmmss".
// Calendar values count every month as 31 days and every year as 372.
//
//   type       valid text                     fixed  index key
//   INT8       <= "255"                       1      2 six-bit digits
//   INT16      <= "65535"                     2      3 six-bit digits
//   INT32      <= "4294967295"                4      6 six-bit digits
//   INT64      <= "18446744073709551615"      8      11 six-bit digits
//   DATE       "19000101" .. "20331231"       2      5 decimal digits
//   DATE LONG  any 8 digits                   4      10 decimal digits
//   TIME       "19000101000000" ..            8      10 decimal digits, or
//              "99991231235959"                      ":" and 12 digits
//   others     any bytes                      -      the value itself
//
// A six-bit digit is a 6-bit group of the value plus 32 (bytes 32..95),
// most significant first, so keys of one type have one length and compare
// byte-wise like their numbers.
//
// TIME values are seconds from 1900-01-01 00:00:00 as a 64-bit number.
// Keys of values below 10^10 (until 2211) are the 10 zero-padded digits
// that 32-bit second counts always had; a later value is ":" (which sorts
// after every digit) and 12 digits, so byte order stays time order across
// both forms and no valid time wraps into the early 1900s.
//
// The codecs keep no state and allocate nothing. Every text they write goes
// into a caller's buffer of a stated size and ends with a NUL that is not
// counted in its length; a text that does not fit fails with a message and
// writes nothing past the buffer.
#ifndef SRC_TS_TS_FTBL3_FVAL_H
#define SRC_TS_TS_FTBL3_FVAL_H

#include <stdint.h>

// Room of a key buffer: the longest key (13 bytes, a late TIME) and its NUL.
#define FVAL_KEY_SIZE 16
// Room for any number, date or time as text with its NUL.
#define FVAL_TEXT_SIZE 24
// Messages quote a value cut to this many bytes (63 characters and a NUL).
#define FVAL_QUOTE_SIZE 64

// The base type a value is coded by; 0 for a text type.
enum {
  FVAL_TEXT = 0,
  FVAL_INT8,
  FVAL_INT16,
  FVAL_INT32,
  FVAL_INT64,
  FVAL_DATE,
  FVAL_DATE_LONG,
  FVAL_TIME,
};
int fval_kind(uint32_t flags);
// Bytes of the fixed-width value; 0 for a type without one.
int fval_fixed_width(uint32_t flags);
// Length of the type's index key; 0 for a text type (the value itself).
int fval_key_length(uint32_t flags);

// The entry used when a value is indexed or looked up: a null value or a
// length of 0 is the empty text. The value is checked; an invalid one goes
// to fval_handle_invalid (-1 error, 1 skip: no key, 0 go on with the value
// or its default). 0 with the key: for a text type *key points at the value
// itself, else at keybuf (FVAL_KEY_SIZE bytes).
int fval_validate_and_encode(char* msg, const char* field, uint32_t flags, const char* value, int length,
                             char* keybuf, const char** key, int* key_length);

// 0 valid; 1 an empty value of a NULL type; -1 with the reason.
int fval_validate(char* msg, const char* field, uint32_t flags, const char* value, int length);

// Applies DATA_VALIDATION_LEVEL to a value that failed the check: 0 the
// message becomes "value '%s' not valid at field '%s'." and -1; 1 a warning
// and 1 (left out); 2 the default replaces it (*replacement, static) with a
// warning and 0, or 1 when the default is empty.
int fval_handle_invalid(char* msg, const char* field, uint32_t flags, const char* value, int length,
                        const char** replacement);

// The type's default text (static storage).
const char* fval_default_value(uint32_t flags);

// The index key of a valid value into keybuf (FVAL_KEY_SIZE bytes); for a
// text type *key is the value. A null value gives a null key of length 0.
void fval_encode_key(uint32_t flags, const char* value, int length, char* keybuf, const char** key,
                     int* key_length);

// A key back to text into out (size bytes): numbers zero-padded to 3, 5, 10
// or 20 digits, dates as 8 digits, times as 14; a text key is copied. The
// text's length, or -1 with a message for a key that is not of the type's
// form or a text that does not fit.
int fval_decode_key(char* msg, uint32_t flags, const char* key, int key_length, char* out, int size);

// Orders two value texts by type: numbers, dates and times by value (dates
// and times from their possibly shortened texts), others byte-wise up to
// their first NUL or their length.
int fval_compare(uint32_t flags, const char* a, int length_a, const char* b, int length_b);

// The fixed-width value (little-endian) into out (size bytes); a type
// without a fixed width copies the text. 0 with *width, -1 with a message
// when it does not fit.
int fval_text_to_fixed(char* msg, uint32_t flags, const char* text, int length, void* out, int size, int* width);
// A fixed-width value as text into out (size bytes): numbers with just
// their digits, dates and times as fval_decode_key writes them; a type
// without a fixed width copies width bytes. Its length, or -1.
int fval_fixed_to_text(char* msg, uint32_t flags, const void* fixed, int width, char* out, int size);
// Sign of a against b as unsigned numbers of the type's width; texts
// byte-wise to their NUL, with their lengths as widths.
int fval_compare_fixed(uint32_t flags, const void* a, const void* b, int* width_a, int* width_b);

// count fixed-width values from element first of an array into out (size
// bytes): -1 with "buffer too small (%d,%d)." or "operation not supported."
// for a type without a fixed width.
int fval_copy_array_values(char* msg, uint32_t flags, const void* array, int first, int count, void* out, int size,
                           int* bytes, int* width);
// Writes count fixed-width values at element index; the caller's array
// holds them.
int fval_store_array_values(char* msg, uint32_t flags, void* array, int index, int count, const void* source);

// Drops blanks, tabs, CR, LF, ",", ";", "|" and the CP949 pairs A1A1,
// A3AC, A3BB, A3FC, folds A-Z to a-z; out holds length + 1 bytes. The
// result's length.
int fval_compact_text(const char* text, int length, char* out);

// Digits to numbers, wrapping at the width; they trust their input.
uint8_t fval_parse_int8(const char* text, int length);
uint16_t fval_parse_int16(const char* text, int length);
uint32_t fval_parse_int32(const char* text, int length);
uint64_t fval_parse_int64(const char* text, int length);
// Day and second numbers of possibly shortened texts (4, 6, 8 and for TIME
// 10 and 12 digits count; missing parts are the start of the period).
uint16_t fval_date_value(const char* text, int length);
uint32_t fval_date_long_value(const char* text, int length);
uint64_t fval_time_value(const char* text, int length);

// The number a text stands for by its kind (not FVAL_TEXT): digits
// wrapped at the width, day and second numbers of dates and times.
uint64_t fval_value_of(int kind, const char* text, int length);

// An unsigned number with just its digits (out holds FVAL_TEXT_SIZE); the
// digit count.
int fval_format_uint(char* out, uint32_t v);
int fval_format_uint64(char* out, uint64_t v);
// v zero-padded to width digits (width < FVAL_TEXT_SIZE); the low digits
// when it has more.
void fval_format_digits(char* out, uint64_t v, int width);

// A number, date or time value of a kind as text into out (FVAL_TEXT_SIZE
// bytes): numbers with just their digits, or zero-padded to the width of
// their keys' text (3, 5, 10, 20) when padded; dates and times as 8 or 14
// calendar digits. The length.
int fval_number_text(int kind, uint64_t v, int padded, char* out);
// Byte order of two texts up to their first NUL or their length.
int fval_text_compare(const char* a, int length_a, const char* b, int length_b);

// A value quoted in a message: cut to FVAL_QUOTE_SIZE - 1 characters by
// keeping its head and its tail around "...", as file names are.
char* fval_quote(char* out, const char* value, int length);

#endif
