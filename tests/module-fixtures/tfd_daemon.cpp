// A stand-in text-filter daemon for the tests of the daemon pool: serves
// the socket of its index, writes "text of <document>" into the file each
// request names and answers "done". The format "DIE" makes it exit without
// an answer; "SLOW" makes it take 200 ms.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tests/module-fixtures/tfd_serve.h"

namespace {

void answer(const char* format, const char* document, const char* output) {
  if (strcmp(format, "DIE") == 0) _exit(9);
  if (strcmp(format, "SLOW") == 0) usleep(200000);
  if (FILE* f = fopen(output, "w")) {
    fprintf(f, "text of %s", document);
    fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) { return tfd_serve(argc, argv, answer); }
