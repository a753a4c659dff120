// RequestReader: reads one request from a non-blocking socket within the
// server's limits: the header block (at most HTTP_HEADER_MAX bytes, ended
// by an empty line, within HTTP_HEADER_WAIT_MS of the connection), then
// exactly Content-Length body bytes (at most HTTP_FORM_BODY_MAX, or
// HTTP_MULTIPART_BODY_MAX for a multipart form), all within
// HTTP_REQUEST_WAIT_MS of the connection.
//
// It never blocks: readSome takes what the socket has, and the owner polls
// the socket until deadline(). The server's reader thread holds many
// readers at once this way, so clients that send slowly cost a little
// memory each and no worker; a worker finishes a body that is still on its
// way (waitDone).
//
// Outcomes (once state() is no longer READING):
// - DONE: `request` holds the parsed head and the body.
// - DONE with isStopMessage(): the first byte was '='; the hexadecimal
//   digits after it up to the peer's end of sending (at most
//   HTTP_STOP_MESSAGE_MAX bytes in all) are the message, never parsed as
//   HTTP (webserver/http-stop.h decides whether it is valid); any other
//   byte fails it at once.
// - FAILED with `failStatus` 400: a limit or deadline was passed, the head
//   is malformed, the body ended early, or a stop message was too long or
//   not ended within the header wait.
// - FAILED with `failStatus` 405: nothing arrived before the header wait;
//   the client is told which methods there are (Allow) and the connection
//   closed. A browser that opened the socket ahead of a request finds it
//   readable and closed, and takes another.
// - FAILED with `failStatus` 0: the peer closed before sending anything, or
//   the socket failed; there is no one to answer.
#ifndef WEBSERVER_HTTP_READER_H
#define WEBSERVER_HTTP_READER_H

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <string>

#include "webserver/http-request.h"

class RequestReader {
 public:
  enum State { READING, HEAD_DONE, DONE, FAILED };

  // startMs: the connection's time on the project clock.
  explicit RequestReader(int64_t startMs);

  // The peer's address as accept gave it, into request(); knowsPeer()
  // tells whether it was given.
  void setPeer(const sockaddr_in& peer);
  bool knowsPeer() const { return knowsPeer_; }

  // Reads until the socket has nothing more, the request is complete, or
  // it failed. HEAD_DONE: the head is parsed and body bytes are awaited.
  State readSome(int socket);
  // Fails the request when its deadline has passed at nowMs.
  State checkDeadline(int64_t nowMs);
  // Reads to the end of the request (or its failure), polling the socket;
  // gives up early when stop is set.
  State waitDone(int socket, const std::atomic<bool>* stop);

  State state() const { return state_; }
  int64_t deadline() const;
  int failStatus() const { return failStatus_; }
  qws::HttpRequest& request() { return request_; }
  bool isStopMessage() const { return stopMessage_; }
  // The stop message's bytes, "=" first.
  const std::string& stopMessage() const { return bytes_; }

 private:
  State fail(int status);
  State afterData();

  int64_t start_;
  State state_ = READING;
  int failStatus_ = 0;
  bool stopMessage_ = false;
  bool knowsPeer_ = false;
  std::string bytes_;
  size_t scanFrom_ = 0;  // where the search for the head's end goes on
  size_t headEnd_ = 0;  // the first body byte, once the head is complete
  int64_t bodyMax_ = 0;
  qws::HttpRequest request_;
};

#endif
