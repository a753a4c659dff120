// Registry value helpers of the programs: one value of HKLM read or written
// through the system's registry (platform/registry/reg-store.h), with an
// optional pass of text values through the keyed scrambler
// (websupport/ws-scramble.h), and the random filler texts callers put
// around such values.
//
// The scrambling hides a value from a look in the registry file; it is no
// protection (see ws-scramble.h), and no new secret is kept with it.
#ifndef WEBSUPPORT_WS_REG_H
#define WEBSUPPORT_WS_REG_H

#include <stdint.h>

// The fixed key text of the scrambled registry values and tokens; every
// program of the system uses this one.
extern const char kRegistryScrambleKey[];

// Reads a value under HKLM\subkey into buffer (capacity *size in; the
// value's size out). The buffer's first byte is set to NUL before anything
// else, so a failed read leaves an empty text. With the low byte of reveal
// set, the stored text is turned back from its scrambled form; when it
// cannot be, the buffer keeps the text as stored. The key is never created.
// 0, or -1 when the key or value cannot be read (or does not fit).
int GetRegValue(const char* subkey, const char* name, uint32_t* type, void* buffer, uint32_t* size,
                int reveal);

// Writes a value under HKLM\subkey, making the key when missing. With the
// low byte of obscure set, the data is scrambled as a text first and stored
// as that text. 0 or -1.
int SetRegValue(const char* subkey, const char* name, uint32_t type, const void* data, uint32_t size,
                int obscure);

// n characters from '!' to '}' (the C library's generator, in the calling
// thread's state) and a NUL; the caller frees it.
char* MakeRandomText(int n);

#endif
