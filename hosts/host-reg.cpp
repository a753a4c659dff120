/*
 * Turns the registry calls' status codes into plain true or false; readText leaves its output
 * untouched on failure, and writeText counts the closing zero in the stored size.
 */
#include "hosts/host-reg.h"

#include <string.h>

#include "platform/registry/reg-hive.h"
#include "websupport/ws-reg.h"

bool readDword(const char* key, const char* name, int32_t* value) {
  uint32_t type = 0, size = sizeof *value;
  return GetRegValue(key, name, &type, value, &size, 0) == 0 && size == sizeof *value;
}

int32_t dwordOr(const char* key, const char* name, int32_t fallback) {
  int32_t v = 0;
  return readDword(key, name, &v) ? v : fallback;
}

bool readText(const char* key, const char* name, size_t max, std::string* out) {
  std::string buf(max + 1, '\0');
  uint32_t type = 0, size = (uint32_t)buf.size();
  if (GetRegValue(key, name, &type, buf.data(), &size, 0) != 0) return false;
  // The stored text may lack its closing zero. With max 4 the buffer has 5 bytes: "abcd" passes
  // either way, while five bytes without a zero measure 5 and are refused.
  buf.resize(strnlen(buf.c_str(), size < buf.size() ? size : buf.size()));
  if (buf.size() > max) return false;
  *out = buf;
  return true;
}

bool writeDword(const char* key, const char* name, int32_t value) {
  return SetRegValue(key, name, REG_DWORD, &value, sizeof value, 0) == 0;
}

bool writeText(const char* key, const char* name, const std::string& value) {
  return SetRegValue(key, name, REG_SZ, value.c_str(), (uint32_t)value.size() + 1, 0) == 0;
}
