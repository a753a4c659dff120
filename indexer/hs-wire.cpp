#include "indexer/hs-wire.h"

#include <string.h>

#include "platform/registry/reg-store.h"

int hsReadIndexSetting(const char* name, int fallback) {
  uint32_t type = 0, value = 0, size = sizeof value;
  if (reg_get_value(nullptr, REG_HKLM, HS_INDEX_KEY, name, &type, &value, &size) != 0 || size != sizeof value ||
      type != REG_DWORD)
    return fallback;
  return static_cast<int>(value);
}

int hsReadPassPhrase(char out[HS_PASS_LENGTH + 1]) {
  char text[64];
  uint32_t type = 0, size = sizeof text;
  bool good = reg_get_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PASS_VALUE, &type, text, &size) == 0 &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && size == HS_PASS_LENGTH + 1;
  for (int i = 0; good && i < HS_PASS_LENGTH; i++)
    if (text[i] <= 0x20 || text[i] > 0x7e) good = false;
  memcpy(out, good ? text : HS_PASS_DEFAULT, HS_PASS_LENGTH);
  out[HS_PASS_LENGTH] = '\0';
  return good ? 1 : 0;
}

bool hsSamePassPhrase(const char* a, const char* b) {
  volatile unsigned char diff = 0;
  for (int i = 0; i < HS_PASS_LENGTH; i++) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int hsCountFields(const char* text, size_t length) {
  int n = 0;
  bool inName = false;
  for (size_t i = 0; i < length; i++) {
    bool gap = text[i] == ' ' || text[i] == '\t';
    if (!gap && !inName) n++;
    inName = !gap;
  }
  return n;
}
