// Lost writes: what a power cut takes from files that a process wrote.
//
// A crash test runs its writer with sy_lost_writes_start, which installs an
// observer on the file seam (sy-file-seam.h): before each write it appends
// to a journal the bytes the write is about to replace (its before-image)
// and the file's size; before each force it appends a force note. After the
// writer was killed, sy_lost_writes_drop reads the journal and, for every
// file, puts back what was there at the file's last force, block by block
// (4 KiB, the unit a page cache writes back): every block written since
// then, or each with even odds, so that a write the system happened to
// write back early is kept too. A file that grew since its last force is
// cut back to the furthest block kept. The journal is written with plain
// writes and never forced: it models what the killed process's files would
// have lost, and the page cache that holds it survives the kill.
//
// Journal record (little-endian), one write(2) each:
//   0 u32 magic "LWJ1"   4 u32 kind (1 write, 2 force)
//   8 u64 st_dev        16 u64 st_ino
//  24 i64 offset        32 i64 file size before the write
//  40 u32 image bytes   44 u32 write size      48 u32 path length
//  52 u64 the inode's generation and birth time, folded
//  60 path, then the image bytes (the part of the write that lay inside the
//     file), then a u32 FNV-1a checksum of everything before it.
// A record cut short by the kill fails its checksum and ends the journal:
// its write had not begun.
//
// Files whose path now names another file (removed and made anew: another
// inode, or the same inode number born later) are left alone. Truncations, renames and directory entries are not modelled.
#ifndef SYS_SY_LOST_WRITES_H
#define SYS_SY_LOST_WRITES_H

#include <stdint.h>

// What sy_lost_writes_drop takes away.
#define SY_LOST_NONE 0  // nothing: the process died, the system did not
#define SY_LOST_ALL 1   // every block written since the file's last force
#define SY_LOST_SOME 2  // each such block with even odds

struct T_LOST_WRITES_RESULT {
  int files;           // files with writes since their last force
  int blocks_dropped;  // blocks put back as they were at the force
  int blocks_kept;     // blocks left as the process wrote them
};

// Creates the journal at path (emptied when it exists) and installs the
// observer for this process. 0, or -1 with "cannot create the write journal
// '%s'.".
int sy_lost_writes_start(char* msg, const char* path);
// Removes the observer and closes the journal.
void sy_lost_writes_stop(void);

// Applies the journal at path in the chosen way (seed draws the blocks of
// SY_LOST_SOME). A missing journal is an empty one. 0, or -1 with the file
// that could not be put back.
int sy_lost_writes_drop(char* msg, const char* path, int how, unsigned seed, T_LOST_WRITES_RESULT* out);

#endif
