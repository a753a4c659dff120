// The fault translator of the indexing threads, as a stand-in that is safe
// in a signal handler.
//
// A processor fault cannot become a C++ exception here: a signal handler
// may not throw, and the thread's state after a fault is unknown. So the
// handler, translateStructuredException, only does what a handler may: it
// copies the signal number, the signal's record and the processor context
// into one static CSEHException, appends one line to the indexing log with
// open, write and close, then puts back the action that was there before it
// and raises the signal again, so the process ends as it would have (or the
// sanitizer's handler reports it) and the launcher starts the engine again.
// Only the first fault is recorded; a second one while the first is handled
// goes straight to the previous action.
#ifndef INDEXER_IZ_FAULT_H
#define INDEXER_IZ_FAULT_H

#include <signal.h>
#include <stdint.h>
#include <ucontext.h>

struct CSEHException {
  uint32_t code;
  siginfo_t record;
  ucontext_t context;
};

// The handler (SA_SIGINFO form).
void translateStructuredException(int code, siginfo_t* record, void* context);
// Installs it for SIGSEGV, SIGBUS, SIGFPE and SIGILL, keeping the previous
// actions, and fixes the log path it writes to (the program folder's
// temp/hwz.log as it is now). Once per process; 0, or 1 when an action
// cannot be set.
int installFaultTranslator();
// The recorded fault, null before any.
const CSEHException* lastFault();

#endif
