// Module files: the one seam through which engine code loads a shared
// object by path, looks an entry up by name and lets it go.
//
// A module is opened with every symbol bound at once and kept out of the
// global scope (RTLD_NOW | RTLD_LOCAL), so that its own copy of the support
// code never stands in for the caller's and a module that lacks a symbol
// fails at load rather than at its first call.
#ifndef SYS_SY_DL_H
#define SYS_SY_DL_H

#include <stddef.h>

// The loaded object, or null; on null, error (when given) receives the
// loader's reason, cut to size.
void* sy_dl_open(const char* path, char* error, size_t size);
// The address of a named entry of a loaded object, null when it has none.
void* sy_dl_entry(void* library, const char* name);
// Releases one reference taken by sy_dl_open; null is accepted.
void sy_dl_close(void* library);

#endif
