// Sending an answer on a non-blocking socket, and the slots that bound how
// many workers send a file at once.
//
// A send goes on after a partial send until everything is sent; it fails
// when nothing moves for the given wait (measured on the project clock from
// the last progress, not from the start), when, once it has gone on for
// HTTP_SEND_RATE_WINDOW_MS, what it sent over the last such window
// averages below HTTP_SEND_RATE_MIN (a reader that takes a byte now and
// then holds the send no longer than that), when the peer is gone, or when
// the stop of the server was asked. A file goes out with sendfile
// from 64-bit offsets, at most one block per call.
//
// sendNow and sendFileNow are the one pass both waiting sends are made of:
// they give the socket what it takes at once and never wait, so the
// server's reader thread can answer with them and leave the rest, counted,
// to a worker.
#ifndef WEBSERVER_HTTP_SEND_H
#define WEBSERVER_HTTP_SEND_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

// 0, or -1. With moreFollows the bytes may wait in the socket for what is
// sent next (MSG_MORE), so that a header block and a short body leave in
// one segment.
int sendBytes(int socket, const void* bytes, size_t count, int64_t waitMs, const std::atomic<bool>* stop,
              bool moreFollows = false);
// Sends count bytes of the file from offset.
int sendFileRange(int socket, int fd, int64_t offset, int64_t count, int64_t waitMs, const std::atomic<bool>* stop);

// Without waiting: the bytes the socket took (less than count when it had
// no room for the rest; 0 when none), or -1 when the peer is gone or the
// socket failed. sendFileNow gives -1 too when the file ends before count.
int64_t sendNow(int socket, const void* bytes, size_t count, bool moreFollows);
int64_t sendFileNow(int socket, int fd, int64_t offset, int64_t count);
// The same for two pieces that follow each other (a header block and its
// body) in one system call: the bytes taken of both together.
int64_t sendPairNow(int socket, const void* first, size_t firstCount, const void* second, size_t secondCount,
                    bool moreFollows);

// The process-wide count of file senders (HTTP_FILE_SENDERS_MAX).
// acquire waits up to waitMs for a slot: true with a slot taken.
bool acquireFileSlot(int64_t waitMs);
void releaseFileSlot();
// For tests: the slots taken now.
int fileSlotsInUse();

#endif
