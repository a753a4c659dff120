// Kills a writer of a volume at random moments and checks that every
// attach after a kill finds exactly the last committed state of its pages,
// records, files, keys and postings.
// Usage: crash_recovery_check CYCLES [FOLDER] [SEED] [--pages-only]
//        [--no-recovery-kills] [--no-lost-writes]
//        crash_recovery_check --replay KEPT STAGE [KILL_AT] [FOLDER]
// By default the writer runs the whole workload, recoveries are killed too
// and every killed process loses what it did not force. TQV_CRASH_KEEP=DIR
// keeps each cycle that ends wrong as DIR/fail-SEED-CYCLE; --replay runs
// the recovery of one of its stages again, killed before its KILL_AT-th
// file write or force (see src-ts/ts-vtx-crashcheck.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "src-ts/ts-vtx-crashcheck.h"
#include "sys/sy-msg.h"

static int replay(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s --replay KEPT STAGE [KILL_AT] [FOLDER]\n", argv[0]);
    return 2;
  }
  long kill_at = argc > 4 ? atol(argv[4]) : 0;
  const char* dir = argc > 5 ? argv[5] : "/tmp";
  char msg[SY_MSG_SIZE] = "";
  T_CRASH_REPLAY r;
  if (vtx_crash_replay(msg, dir, argv[2], atoi(argv[3]), kill_at, &r) < 0) {
    fprintf(stderr, "crash replay failed: %s\n", msg);
    return 1;
  }
  if (kill_at > 0 && r.killed)
    printf("recovery killed before file event %ld, %d blocks of lost writes\n", kill_at, r.dropped_blocks);
  else if (kill_at > 0)
    printf("recovery ended before file event %ld\n", kill_at);
  printf("%d lost, %d corrupt\n", r.result.lost, r.result.corrupt);
  return r.result.lost == 0 && r.result.corrupt == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--replay") == 0) return replay(argc, argv);
  T_CRASH_OPTIONS opt = {1, 1, 1};
  const char* positional[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--pages-only") == 0)
      opt.workload = 0;
    else if (strcmp(argv[i], "--no-recovery-kills") == 0)
      opt.recovery_kills = 0;
    else if (strcmp(argv[i], "--no-lost-writes") == 0)
      opt.lost_writes = 0;
    else if (argv[i][0] != '-' && n < 3)
      positional[n++] = argv[i];
    else
      n = -100;
  }
  if (n < 1) {
    fprintf(stderr, "usage: %s CYCLES [FOLDER] [SEED] [--pages-only] [--no-recovery-kills] [--no-lost-writes]\n",
            argv[0]);
    return 2;
  }
  int cycles = atoi(positional[0]);
  const char* dir = positional[1] ? positional[1] : "/tmp";
  unsigned seed = positional[2] ? (unsigned)strtoul(positional[2], nullptr, 10) : (unsigned)time(nullptr);
  char msg[SY_MSG_SIZE] = "";
  T_CRASH_RESULT r;
  if (vtx_crash_check(msg, dir, cycles, seed, &opt, &r) < 0) {
    fprintf(stderr, "crash check failed: %s\n", msg);
    return 1;
  }
  printf("seed %u, %d attaches recovered pages, %d recoveries killed, %d blocks of lost writes\n", seed,
         r.recovered_cycles, r.recovery_kills, r.dropped_blocks);
  printf("records: %d lost, %d corrupt; spare pages, files, keys and postings: %d lost, %d corrupt\n", r.lost_records,
         r.corrupt_records, r.lost_other, r.corrupt_other);
  printf("%d cycles, %d lost, %d corrupt\n", r.cycles, r.lost, r.corrupt);
  return r.lost == 0 && r.corrupt == 0 ? 0 : 1;
}
