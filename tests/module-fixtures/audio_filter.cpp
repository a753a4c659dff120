// A stand-in for the audio filter program: called as
//   program "dummy arg" <input file> <output file>
// it writes the input's bytes as the audio code. An input that begins with
// "FAIL" makes it exit with 3, one that begins with "EMPTY" leaves the
// output empty, so the callers' decoding failures can be shown.
#include <stdio.h>
#include <string.h>

#include "fixture-argument.h"

int main(int argc, char** argv) {
  // The kernel's program runner passes a blank inside an argument as \001.
  if (argc != 4 || (strcmp(argv[1], "dummy arg") != 0 && strcmp(argv[1], "dummy\001arg") != 0)) return 2;
  FILE* in = fopen(fixture_argument(argv[2]).c_str(), "rb");
  if (in == nullptr) return 4;
  char buffer[4096];
  size_t n = fread(buffer, 1, sizeof buffer, in);
  if (n >= 4 && memcmp(buffer, "FAIL", 4) == 0) {
    fclose(in);
    return 3;
  }
  bool empty = n >= 5 && memcmp(buffer, "EMPTY", 5) == 0;
  FILE* out = fopen(fixture_argument(argv[3]).c_str(), "wb");
  if (out == nullptr) {
    fclose(in);
    return 5;
  }
  while (n > 0 && !empty) {
    if (fwrite(buffer, 1, n, out) != n) return 6;
    n = fread(buffer, 1, sizeof buffer, in);
  }
  fclose(in);
  return fclose(out) == 0 ? 0 : 7;
}
