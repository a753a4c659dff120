// The input file of the media program: opened once, read through its
// descriptor only, so that the file checked is the file read.
//
// Invariants: only a regular file is opened (a FIFO or a device is refused
// without blocking on it); the head read is at most the bound asked.
#ifndef INDEXER_MEDIA_MF_INPUT_H
#define INDEXER_MEDIA_MF_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The largest head of a file read for the picture readers: room for a
// JPEG's EXIF and thumbnail segments before its frame header.
#define MF_HEAD_MAX (4 * 1024 * 1024)

// A read-only descriptor of the regular file at path and its size, or -1.
int openInput(const char* path, int64_t* size);

// Up to max bytes from the file's start.
std::string readHead(int fd, size_t max);

#endif
