// Name tables of languages, character sets and document formats. Names are
// compared without regard to case.
#ifndef SRC_TS_TS_INTERN_H
#define SRC_TS_TS_INTERN_H

#include "src-ts/hwzl.h"

#define LC_KOREAN 1
#define LC_CHINESE 2
#define LC_JAPANESE 3
#define LC_ENGLISH 4
#define LC_UNIVERSAL 5
#define LC_USER0 6
#define LC_DANISH 16
#define LC_SWEDISH 25
#define LC_RUSSIAN 26

#define CS_EUCKR 1
#define CS_EUCCN 2
#define CS_EUCJP 3
#define CS_UTF8 4
#define CS_USASCII 5
#define CS_LATIN1 18
#define CS_CYRILLIC 27

#define FMT_PRELOAD 128

// Language code 1..26 of a name, -1 outside the table.
int bop_language_code(const char* name);
// Name of a language code, "" outside the table.
const char* bop_language_name(int code);
// Character-set code 1..31 of a name or alias, -1 outside the table.
int bop_charset_code(const char* name);
const char* bop_charset_name(int code);
// The format words of text (separated by blanks, tabs, CR or LF) ORed
// together; -1 when a word is not in the table; "" gives 0.
int bop_format_flags(const char* text);
// The word of the low 6 bits, with " PRELOAD" when flag 128 is set; "" for
// a code outside the table.
const char* bop_format_name(int value);

#endif
