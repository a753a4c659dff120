// The read-only mapping of one open segment file, through which the
// open-file table copies pages instead of calling pread.
//
// Invariants:
// - A mapping is PROT_READ and MAP_SHARED: it shows the file's own pages in
//   the system's cache, so a pwrite through the same or another descriptor
//   is seen by the next copy (Linux keeps the two coherent), and nothing is
//   ever written through it.
// - length is the file's size when it was mapped (at most
//   OFTAB_MAP_MOST_FILE_BYTES); only a read that lies wholly inside it is
//   copied from the mapping. Everything else, and a read longer than
//   OFTAB_MAP_MOST_READ_BYTES (a run, which one pread fetches in one disk
//   transfer), is left to the caller's pread.
// - A file that grew is mapped further (mremap: what is mapped stays
//   mapped) only after a look at its size, and its size is looked at only
//   by a read that lies OFTAB_MAP_REMAP_STEP beyond the size at the last
//   look, or by every OFTAB_MAP_TAIL_READS-th read beyond the mapping: a
//   file read at its growing tail, or one refused for its size, costs at
//   most one fstat in that many reads (besides reads that far beyond it,
//   which fail unless it grew), never one a read. A file longer
//   than OFTAB_MAP_MOST_FILE_BYTES is not looked at again.
// - All mappings of the process together hold at most
//   OFTAB_MAP_MOST_TOTAL_BYTES of address space; a file that does not fit
//   is read by pread. Mapped pages count in the process's resident size
//   only as shared file pages of the system's cache, which the system
//   reclaims like any cached file page; they take no memory of their own.
// - A copy that faults (the file cut short by another process, a disk read
//   error) drops the mapping and returns 0, so the caller's pread reads the
//   range and returns its own error or bytes: never a crash.
// - The owner of the open-file entry (its lock held) is the only user: the
//   mapping is made, used and dropped under that lock, together with the
//   entry's descriptor, so no unmap can meet a copy.
#ifndef SRC_TS_TS_OFTAB_MAP_H
#define SRC_TS_TS_OFTAB_MAP_H

#include <stdint.h>

// Bounds of the address space the mappings take, the longest read copied
// from a mapping, and when a read beyond the mapping looks at the size.
#define OFTAB_MAP_MOST_FILE_BYTES ((int64_t)1 << 30)
#define OFTAB_MAP_MOST_TOTAL_BYTES ((int64_t)16 << 30)
#define OFTAB_MAP_MOST_READ_BYTES 4096
#define OFTAB_MAP_REMAP_STEP ((int64_t)4 << 20)
#define OFTAB_MAP_TAIL_READS 32

struct T_OFTAB_MAP {
  const char* base;  // null when nothing is mapped
  int64_t length;    // bytes mapped; 0 when nothing is
  int64_t tried;     // the file's size at the last look
  int tail_reads;    // reads beyond the mapping since the last look
};

void oftab_map_init(T_OFTAB_MAP* m);
// Maps the file of fd as long as it is now, within the bounds; leaves the
// map empty when the file is empty, too long, over the total, or the
// system refuses. Replaces what m held.
void oftab_map_attach(T_OFTAB_MAP* m, int fd);
// Unmaps; the map is empty after (and keeps its last try).
void oftab_map_drop(T_OFTAB_MAP* m);
// 1 when the size bytes at pos were copied into buf from the mapping
// (mapped further first when a look found the file grown), 0 when the
// caller must pread them.
int oftab_map_read(T_OFTAB_MAP* m, int fd, int64_t pos, void* buf, int size);
// Bytes mapped by the whole process now.
int64_t oftab_map_total_bytes(void);

#endif
