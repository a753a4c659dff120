// How many pieces a batch job splits into, and where they run, from the
// accelerator adapter: the record layer's store walk and the table build
// plan their work the same way, so both ask here.
//
// Invariant: on return *count >= 1; *threaded is true only when the
// accelerator's threads run the pieces (then *count is their number). No
// module installed, or accelerators off, is not a failure: one piece on the
// caller's thread, msg cleared.
#ifndef SRC_TS_TS_MOD_ACCEL_PLAN_H
#define SRC_TS_TS_MOD_ACCEL_PLAN_H

struct C_ACCEL_MODULE;

// accel may be null (no module table): one piece on the caller's thread.
// 0, or -1 with msg set when the accelerator fails otherwise.
int mod_accel_plan(char* msg, C_ACCEL_MODULE* accel, int* count, bool* threaded);

#endif
