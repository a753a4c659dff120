// The process-wide registrations: the kernel's two charset converters and
// the named-entity entry. Set while the module is loaded, before any
// extraction; stored as pointers in atomics, so reading them from extractor
// threads is race-free. Last registration wins; none is ever cleared.
#ifndef KEYWORDS_MK_CONV_H
#define KEYWORDS_MK_CONV_H

#include "keywords/mardok.h"

mardok_charset_converter mardok_set_ksc_to_utf8(mardok_charset_converter f);
mardok_charset_converter mardok_set_utf8_to_ksc(mardok_charset_converter f);
mardok_ner_function mardok_store_ner_callback(mardok_ner_function f);
mardok_ner_function mardok_ner_callback(void);

// Call the registered converter: -3 with "KSC5601-to-UTF8 utility function
// not registered." (or the UTF8-to-KSC5601 text) when none is; a negative
// result of the converter becomes -3 with its own message.
int mardok_ksc_to_utf8(char* msg, const char* src, int src_len, char* dst, int capacity, int* out_len);
int mardok_utf8_to_ksc(char* msg, const char* src, int src_len, char* dst, int capacity, int* out_len);

#endif
