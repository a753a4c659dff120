// Thin forms of GetRegValue and SetRegValue for the pages.
#include "webserver/pages/page-registry.h"

#include <string.h>

#include <vector>

#include "platform/registry/reg-hive.h"
#include "websupport/ws-reg.h"

std::string readRegistryString(const char* key, const char* name, uint32_t capacity,
                               bool reveal) {
  // The extra byte lies outside the size given to GetRegValue, so a value filling the whole
  // capacity still ends in a zero.
  std::vector<char> buf(capacity + 1, 0);
  uint32_t type = 0;
  uint32_t size = capacity;
  if (GetRegValue(key, name, &type, buf.data(), &size, reveal ? 1 : 0) != 0) return "";
  buf[capacity] = 0;
  return std::string(buf.data(), strnlen(buf.data(), capacity));
}

bool readRegistryInt(const char* key, const char* name, int32_t* value) {
  int32_t v = 0;
  uint32_t type = 0;
  uint32_t size = sizeof v;
  // A value of another size is refused. On failure the caller's variable is left untouched, so a
  // default set beforehand survives.
  if (GetRegValue(key, name, &type, &v, &size, 0) != 0 || size != sizeof v) return false;
  *value = v;
  return true;
}

int readRegistryTyped(const char* key, const char* name, uint32_t* type, char* buffer,
                      uint32_t size) {
  memset(buffer, 0, size);
  uint32_t got = size;
  uint32_t t = 0;
  int r = GetRegValue(key, name, &t, buffer, &got, 0);
  // The type is passed on even when the read fails; it is then 0 unless GetRegValue changed it.
  if (type) *type = t;
  return r == 0 ? 0 : -1;
}

int readRegistryText(const char* key, const char* name, char* buffer, uint32_t size) {
  return readRegistryTyped(key, name, nullptr, buffer, size);
}

int writeRegistryTyped(const char* key, const char* name, uint32_t type, const char* text) {
  // The terminating zero is stored too, so "ab" takes 3 bytes. The text is measured this way for
  // every type and must not be null.
  return SetRegValue(key, name, type, text, (uint32_t)strlen(text) + 1, 0) == 0 ? 0 : -1;
}

int writeRegistryText(const char* key, const char* name, const char* text) {
  return writeRegistryTyped(key, name, REG_SZ, text);
}
