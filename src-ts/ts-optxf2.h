// Text filter 2: the plain text of a field value by its value format and
// reference kind. Documents go to the pool of filter daemons ("vrx045.mod",
// ts-tfd.h); HTML is converted in the kernel through the HTML filter
// adapter (ts-mod-html.h); referenced bytes come through the reference
// adapter (ts-mod-ref.h).
//
// A daemon never gets a path of the value's choosing: the bytes of every
// reference (LOCAL ones too) are read through the reference adapter, which
// keeps them inside their folder, and written into a private temporary file
// (mkstemp in TEMP) that the daemon reads; the daemon writes the text into
// a second private temporary file. Both are removed on every path.
//
// Invariants:
// - a text is kernel heap memory (wsp_heap) given back with
//   optxf2_free_text, or null when the text is the value itself or empty;
//   it is not ended by a zero byte;
// - a document that cannot be decoded (the daemon failed or wrote nothing,
//   the reference could not be read) writes one WARNING line to the kernel
//   log and is returned as OPTXF_NOT_DECODED (-2) with its message, never
//   as an empty text that a record would store; a malformed PART value is
//   -3, lack of memory and failures of the temporary files -1;
// - the HTML filter's output buffer is given back only when its text is not
//   handed out;
// - the started flag is the only state guarded by the spin lock; any number
//   of threads convert at once, each daemon request holding one index of
//   the pool.
#ifndef SRC_TS_TS_OPTXF2_H
#define SRC_TS_TS_OPTXF2_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-tfd.h"

struct C_REF_MODULE;
struct C_HTML_FILTER_MODULE;

// The status of a document that cannot be decoded.
#define OPTXF_NOT_DECODED (-2)
// The highest format code that has a filter.
#define OPTXF_LAST_FILTERED_CODE 11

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

// The format code of a file name's extension (the text from its last "."),
// without regard to case: ".TXT" 10, ".HWP" 3, ".DOC" 4, ".XLS" 5, ".PPT" 6,
// ".PDF" 7, ".MP3" 9, ".HTML" and ".HTM" 2, ".HWD" and ".IWD" 8, ".RTF" 11;
// -1 for null, a name of three characters or fewer, one without "." or with
// another extension.
int optxf_format_of_extension(const char* name);
// The name a filter is told for a format code 1 to 11; null for others.
const char* optxf_filter_name(int code);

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

// HTML bytes to text through the HTML filter adapter: 0 with the text in
// *memory (also *text), or negative (-2 for lack of memory, else the
// filter's failure).
int optxf2_html_to_text(char* msg, C_TEXT_FILTER2* tf, const char* html, int32_t size, void** memory,
                        const char** text, int32_t* length);

// The record layer's reference conversion (ts-trec0-eval.h) over the
// current workspace's module table.
int optxf2_value_to_text(char* msg, int format, int ref_kind, int path_rule, const char* path_text,
                         const char* const* values, const int32_t* lengths, int field_count,
                         const char* source_value, const char* value, int32_t length, void** state,
                         const char** out, int32_t* out_length);

#endif
