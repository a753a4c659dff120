// Kills a writer of a volume at random moments and checks that every
// attach after a kill finds exactly the last committed state of its pages
// and of the records of a storage file.
// Usage: crash_recovery_check CYCLES [FOLDER] [SEED]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "src-ts/ts-vtx-crashcheck.h"
#include "sys/sy-msg.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CYCLES [FOLDER] [SEED]\n", argv[0]);
    return 2;
  }
  int cycles = atoi(argv[1]);
  const char* dir = argc > 2 ? argv[2] : "/tmp";
  unsigned seed = argc > 3 ? (unsigned)strtoul(argv[3], nullptr, 10) : (unsigned)time(nullptr);
  char msg[SY_MSG_SIZE] = "";
  T_CRASH_RESULT r;
  if (vtx_crash_check(msg, dir, cycles, seed, &r) < 0) {
    fprintf(stderr, "crash check failed: %s\n", msg);
    return 1;
  }
  printf("seed %u, %d attaches recovered pages\n", seed, r.recovered_cycles);
  printf("records: %d lost, %d corrupt\n", r.lost_records, r.corrupt_records);
  printf("%d cycles, %d lost, %d corrupt\n", r.cycles, r.lost, r.corrupt);
  return r.lost == 0 && r.corrupt == 0 ? 0 : 1;
}
