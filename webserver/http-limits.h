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
// A static file's answer whose body is at most this many bytes may be sent
// by the reader thread itself, when the socket takes all of it at once
// (webserver/http-server.h); a page's style sheets, scripts and pictures
// are of that size. It is below one block, so such an answer never needs a
// file slot.
constexpr int64_t HTTP_INLINE_ANSWER_MAX = 64 * 1024;
static_assert(HTTP_INLINE_ANSWER_MAX <= HTTP_FILE_BLOCK, "an answer sent by the reader takes no file slot");
// A file body of at most this many bytes is read before its answer goes out
// and leaves with the header block in one send, as a page's body does: one
// system call and one segment where a header send and a sendfile make two.
// The bytes are read onto the sender's stack.
constexpr int64_t HTTP_JOINED_FILE_MAX = 16 * 1024;
// Any send that has gone on for a window ends when it sent less than the
// least rate (bytes a second) over the last window: a media player that
// pauses and reads on keeps its connection, a stalled one loses it.
constexpr int64_t HTTP_SEND_RATE_WINDOW_MS = 60 * 1000;
constexpr int64_t HTTP_SEND_RATE_MIN = 1024;

// At most this many workers send a file longer than one block at once, so
// that pages always find a worker; a further such request waits up to
// HTTP_FILE_SLOT_WAIT_MS for a slot and is then answered 503. A file of at
// most one block (what a page shows: its style, script, pictures) takes no
// slot and goes out within HTTP_SEND_WAIT_MS like a page.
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
