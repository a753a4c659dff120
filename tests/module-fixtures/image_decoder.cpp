// A stand-in image decoder program: called as
//   program "dummy arg" <input file> <output file>
// it writes the input's bytes as the pixels of an image one pixel high and
// one byte deep, then the trailer (width, 1, 1, 99) as four 32-bit values.
// An input that begins with "FAIL" makes it exit with 3, one that begins
// with "SHORT" writes 10 bytes, less than a trailer, one that begins with
// "ONLY" writes the trailer alone (no pixels), and one that begins with
// "WIDE" gives the width -1.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fixture-argument.h"

int main(int argc, char** argv) {
  // The kernel's program runner passes a blank inside an argument as \001.
  if (argc != 4 || (strcmp(argv[1], "dummy arg") != 0 && strcmp(argv[1], "dummy\001arg") != 0)) return 2;
  FILE* in = fopen(fixture_argument(argv[2]).c_str(), "rb");
  if (in == nullptr) return 4;
  static char buffer[1 << 16];
  size_t n = fread(buffer, 1, sizeof buffer, in);
  fclose(in);
  if (n >= 4 && memcmp(buffer, "FAIL", 4) == 0) return 3;
  FILE* out = fopen(fixture_argument(argv[3]).c_str(), "wb");
  if (out == nullptr) return 5;
  if (n >= 5 && memcmp(buffer, "SHORT", 5) == 0) {
    fwrite(buffer, 1, 10, out);
  } else {
    int32_t trailer[4] = {(int32_t)n, 1, 1, 99};
    if (n >= 4 && memcmp(buffer, "WIDE", 4) == 0) trailer[0] = -1;
    if (n < 4 || memcmp(buffer, "ONLY", 4) != 0) fwrite(buffer, 1, n, out);
    fwrite(trailer, sizeof trailer, 1, out);
  }
  return fclose(out) == 0 ? 0 : 7;
}
