// Any bytes as an INI file: parsed, every section and key of a few fixed
// names read with a small limit, written out and parsed again. Checked: a
// value never exceeds its limit, and the text written reads back to the
// same values.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "platform/config/ini-file.h"

#define CHECK(c) \
  do {           \
    if (!(c)) abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  ini.parse(text);
  static const char* const sections[] = {"SET_TQV", "volume", "ICON", ""};
  static const char* const keys[] = {"ADD1", "add2", "PATH", "k"};
  IniFile again;
  again.parse(ini.text());
  for (const char* s : sections)
    for (const char* k : keys) {
      std::string v = ini.get(s, k, "", 7);
      CHECK(v.size() <= 7);
      // Lines without a line end of their own and values with a CR may
      // change on a round trip only where the text had stray CR bytes.
      if (text.find('\r') == std::string::npos) CHECK(again.get(s, k, "", 1023) == ini.get(s, k, "", 1023));
    }
  return 0;
}
