// The keyword library's interface as the engine kernel sees it: the keyword
// record handed to term callbacks, the callback and converter types, and the
// exports of vrx005.mod (looked up by name; the kernel's language adapter
// includes this header for the types).
//
// Ownership: a data object (MARDO_K_load_data) is shared read-only by every
// extractor made from it; an extractor (MARDO_K_create_extractor) belongs
// to one thread at a time and is destroyed before its data object. The
// records a term callback receives point into the extractor and are valid
// only during the callback.
//
// Every export but the three registrations and get_module_version takes a
// caller-owned message buffer (SY_MSG_SIZE bytes) first, empties it, and
// returns 0 or a negative code with a one-line message.
#ifndef KEYWORDS_MARDOK_H
#define KEYWORDS_MARDOK_H

#include <stddef.h>
#include <stdint.h>

#include "sys/sy-term-data.h"

// The keyword record (_term_data) and the term callback are the kernel's
// and the modules' shared layout, sys/sy-term-data.h. The callback is
// called exactly once per extraction call, before the call returns (with
// none and 0 when the call failed or found nothing).
typedef term_callback mardok_term_callback;

// The kernel's charset converters: convert src_len bytes into dst (at most
// capacity bytes, NUL-terminated), store the length; >= 0, or negative with
// a message.
typedef int (*mardok_charset_converter)(char* msg, const char* src, int src_len, char* dst, int capacity,
                                        int* out_len);

// The named-entity module's entry, stored and handed on as it is.
typedef int (*mardok_ner_function)(void);

struct mardok_dictionary;
struct mardok_extractor;

enum { MARDOK_CHARSET_KSC = 1, MARDOK_CHARSET_UTF8 = 2 };

#define MARDOK_EXPORT extern "C" __attribute__((visibility("default")))

MARDOK_EXPORT int MARDO_K_load_data(char* msg, const char* data_path, mardok_dictionary** out);
MARDOK_EXPORT int MARDO_K_unload_data(char* msg, mardok_dictionary* d);
MARDOK_EXPORT int MARDO_K_load_coined_word_dic(char* msg, mardok_dictionary* d, const char* path);
MARDOK_EXPORT int MARDO_K_load_stop_word_dic(char* msg, mardok_dictionary* d, const char* path);
MARDOK_EXPORT int MARDO_K_check_system_dic(char* msg, mardok_dictionary* d, const char* word, int* found);
MARDOK_EXPORT int MARDO_K_create_extractor(char* msg, mardok_dictionary* d, mardok_extractor** out);
MARDOK_EXPORT int MARDO_K_destroy_extractor(char* msg, mardok_extractor* x);
MARDOK_EXPORT int MARDO_K_set_option(char* msg, mardok_extractor* x, unsigned option, int value);
MARDOK_EXPORT int MARDO_K_index_document_string(char* msg, mardok_extractor* x, mardok_term_callback cb, void* user,
                                                const char* text, int length, int in_charset, int out_charset);
MARDOK_EXPORT int MARDO_K_index_document_string_line_by_line(char* msg, mardok_extractor* x, mardok_term_callback cb,
                                                             void* user, const char* text, int length,
                                                             int in_charset, int out_charset);
MARDOK_EXPORT int MARDO_K_extract_keyword_from_query_string(char* msg, mardok_extractor* x, mardok_term_callback cb,
                                                            void* user, const char* text, int length,
                                                            int in_charset, int out_charset);
MARDOK_EXPORT int MARDO_K_extract_keyword_from_query_document(char* msg, mardok_extractor* x,
                                                              mardok_term_callback cb, void* user, const char* text,
                                                              int length, int in_charset, int out_charset);
MARDOK_EXPORT int MARDO_K_extract_keyword_for_highlighting(char* msg, mardok_extractor* x, mardok_term_callback cb,
                                                           void* user, const char* text, int length, int in_charset,
                                                           int out_charset);
// The registrations store the pointer and answer it (as a pointer: an int
// cannot hold a 64-bit address).
MARDOK_EXPORT mardok_charset_converter MARDO_K_set_callback_ksc_to_utf8(mardok_charset_converter f);
MARDOK_EXPORT mardok_charset_converter MARDO_K_set_callback_utf8_to_ksc(mardok_charset_converter f);
MARDOK_EXPORT mardok_ner_function MARDO_K_set_ner_callback(mardok_ner_function f);
// "<build date> <build time> (<dictionary version>)", the version taken
// from the last 20 bytes of the data path's k0llf.dat when they begin with a
// digit; without a path or version only date and time.
MARDOK_EXPORT const char* get_module_version(const char* data_path);

#endif
