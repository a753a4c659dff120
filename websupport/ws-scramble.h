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
// gives none.
#ifndef WEBSUPPORT_WS_SCRAMBLE_H
#define WEBSUPPORT_WS_SCRAMBLE_H

char* ObscureText(const char* text);
char* RevealText(const char* hex);
char* ObscureTextWithKey(const char* text, const char* key);
char* RevealTextWithKey(const char* hex, const char* key);

#endif
