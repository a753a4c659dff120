// A stand-in filter program for the tests of text filter 1: called as
//   program <format name> <input file> <output file>
// it writes "<format name>:" and the input's bytes into the output file.
// An input that begins with "DIE" makes it exit with 9 and write nothing,
// one that begins with "EMPTY" leaves the output empty, one that begins
// with "PICKY" is refused (exit 3) unless the format is AUTO, and one that
// begins with "SAY " gets the input path in place of its bytes (so a test
// sees which file the program was given).
#include <stdio.h>
#include <string.h>

#include <string>

#include "fixture-argument.h"

namespace {

bool begins(const char* bytes, size_t n, const char* with) {
  size_t k = strlen(with);
  return n >= k && memcmp(bytes, with, k) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string format = fixture_argument(argv[1]), input = fixture_argument(argv[2]), output = fixture_argument(argv[3]);
  FILE* in = fopen(input.c_str(), "rb");
  if (in == nullptr) return 4;
  static char bytes[1 << 16];
  size_t n = fread(bytes, 1, sizeof bytes, in);
  fclose(in);
  if (begins(bytes, n, "DIE")) return 9;
  if (begins(bytes, n, "PICKY") && format != "AUTO") return 3;
  FILE* out = fopen(output.c_str(), "wb");
  if (out == nullptr) return 5;
  if (!begins(bytes, n, "EMPTY")) {
    fprintf(out, "%s:", format.c_str());
    if (begins(bytes, n, "SAY "))
      fputs(input.c_str(), out);
    else
      fwrite(bytes, 1, n, out);
  }
  return fclose(out) == 0 ? 0 : 7;
}
