// The crash check of volume transactions: a child process attaches a volume
// and runs write transactions, committing most and rolling back some, until
// it is killed with SIGKILL at a random moment; the parent then attaches the
// volume (which rolls back the unfinished transaction) and checks all that
// the model holds (ts-vtx-crashmodel.h) against the last committed state.
//
// The writer always rewrites whole pages in place and updates CLOB records
// of a storage file (moving, some longer than a page). With the workload on
// it also inserts and deletes records, allocates pages and gives them back,
// creates and drops a storage file, inserts keys into the B-tree of an index
// file and adds and removes the rowids of keywords of that index.
//
// With recovery kills on, after a writer's kill up to two processes attach
// the volume in turn (recovering it) and are killed at a random moment of
// their recovery before the parent recovers it for good. With lost writes
// on, every killed process runs its file writes through the lost-write
// journal (sys/sy-lost-writes.h); after its kill the writes its files were
// not forced for are taken away: all, none, or each 4 KiB block with even
// odds (drawn per kill), as a power cut would.
//
// A page or record whose pattern is broken, a record that cannot be read, a
// read of a structure that fails, or a storage file whose free-size list
// disagrees with its pages is corrupt; a valid page or record of another
// version than the committed state (or, when the child died inside its
// commit, the state it was committing), a page owned or not owned against
// the model, a file, key, keyword or rowid present or absent against the
// model, or a key count that differs is lost.
#ifndef SRC_TS_TS_VTX_CRASHCHECK_H
#define SRC_TS_TS_VTX_CRASHCHECK_H

struct T_CRASH_OPTIONS {
  int workload;
  int recovery_kills;
  int lost_writes;
};

struct T_CRASH_RESULT {
  int cycles;
  int lost;
  int corrupt;
  int recovered_cycles;  // cycles whose log shows recovered pages
  int lost_records;      // of lost, the records
  int corrupt_records;   // of corrupt, the records and free-size lists
  int lost_other;        // of lost, spare pages, the side file, keys and keywords
  int corrupt_other;     // of corrupt, the same
  int recovery_kills;    // recoveries killed before they finished
  int dropped_blocks;    // blocks that lost writes took away
};

// Runs the check in a fresh folder under dir. The kernel's workspace of
// this process is set up and torn down here. 0, or -1 with the message
// when the check itself could not run.
int vtx_crash_check(char* msg, const char* dir, int cycles, unsigned seed, const T_CRASH_OPTIONS* options,
                    T_CRASH_RESULT* out);

#endif
