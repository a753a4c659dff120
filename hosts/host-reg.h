// Registry reads and writes of the product's programs (HKLM), in the forms
// the programs share: a switch is on only when its DWORD reads exactly 1,
// and a text is read up to a limit and refused when longer.
#ifndef HOSTS_HOST_REG_H
#define HOSTS_HOST_REG_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/config/registry-config.h"

// true with the value; false when missing or not a DWORD.
bool readDword(const char* key, const char* name, int32_t* value);
// The DWORD, or fallback when it cannot be read.
int32_t dwordOr(const char* key, const char* name, int32_t fallback);
// true with a text of at most max bytes; false when missing or longer.
bool readText(const char* key, const char* name, size_t max, std::string* out);
bool writeDword(const char* key, const char* name, int32_t value);
bool writeText(const char* key, const char* name, const std::string& value);

#endif
