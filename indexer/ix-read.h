// Reading a document file into memory for the indexing readers.
//
// Only regular files are read: the path is opened with O_NONBLOCK (so that
// a FIFO or a device cannot block the thread) and the open descriptor's
// status decides, so a file swapped for a FIFO between a test and the open
// is still refused. At most maxBytes are read.
#ifndef INDEXER_IX_READ_H
#define INDEXER_IX_READ_H

#include <stdint.h>

#include <string>

// 0 with the first maxBytes bytes (fewer for a shorter file) in out, or 1
// with the system's error text in errbuf (HWZI_ERRBUF_SIZE bytes).
int readRegularFileHead(char* errbuf, const char* path, int64_t maxBytes, std::string& out);

// The size of a regular file, -1 when it is missing or not a regular file.
int64_t getFileSize(const char* path);

#endif
