// Text filter 1, the older twin of text filter 2 (ts-optxf2.h), and the
// user format conversion that comes with it. Nothing in the kernel calls
// either; they are kept for callers that name them.
//
// Text filter 1 runs the filter program "vrx044.mod" of the data location
// once per document (bop_run_program_output: the format name, the path of
// a private copy of the document, then the output file) through the
// conversion it shares with text filter 2 (ts-optxf-pipe.h). It differs in
// three ways: the program is told the format of the document's file name
// (a LOCAL reference's path by its extension, AUTO when unknown; every
// other value reaches it as a private file without an extension, so as
// AUTO), the field's format deciding only whether to filter at all; a
// LOCAL HTML document goes to the program too (HTML bytes of other values
// are converted in the kernel); and every failed run, an undecodable
// document too, is tried once more as AUTO.
//
// The user format conversion turns a value whose bytes are all in memory
// through the user filter library ("libuser0.so", ts-mod-user.h): format
// code 0 gives a copy ended by a zero byte; codes 20 to 23 (FMT0 to FMT3)
// call "user_defined_0" to "user_defined_3" under the adapter's lock, with
// twice the input's length as room; AUTO tries the code of a given file
// name's extension first, then AUTO itself.
//
// Invariants:
// - texts, warnings and results of optxf_reference_to_text are those of
//   ts-optxf-pipe.h; texts of both are kernel heap memory given back with
//   optxf_free_text;
// - a user function's length is taken only within the room it was given;
// - the user filter adapter is this filter's own, not the module table's;
//   it loads on first need and is released by optxf_free.
#ifndef SRC_TS_TS_OPTXF_H
#define SRC_TS_TS_OPTXF_H

#include <stdint.h>

#include "src-ts/ts-mod-user.h"
#include "src-ts/ts-optxf-pipe.h"

#define TEXT_FILTER1_PROGRAM "vrx044.mod"

struct C_TEXT_FILTER1 {
  C_REF_MODULE* ref;            // the module table's reference adapter
  C_HTML_FILTER_MODULE* html;   // the module table's HTML filter adapter
  C_USER_FILTER_MODULE user;
};

// Sets the filter up over the reference and HTML filter adapters of a
// module table; nothing is loaded.
void optxf_init(C_TEXT_FILTER1* tf, const char* data_location, C_REF_MODULE* ref, C_HTML_FILTER_MODULE* html);
// Releases the user filter library when it was loaded.
void optxf_free(C_TEXT_FILTER1* tf);

// The text of one field value, with the arguments and results of
// optxf_convert (ts-optxf-pipe.h).
int optxf_reference_to_text(char* msg, C_TEXT_FILTER1* tf, int format, int ref_type, int path_rule,
                            const char* path_arg, const char* const* values, const int32_t* lengths,
                            int32_t n_field, const char* file_name_hint, const char* input, int32_t input_size,
                            void** memory, const char** text, int32_t* length);

// The text of the bytes input (size bytes) of format code (low six bits of
// format) through the user filter library; file_name (or null) serves
// AUTO. 0 with *memory (also *text) and *length; negative with the
// message of the copy ("insufficient working memory %d (C48521)."), of the
// output buffer ("... (C48522)."), of the adapter or of the function, and
// then no memory and the empty text.
int optxf_user_to_text(char* msg, C_TEXT_FILTER1* tf, int format, const char* file_name, const char* input,
                       int32_t size, void** memory, const char** text, int32_t* length);

// Gives a text's memory back; null does nothing.
void optxf_free_text(void* memory);

#endif
