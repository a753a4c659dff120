// The two converters behind the value evaluation of record images: the
// reference conversion (a field's value format and reference kind turned
// into its text, such as the text of a referenced file) and the filter
// server's text of a REMOTE reference.
//
// The kernel's built-in conversion covers the fields whose value format and
// reference kind are both PLAIN (low six and low four bits 0): their text
// is the value itself and nothing is kept. A field that asks for more needs
// the text-filter adapters; until those are installed (the module table
// installs text filter 2 and the rfc adapter) such a field fails with "reference conversion
// not installed (%d, %d)." (format, kind) or "filter server not installed."
// and reads as a single blank.
//
// The converters are process-wide and set before any table is used (tests
// swap them); they are not changed while images are evaluated.
#ifndef SRC_TS_TS_TREC0_EVAL_H
#define SRC_TS_TS_TREC0_EVAL_H

#include <stdint.h>

// Kinds of T_EVAL_STATE.
enum { TREC_EVAL_NONE = 0, TREC_EVAL_REFERENCE = 1, TREC_EVAL_REMOTE = 2 };

// The reference conversion: the arguments of the field, the full per-field
// tables (field_count entries), the value of the field's value-format
// source (or null) and the value; 0 with the text in *out (which may point
// into value) and the memory to give back in *state (or null).
typedef int (*T_TREC_REFERENCE_TO_TEXT)(char* msg, int format, int ref_kind, int path_rule, const char* path_text,
                                        const char* const* values, const int32_t* lengths, int field_count,
                                        const char* source_value, const char* value, int32_t length, void** state,
                                        const char** out, int32_t* out_length);
typedef void (*T_TREC_FREE_REFERENCE)(void* state);
// The filter server's text of a REMOTE reference; *out is memory of the
// server's that T_TREC_FREE_REMOTE gives back.
typedef int (*T_TREC_REMOTE_TEXT)(char* msg, const char* table, const char* field, const char* format_name,
                                  const char* const* sources, const int32_t* source_lengths, int source_count,
                                  const char* value, int32_t length, char** out, int32_t* out_length);
typedef void (*T_TREC_FREE_REMOTE)(char* text);

struct T_TREC_VALUE_CONVERTERS {
  T_TREC_REFERENCE_TO_TEXT reference_to_text;
  T_TREC_FREE_REFERENCE free_reference;
  T_TREC_REMOTE_TEXT remote_text;
  T_TREC_FREE_REMOTE free_remote;
};

// Installs converters (copied); null puts the built-in ones back.
void trec_set_value_converters(const T_TREC_VALUE_CONVERTERS* converters);
// Installs only the reference conversion and its release, leaving the
// filter server's pair as it is; null puts the built-in pair back.
void trec_set_reference_converter(T_TREC_REFERENCE_TO_TEXT convert, T_TREC_FREE_REFERENCE release);
// Installs only the filter server's text and its release, leaving the
// reference conversion as it is; null puts the built-in pair back.
void trec_set_remote_converter(T_TREC_REMOTE_TEXT text, T_TREC_FREE_REMOTE release);

#endif
