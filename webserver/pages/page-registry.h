// Registry reads and writes of the pages, all under HKLM, through the
// client support library (websupport/ws-reg.h).
#ifndef WEBSERVER_PAGES_PAGE_REGISTRY_H
#define WEBSERVER_PAGES_PAGE_REGISTRY_H

#include <stdint.h>

#include <string>

// A text value read through a buffer of `capacity` bytes (its NUL counted);
// the empty text when it is missing, unreadable or does not fit. With
// `reveal` the stored scrambled form is turned back first.
std::string readRegistryString(const char* key, const char* name, uint32_t capacity,
                               bool reveal = false);
// A 4-byte integer value; false when it cannot be read.
bool readRegistryInt(const char* key, const char* name, int32_t* value);

// The helpers of the toolkit: the buffer zero-filled first; 0, or -1 when
// the key or value cannot be read into it (missing or too long).
int readRegistryText(const char* key, const char* name, char* buffer, uint32_t size);
int readRegistryTyped(const char* key, const char* name, uint32_t* type, char* buffer,
                      uint32_t size);
// A REG_SZ (or the given type) value, making the key when needed; 0 or -1.
int writeRegistryText(const char* key, const char* name, const char* text);
int writeRegistryTyped(const char* key, const char* name, uint32_t type, const char* text);

#endif
