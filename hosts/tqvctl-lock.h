// "tqvctl lock" and "tqvctl unlock": the privacy lock from a terminal, for a
// machine without a desktop (or a user at one).
//
// Invariants: the password is read with the terminal's echo off (restored
// before returning, also at the end of input), never printed, and stored
// only as its hash. register mode asks twice. The launcher is told through
// its window: it writes L1 itself for the lock (and shows its icon), and
// takes IPC_UNLOCKED after an unlock written here, as after the web
// server's; when it is not running, L1 is written here.
#ifndef HOSTS_TQVCTL_LOCK_H
#define HOSTS_TQVCTL_LOCK_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

#include "hosts/tqv-lock.h"

// One line from in with echo off when in is a terminal; false at the end
// of input. The line's end is not kept.
bool readPasswordLine(FILE* in, std::string* line);

// The password dialog on a terminal: its message and hint to out, the
// password from in, until the model accepts (true) or input ends (false).
bool terminalLockDialog(FILE* in, FILE* out, LockDialogModel& model);

// Sends a command (WIN_MSG_COMMAND) or a notice (copy data) to the
// launcher: 0 with its answer, 1 when it does not run, -1 no answer.
struct CtlLauncher {
  std::function<int(uint32_t command, int32_t* answer)> command;
  std::function<int(uint32_t code)> notice;
};

// The two commands; the exit status (0 done, 1 not).
int ctlLock(FILE* in, FILE* out, const CtlLauncher& launcher);
int ctlUnlock(FILE* in, FILE* out, const CtlLauncher& launcher);

#endif
