// Module files over the dynamic loader.
#include "sys/sy-dl.h"

#include <dlfcn.h>
#include <stdio.h>

void* sy_dl_open(const char* path, char* error, size_t size) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib && error && size > 0) {
    // dlerror clears its message when read and may return null, so it is called once, kept in a
    // local and replaced by an empty text if missing.
    const char* why = dlerror();
    snprintf(error, size, "%s", why ? why : "");
  }
  return lib;
}

void* sy_dl_entry(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void sy_dl_close(void* library) {
  if (library) dlclose(library);
}
