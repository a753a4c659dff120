// Device-file sets: where a volume's numbered auxiliary files (undo, redo and
// page-age files) live among its log device directories, and the device
// report that goes to the kernel log when space runs short.
//
// Files are named "ts%05d.<ext>" with a three-letter extension. A set finds
// an existing file by trying the directories in order, and chooses the
// directory of a new file: file k > 0 goes beside file k - 1 when that
// directory has room, else to the first directory with room. Room means more
// than twice the file's size free on the directory's file system.
//
// A set takes no lock: the log code that owns it guards it. The returned
// paths live in the set's path buffer and stay valid until its next call.
#ifndef SRC_TS_TS_DEVREP_H
#define SRC_TS_TS_DEVREP_H

#include <stddef.h>
#include <stdint.h>

struct C_DEVICE_FILES {
  const char* const* dirs;  // the caller's directories, owned by the caller
  int32_t count;
  char* path;  // working buffer: the longest directory plus 14 bytes
  size_t path_size;
  char ext[4];
};

// Takes the path buffer ("insufficient working memory (C450).") and prepares
// the directories (dfiles_prepare). 0 or -1.
int dfiles_init(char* msg, C_DEVICE_FILES* set, const char* const* dirs, int count, const char* ext);
// Frees the path buffer and forgets everything.
void dfiles_finalize(C_DEVICE_FILES* set);
// Creates every directory that cannot be read ("cannot create '%s'.", -1),
// stores the extension and puts "<first dir>/ts00000.<ext>" in the buffer.
int dfiles_prepare(char* msg, C_DEVICE_FILES* set, const char* const* dirs, int count, const char* ext);
// The path of the first directory that holds name, or null.
const char* dfiles_find(C_DEVICE_FILES* set, const char* name);
// dfiles_find of file number n.
const char* dfiles_find_no(C_DEVICE_FILES* set, int n);
#define DFILES_NAME_SIZE 24
// "ts%05d.<ext>" into name (DFILES_NAME_SIZE bytes).
void dfiles_name(const C_DEVICE_FILES* set, int n, char* name);
// The path for a new file number n of size bytes, or null when no directory
// fits (or file n - 1 exists nowhere).
const char* dfiles_choose(C_DEVICE_FILES* set, int64_t size, int n);
// The path of name in the first directory with room for size bytes, or null.
const char* dfiles_first_with_room(C_DEVICE_FILES* set, int64_t size, const char* name);
// 1 when directory i has room for size bytes (always for size <= 0).
int dfiles_has_room(const C_DEVICE_FILES* set, int i, int64_t size);
// The device report as text; returns its length (the text is cut to size).
size_t dfiles_format_report(const C_DEVICE_FILES* set, char* out, size_t size);
// Writes the device report at INFO level to the kernel log file; nothing
// when the log goes to standard output or nowhere.
void dfiles_report(const C_DEVICE_FILES* set);

#endif
