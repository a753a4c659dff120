// A benchmark that cannot go on says why on standard error and ends with
// status 1, so that tools/bench.sh reports it.
#ifndef BENCH_BENCH_FAIL_H
#define BENCH_BENCH_FAIL_H

#include <stdio.h>
#include <stdlib.h>

[[noreturn]] inline void bench_fail(const char* what, const char* text) {
  fprintf(stderr, "%s: %s\n", what, text);
  exit(1);
}

#endif
