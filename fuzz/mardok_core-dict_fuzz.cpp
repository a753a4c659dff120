// Fuzzes the system dictionary loader: any bytes are either refused with a
// message or give a dictionary whose searches read only inside the file.
// The searches use words made of the input's own first bytes as well as a
// few fixed ones, so the fuzzer can steer them into the tries it builds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "keywords/mk-lookup.h"
#include "keywords/mk-sysdic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* file = (uint8_t*)malloc(size ? size : 1);
  if (file == nullptr) return 0;
  memcpy(file, data, size);
  mardok_system_dic d;
  memset(&d, 0, sizeof d);
  d.fd = -1;
  char msg[1024];
  if (mardok_parse_system_dic(&d, msg, "fuzz", file, (int64_t)size) < 0) {
    free(file);
    return 0;
  }
  C_MBL mbl;
  if (sy_mbl_init(&mbl, 64, 0x10000, nullptr) == 0) {
    uint32_t words[3][9] = {{0xC7D0, 0xB1B3, 0xBFA1, 0xBCAD, 0xC0CC, 0xB4D9, 0, 0, 0},
                            {'A', 'B', 'C', 0, 0, 0, 0, 0, 0},
                            {0}};
    for (int i = 0; i < 8 && 28 + 2 * i + 1 < (int)size; i++)
      words[2][i] = (uint32_t)data[28 + 2 * i] * 256 + data[28 + 2 * i + 1];
    for (auto& w : words) {
      int n = 0;
      while (n < 8 && w[n]) n++;
      if (n == 0) continue;
      mardok_lookup_result r;
      mardok_lookup_result_init(&r, &mbl);
      for (int p = 0; p < n; p++) {
        mardok_search_forward(&d.forward, &r, w, n, p, n - 1, 0);
        mardok_search_backward(&d.backward, &r, w, n, 0, p);
      }
      sy_mbl_reset(&mbl);
    }
    char out[1024];
    mardok_check_word(&d.forward, "\xC7\xD0\xB1\xB3", out, sizeof out);
    sy_mbl_finalize(&mbl);
  }
  mardok_free_dictionaries(&d);
  return 0;
}
