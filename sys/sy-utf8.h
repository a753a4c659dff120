// UTF-8 well-formedness of names that callers hand in (tables, fields,
// indexes, schedules): a stored name is a valid UTF-8 sequence, so that
// every reader can show and compare it.
//
// Valid: the shortest form of each code point (no overlong forms), no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF, no cut sequence at
// the end. NUL is not part of a name and ends it.
#ifndef SYS_SY_UTF8_H
#define SYS_SY_UTF8_H

#include <stddef.h>

// 1 when the n bytes at text are valid UTF-8, else 0.
int sy_utf8_valid(const char* text, size_t n);

#endif
