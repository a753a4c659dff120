// A stand-in text-filter daemon for the tests of the text filter: serves
// the socket of its index and writes "<format>:" and the bytes of the
// document into the file each request names, then answers "done". A
// document that begins with "DIE" makes it exit without an answer, one
// that begins with "EMPTY" leaves the output file empty, and one that
// begins with "SAY " is answered with the document path in the text
// instead of its bytes (so a test sees which file the daemon got). Told
// any format but AUTO, a document that begins with "PICKY" makes it exit
// like "DIE", and one that begins with "BIG" gets a text of 3 GiB (a
// sparse file, more than the kernel takes in).
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tests/module-fixtures/tfd_serve.h"

namespace {

void answer(const char* format, const char* document, const char* output) {
  char bytes[8192];
  size_t got = 0;
  if (FILE* in = fopen(document, "rb")) {
    got = fread(bytes, 1, sizeof bytes, in);
    fclose(in);
  }
  if (got >= 3 && memcmp(bytes, "DIE", 3) == 0) _exit(9);
  const bool told_auto = strcmp(format, "AUTO") == 0;
  if (!told_auto && got >= 5 && memcmp(bytes, "PICKY", 5) == 0) _exit(9);
  if (!told_auto && got >= 3 && memcmp(bytes, "BIG", 3) == 0) {
    if (truncate(output, (off_t)3 << 30) != 0) _exit(8);
    return;
  }
  bool empty = got >= 5 && memcmp(bytes, "EMPTY", 5) == 0;
  if (FILE* out = fopen(output, "wb")) {
    if (!empty) {
      fprintf(out, "%s:", format);
      if (got >= 4 && memcmp(bytes, "SAY ", 4) == 0)
        fputs(document, out);
      else
        fwrite(bytes, 1, got, out);
    }
    fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) { return tfd_serve(argc, argv, answer); }
