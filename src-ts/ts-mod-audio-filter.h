// The audio filter and the indexing of audio field values: the audio code
// (16-bit samples) of a value through the audio filter program
// ("vrx069.mod", in the data location), and its fingerprint through the
// audio indexing adapter (ts-mod-audio.h), handed to the field indexer's
// audio sink.
//
// The program never gets a path of the value's choosing: the bytes of a
// reference (LOCAL ones too) are read through the reference adapter
// (ts-mod-ref.h), which keeps them inside their folder, and written into a
// private temporary file (mkstemp) that the program reads; the file is
// removed on every path.
//
// Invariants:
// - a value that cannot be decoded (the program failed or wrote nothing,
//   the reference could not be read) is no failure: one WARNING line goes
//   to the kernel log, the code is empty and the result 0; a malformed
//   PART value (-3) and lack of memory (-1) are failures;
// - the code memory is the kernel heap's (wsp_heap), freed with
//   sfile_mem_free; an empty code has none;
// - no byte of a value is written to the log or to standard output.
#ifndef SRC_TS_TS_MOD_AUDIO_FILTER_H
#define SRC_TS_TS_MOD_AUDIO_FILTER_H

#include <stdint.h>

#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-mod-audio.h"

struct C_REF_MODULE;
struct C_MODULE_TABLE;

#define AUDIO_FILTER_PROGRAM "vrx069.mod"

// The audio code of a value of reference kind ref_type (low four bits:
// PLAIN the value itself, else the referenced bytes). 0 with *code (null
// when empty) and *length, or negative.
int audf_create_code(char* msg, C_REF_MODULE* ref, int ref_type, int path_rule, const char* path_arg,
                     const char* const* values, const int32_t* lengths, int32_t n_field, const char* file_name_hint,
                     const char* input, int32_t input_size, uint8_t** code, int32_t* length);

// The fingerprint of an audio field value (its code taken as samples, a
// trailing odd byte left out) handed to the callback; nothing for an empty
// value or code. 0 or negative.
int audx_index_value(char* msg, C_MODULE_TABLE* modules, T_AUDX_INDEX_CALLBACK callback, void* user,
                     const char* input, int32_t input_size, int ref_type, int path_rule, const char* path_arg);

// The field indexer's audio indexer (ftix_set_audio_indexer) over the
// current workspace's module table.
int audx_field_indexer(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                       const T_TERM_SINKS* sinks);

#endif
