// The crash check of volume transactions: a child process attaches a volume
// and runs write transactions over random pages and random records of a
// storage file, committing most and rolling back some, until it is killed
// with SIGKILL at a random moment; the parent then attaches the volume
// (which rolls back the unfinished transaction) and checks every page and
// every record against the last committed state.
//
// Each page holds (page id, version, a byte pattern of both); each record
// holds (record index, version, a byte pattern of both) with a length that
// follows from them, so updates move records between pages and make some
// of them longer than a page. A page or record whose pattern is broken, a
// record that cannot be read, or a storage file whose free-size list
// disagrees with its pages is corrupt; a valid page or record of another
// version than the committed state (or, when the child died inside its
// commit, the state it was committing) is lost.
#ifndef SRC_TS_TS_VTX_CRASHCHECK_H
#define SRC_TS_TS_VTX_CRASHCHECK_H

struct T_CRASH_RESULT {
  int cycles;
  int lost;
  int corrupt;
  int recovered_cycles;  // attaches that logged recovered pages
  int lost_records;      // of lost, the records
  int corrupt_records;   // of corrupt, the records and free-size lists
};

// Runs the check in a fresh folder under dir. The kernel's workspace of
// this process is set up and torn down here. 0, or -1 with the message
// when the check itself could not run.
int vtx_crash_check(char* msg, const char* dir, int cycles, unsigned seed, T_CRASH_RESULT* out);

#endif
