// Text filter 2: the plain text of a field value by its value format and
// reference kind, through the conversion shared with text filter 1
// (ts-optxf-pipe.h). Documents go to the pool of filter daemons
// ("vrx045.mod", ts-tfd.h), told the field's format; HTML is converted in
// the kernel through the HTML filter adapter (ts-mod-html.h); referenced
// bytes come through the reference adapter (ts-mod-ref.h).
//
// The daemon reads a private temporary copy of the document (see
// ts-optxf-pipe.h) and writes the text into a second private temporary
// file; both are removed on every path.
//
// Invariants:
// - texts, warnings and results are those of ts-optxf-pipe.h; a document
//   the daemon failed on (OPTXF_NOT_DECODED) is not tried again as AUTO,
//   any other failure of the daemon run is;
// - the started flag is the only state guarded by the spin lock; any number
//   of threads convert at once, each daemon request holding one index of
//   the pool.
#ifndef SRC_TS_TS_OPTXF2_H
#define SRC_TS_TS_OPTXF2_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-optxf-pipe.h"
#include "src-ts/ts-tfd.h"

struct C_TEXT_FILTER2 {
  const char* data_location;  // borrowed from the module table
  std::atomic<bool> lock;     // spin lock over started
  C_TFD_POOL pool;
  int started;
  C_REF_MODULE* ref;            // the module table's reference adapter
  C_HTML_FILTER_MODULE* html;   // the module table's HTML filter adapter
  bool set_up;                  // the pool is set up and must be torn down
};

// Sets up the adapter with a daemon pool of count connections (at most 8
// are used); no daemon starts here. 0.
int optxf2_init(char* msg, C_TEXT_FILTER2* tf, const char* data_location, int count, C_REF_MODULE* ref,
                C_HTML_FILTER_MODULE* html);
// Clears the started flag and tears the pool down; daemons outlive it.
void optxf2_free(C_TEXT_FILTER2* tf);

// The text of one field value: format is the value format (low six bits the
// code), ref_type the reference kind (low four bits). file_name_hint (or
// null) serves only in warnings. 0 with *memory (or null), *text and
// *length; OPTXF_NOT_DECODED, -3 or -1 with a message, and then no memory
// and the empty text.
int optxf2_reference_to_text(char* msg, C_TEXT_FILTER2* tf, int format, int ref_type, int path_rule,
                             const char* path_arg, const char* const* values, const int32_t* lengths,
                             int32_t n_field, const char* file_name_hint, const char* input, int32_t input_size,
                             void** memory, const char** text, int32_t* length);
// Gives a text's memory back; null does nothing.
void optxf2_free_text(void* memory);

// The record layer's reference conversion (ts-trec0-eval.h) over the
// current workspace's module table.
int optxf2_value_to_text(char* msg, int format, int ref_kind, int path_rule, const char* path_text,
                         const char* const* values, const int32_t* lengths, int field_count,
                         const char* source_value, const char* value, int32_t length, void** state,
                         const char** out, int32_t* out_length);

#endif
