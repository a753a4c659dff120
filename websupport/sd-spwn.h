// Child-process helpers of the sd library. Programs are started with
// posix_spawn and an argument vector, never through a shell, and only
// processes this system started are stopped, by their id.
//
// Arguments keep the forms the system's programs read back: an empty
// argument is passed as "(nil)" and every blank inside an argument as the
// byte 0x01.
#ifndef WEBSUPPORT_SD_SPWN_H
#define WEBSUPPORT_SD_SPWN_H

#include <sys/types.h>

// Starts program with the null-terminated arguments (program itself not
// included), waiting for it when mode is 1; *pid (may be null) gets its id.
// 0, or -1 with the message and the location tag.
int sd_spawn(char* errbuf, const char* program, const char* const* arguments, int mode, pid_t* pid);

// Starts arguments[0] with the count arguments and "-SPD", id; the start's
// result. "cannot allocate %d bytes (C83411)" when the list cannot be made.
int sd_spawn_with_id(char* errbuf, int count, const char* const* arguments, int id, pid_t* pid);

// Starts arguments[0] with the arguments less any "-RC" and the one after
// it, then "-SPD2", id, "-RC", restarts, and waits; exit_code is the
// program's exit status (-1 when it could not be started).
int sd_spawn_and_wait(char* errbuf, int* exit_code, int count, const char* const* arguments, int id,
                      int restarts);

// An anonymous pipe: 0, or -1.
int sd_make_pipe(int fds[2]);

// Stops a running process: "cannot open a process %d (C6531)" when there is
// none, "invalid process handle (C6533)" when it has already ended (not yet
// reaped), "cannot terminate a process %d with %d (C6534)"; -1; 0.
int sd_kill_process(char* errbuf, pid_t pid, int exit_code);

// The argument form above, of one argument.
void sd_spawn_argument(const char* in, char* out);

#endif
