// The small routines every gateway family shares: the module-file check,
// whether a process (an agent of ours) runs, the module programs' answer
// files, reading a short text file, reading and waiting on an agent's
// status line, and the table that remembers each agent's process by port.
//
// Invariants:
// - a module file is run or loaded only when gw_module_check accepts it:
//   a regular file of this user or root, not writable by group or others,
//   whose real path lies inside the data location and whose folder passes
//   the same owner and mode test;
// - a process counts as a family's agent only when it runs as this user
//   and /proc/<pid>/exe is that family's agent module;
// - answer files are made empty by mkstemp (0600) and never reused; text
//   files are read only when they are regular files of this user with one
//   link, opened without following a link and without blocking;
// - the agent table has GW_AGENT_TABLE_SIZE entries under one mutex; a
//   port has at most one entry.
#ifndef CLIENT_GATEWAYS_GW_SUPPORT_H
#define CLIENT_GATEWAYS_GW_SUPPORT_H

#include <stdint.h>

#include <string>

#include "client/gateways/gw-family.h"

constexpr int GW_AGENT_TABLE_SIZE = 10;
constexpr int GW_STATUS_POLL_MS = 2000;      // between looks at a status line
constexpr int GW_STATUS_UNSEEN_POLLS = 10;   // polls without any status before giving up
constexpr int GW_STATUS_LOG_EVERY = 60;      // wait units between "waiting" lines (5 a poll)
constexpr int GW_SHOWN_NAME = 64;            // characters of a path in a message

// 0 with the module's real path when directory/file may be run or loaded,
// else -1.
int gw_module_check(const char* directory, const char* file, std::string* real_path);

// 1 while pid is a process that has not ended (a zombie has ended), else 0.
int gw_process_alive(int pid);
// Whether pid is a live process of this user running f's agent module.
bool gw_agent_alive(const GwFamily& f, int pid);

// An empty file of this run's own, made with mkstemp in the first
// temporary device of the volume (volume 0 when the name is empty; the
// private runtime folder when the kernel has no volume): 0 with its
// absolute path, or -1 with the kernel's message, "no temp device
// specified." or "cannot open file '%s'.".
int gw_create_temp_file(char* err, const char* volume, std::string* path);
// Removes the file and forgets the path; nothing for an empty path.
void gw_drop_temp_file(std::string* path);

// The file's first GW_TEXT_READ_MAX bytes as text into buffer (at least 128
// bytes), or "cannot open file '%s'." / "cannot read file '%s'."; the
// buffer is emptied first, and left empty for a null path. true when the
// file's bytes were read (the caller may then remove it).
bool gw_read_text_file(char* buffer, const char* path);

// The process id of a status line with state B or E in the file, or -1;
// *state (when not null) gets the state.
int gw_read_agent_status(const char* path, char* state);

// Waits until the request file shows state E, the agent has ended, no
// status came within GW_STATUS_UNSEEN_POLLS polls, or the engine clock
// reached deadline_ms; a status naming a process that is not f's live agent,
// or not peer_pid when that is above 0 (the agent the request went to),
// ends the wait at once. Its outcome goes to the kernel log only.
void gw_wait_agent_status(const GwFamily& f, const char* path, int64_t deadline_ms, int peer_pid);

void gw_remember_agent_pid(int port, int pid);
// The process id remembered for the port, or -1.
int gw_agent_pid_of_port(int port);
// Test seam: every entry free again.
void gw_agent_table_clear();

#endif
