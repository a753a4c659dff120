// Every limit and wait of the local HTTP server, in one place.
//
// Waits are in milliseconds of the project clock (sys/sy-clock.h), so a
// test that speeds the clock up shortens every one of them alike. Sizes are
// bytes. A request past a size limit or a deadline is answered 400 (or
// closed when nothing can be answered any more); nothing waits without one.
#ifndef WEBSERVER_HTTP_LIMITS_H
#define WEBSERVER_HTTP_LIMITS_H

#include <stdint.h>

// The request line and headers, up to and with the empty line.
constexpr int64_t HTTP_HEADER_MAX = 16 * 1024;
// A body of form fields (anything but multipart).
constexpr int64_t HTTP_FORM_BODY_MAX = 1024 * 1024;
// A multipart body.
constexpr int64_t HTTP_MULTIPART_BODY_MAX = 32 * 1024 * 1024;

// A body up to this size is read by the reader thread with its head, so
// clients that send a small form slowly hold no worker; a larger body is
// read by the worker that serves it.
constexpr int64_t HTTP_READER_BODY_MAX = 64 * 1024;

// From the connection to the end of the header block.
constexpr int64_t HTTP_HEADER_WAIT_MS = 5 * 1000;
// From the connection to the last byte of the body.
constexpr int64_t HTTP_REQUEST_WAIT_MS = 15 * 1000;
// Headers and memory bodies: the longest a send may make no progress.
constexpr int64_t HTTP_SEND_WAIT_MS = 5 * 1000;
// File bodies: the longest a send may make no progress.
constexpr int64_t HTTP_FILE_SEND_WAIT_MS = 600 * 1000;
// File bodies go out in blocks of this size.
constexpr int64_t HTTP_FILE_BLOCK = 512 * 1024;

// At most this many workers send a file at once, so that pages always find
// a worker; a further file request waits up to HTTP_FILE_SLOT_WAIT_MS for a
// slot and is then answered 503.
constexpr int HTTP_FILE_SENDERS_MAX = 8;
constexpr int64_t HTTP_FILE_SLOT_WAIT_MS = 2 * 1000;

// An idle worker looks at its stop flag at least this often.
constexpr int64_t HTTP_IDLE_WAIT_MS = 300 * 1000;
// The listening backlog (the kernel caps it at net.core.somaxconn): the
// connections of this user past the reader's places wait there rather than
// be refused.
constexpr int HTTP_LISTEN_BACKLOG = 4096;
// The workers of the product's server.
constexpr int HTTP_WORKERS = 30;

// The longest document root, and the longest path served under it.
constexpr int HTTP_PATH_MAX = 4096;
// The longest media path revealed from a URL.
constexpr int HTTP_MEDIA_PATH_MAX = 4096;

#endif
