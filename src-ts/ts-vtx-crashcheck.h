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
// odds (drawn per kill), as a power cut would. So are those of a recovery
// that ran to its end before its kill.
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
//
// With the environment variable TQV_CRASH_KEEP naming a folder, every kill
// of a cycle leaves a stage: the journal of the killed process's writes and
// forces (how far it got, what it had not forced) and the volume and logs
// as the lost writes left them (stage 0 the writer's kill, stage r + 1 that
// of recovery r). A cycle that ends wrong, or whose next writer stops by
// itself, is kept with its stages and model as TQV_CRASH_KEEP/fail-SEED-CYCLE.
int vtx_crash_check(char* msg, const char* dir, int cycles, unsigned seed, const T_CRASH_OPTIONS* options,
                    T_CRASH_RESULT* out);

struct T_CRASH_REPLAY {
  int killed;          // the recovery died at the asked write or force
  int dropped_blocks;  // blocks its lost writes took away
  T_CRASH_RESULT result;
};

// Replays stage `stage` of a kept cycle in a fresh folder under dir: from
// the volume and logs of that stage, a recovery that dies right before its
// kill_at-th write or force of a stored file (none when kill_at is 0) and
// loses all it had not forced, then the check's own attach and verdict
// against the kept model. Deterministic, so that a kill point can be
// searched for. 0, or -1 with the message.
int vtx_crash_replay(char* msg, const char* dir, const char* kept, int stage, long kill_at, T_CRASH_REPLAY* out);

#endif
