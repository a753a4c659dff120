// The PST file as libpff reads it in pstread: a file-I/O handle of
// libbfio's (the library libpff reads files through) whose reads are
// served from a few windows of the file held in memory.
//
// libpff reads a block at a time, each a seek and a read of a few hundred
// bytes to a few KiB (about four seeks and six reads a message), and in
// pstread every call also passes the system-call filter; the blocks of
// one message, and the index pages that find them, lie near each other.
//
// Invariants:
// - A read hands out the file's bytes at the offset as pread gives them:
//   fewer at the end of the file (0 past it), -1 when pread fails. A
//   window is one pread of kPstFileWindow bytes at a multiple of it; at
//   most kPstFileWindows are held, the one used longest ago replaced. A
//   read of a window's size or more goes to the file as it is.
// - Nothing is written; the descriptor is opened read-only, close-on-exec,
//   on the handle's open and closed on its close (libpff opens and closes
//   it with the file); the handle owns its state (freed with it).
// - A file that changes while it is open may be read partly from windows
//   read before the change (libpff's own reads gave no more than that).
#ifndef INDEXER_MAIL_PSTREAD_PS_FILEIO_H
#define INDEXER_MAIL_PSTREAD_PS_FILEIO_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "indexer/mail/pstread/ps-libpff.h"

constexpr size_t kPstFileWindow = 64u << 10;
constexpr size_t kPstFileWindows = 4;

// A handle for path, not yet open: 0, or 1 with the reason.
int pstFileIoHandle(const std::string& path, libbfio_handle_t** handle, std::string* err);

#endif
