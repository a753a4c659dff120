// COPY VOLUME: a target volume made equal to a source volume of this
// engine or of an engine daemon on this machine, whole (the volume's files)
// or incrementally (the pages changed since the target's age), with the
// progress written to the engine's trace.
//
// Invariants:
// - an aggregated source (local copies) or target is refused before
//   anything is opened ("volume '%s' virtual."); so is a local copy whose
//   source is its target;
// - a whole copy leaves no file it made behind on failure: the names it
//   writes ("ts%05d._vd" in the target's volume device folders, "ts%05d._pv"
//   in its log device folders, where ts_volume_replace_disk_files takes
//   them) are removed before they are written and again after a failure;
// - an incremental copy frees every patch block and removes every spill
//   file at its end, on every path, and detaches a hot buffer it attached;
// - times of the progress report come from the engine's monotonic clock.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_COPY_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_COPY_H

#include <stdint.h>

// The size of a volume segment file the copies plan with ("MAX_SEGMENT_SIZE"
// of the kernel): 0 with *bytes, or -1 "MAX_SEGMENT_SIZE unknown.\n".
int vrx_copy_max_segment_size(char* err, int64_t* bytes);
// Test seam: a size above 0 stands in for the kernel's; 0 returns to it.
void vrx_copy_set_max_segment_size(int64_t bytes);

// The free space (bytes) of the devices holding dirs, as a whole copy
// checks it before it writes. Test seam: 0 or more stands in for the
// devices' own; a negative value returns to them.
int64_t vrx_copy_free_space_bytes(const char* const* dirs, int count);
void vrx_copy_set_free_space_bytes(int64_t bytes);

// The free memory (KB) an incremental copy keeps its floor of: the working
// memory's free pages when it has blocks of its own, else the system's
// available memory. Test seam: a reader in its place; null returns to it.
typedef int64_t (*VrxFreeMemoryReader)(void);
int64_t vrx_copy_free_memory_kb(void);
void vrx_copy_set_free_memory_reader(VrxFreeMemoryReader reader);

// The statement, args as the grammar fills them (vrx-grammars.h): 0,
// positive (an incremental copy found nothing to do or was refused by the
// source), or negative with the message.
int vrx_exec_copy_volume(char* err, const intptr_t* args);

// The four kinds of copy.
int vrx_copy_volume_local(char* err, const char* source, const char* target);
int vrx_copy_volume_local_incremental(char* err, const char* source, const char* target, int update_rate,
                                      int logging);
int vrx_copy_volume_remote(char* err, const char* source, const char* host, int port, const char* target,
                           int buffer_size, int receive_rate);
int vrx_copy_volume_remote_incremental(char* err, const char* host, int port, const char* source,
                                       const char* target, int receive_rate, int update_rate, int logging,
                                       int hot_buffer, int change_log);

// A byte count for the report: "%.1f" GB, MB or KB without a trailing
// ".0" from 1024 bytes on, else "%.0f byte". buf holds 32 bytes.
char* vrx_size_text(char* buf, double bytes);

#endif
