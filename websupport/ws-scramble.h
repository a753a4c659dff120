// The reversible text scramblers: a text written as hexadecimal digits after
// each byte is rotated and XORed with one byte.
//
// They hide a file path in a URL or a value in the registry editor from a
// casual look, and they stay because stored values, tokens and URLs of the
// system are written in their form. They protect nothing: anyone with the
// program can reverse them, so no new secret is ever kept with them (a
// password is stored as a salted hash by its owner, not scrambled).
//
// Forms: byte i (from 0) is rotated right by (i mod 8) + 1 places and then
// XORed with the scrambling byte; each result is two upper-case hexadecimal
// digits. The unkeyed form uses the system's fixed byte; the keyed form takes
// its byte from the key text (the sum of its bytes as signed values, the
// remainder by 255 truncated toward zero, plus 1, low 8 bits). Reading back
// takes the digits two at a time in either case (an odd last digit alone);
// a pair that is no hexadecimal number reads as the number its leading
// digits make, 0 when none.
//
// Results are new malloc texts, freed by the caller; an absent argument
// gives none. ObscureInto writes the unkeyed form of a piece of a text into
// the caller's buffer instead, allocating nothing, so that a long text can be
// written in pieces from a small buffer: the piece's bytes are taken as the
// text's bytes from index first on, so the pieces' digits joined are the
// whole text's form.
#ifndef WEBSUPPORT_WS_SCRAMBLE_H
#define WEBSUPPORT_WS_SCRAMBLE_H

#include <stddef.h>

char* ObscureText(const char* text);
// Writes the 2 * n digits of the n bytes at text (any byte, NUL too), as
// bytes first .. first + n - 1 of a text, to out, which holds 2 * n bytes; no
// NUL is written after them.
void ObscureInto(const char* text, size_t n, size_t first, char* out);
char* RevealText(const char* hex);
char* ObscureTextWithKey(const char* text, const char* key);
char* RevealTextWithKey(const char* hex, const char* key);

#endif
