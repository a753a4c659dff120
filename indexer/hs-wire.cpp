/*
 * Reads index settings from the registry store, obtains and compares the pass phrase, and counts
 * field names. hsEnsurePassPhrase first tries hsReadPassPhrase and generates a phrase only when no
 * usable setting is found. Nothing is cached, so a changed setting is seen at the next read.
 */
#include "indexer/hs-wire.h"

#include <string.h>
#include <sys/random.h>

#include "platform/registry/reg-store.h"

int hsReadIndexSetting(const char* name, int fallback) {
  uint32_t type = 0, value = 0, size = sizeof value;
  if (reg_get_value(nullptr, REG_HKLM, HS_INDEX_KEY, name, &type, &value, &size) != 0 || size != sizeof value ||
      type != REG_DWORD)
    return fallback;
  // A DWORD above 0x7fffffff comes back negative.
  return static_cast<int>(value);
}

int hsReadPassPhrase(char out[HS_PASS_LENGTH + 1]) {
  char text[64];
  uint32_t type = 0, size = sizeof text;
  // The size includes the terminating zero, so a 12-character phrase must report 13.
  bool good = reg_get_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PASS_VALUE, &type, text, &size) == 0 &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && size == HS_PASS_LENGTH + 1;
  // Bytes above 0x7e fail whether char is signed or not.
  for (int i = 0; good && i < HS_PASS_LENGTH; i++)
    if (text[i] <= 0x20 || text[i] > 0x7e) good = false;
  memcpy(out, good ? text : HS_PASS_DEFAULT, HS_PASS_LENGTH);
  out[HS_PASS_LENGTH] = '\0';
  return good ? 1 : 0;
}

int hsEnsurePassPhrase(char out[HS_PASS_LENGTH + 1]) {
  if (hsReadPassPhrase(out) == 1) return 1;
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // 62 without the terminating zero: bytes 248 to 255 are dropped, and 247 gives index 61, '9'.
  const unsigned n = sizeof kAlphabet - 1;
  int made = 0;
  while (made < HS_PASS_LENGTH) {
    unsigned char random[32];
    if (getrandom(random, sizeof random, 0) != (ssize_t)sizeof random) return 0;
    // Bytes past the largest multiple of the alphabet's size are dropped,
    // so that every character is as likely as another.
    for (size_t i = 0; i < sizeof random && made < HS_PASS_LENGTH; i++)
      if (random[i] < 256 / n * n) out[made++] = kAlphabet[random[i] % n];
  }
  out[HS_PASS_LENGTH] = '\0';
  return reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PASS_VALUE, REG_SZ, out, HS_PASS_LENGTH + 1) == 0 ? 2 : 0;
}

bool hsSamePassPhrase(const char* a, const char* b) {
  // volatile keeps the compiler from leaving the loop early.
  volatile unsigned char diff = 0;
  for (int i = 0; i < HS_PASS_LENGTH; i++) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Counts at each name's first character: "a\t b" gives 2, blanks alone 0.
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
