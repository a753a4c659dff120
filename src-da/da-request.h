// The requests of TQV-F: the dispatch of one request code, and the
// conversion requests, each run in a worker process (src-da/da-run.h).
//
// The error text is the caller's buffer of DA_ERROR_SIZE bytes; every write
// into it is bounded, and a message too long for it ends in "...".
#ifndef SRC_DA_DA_REQUEST_H
#define SRC_DA_DA_REQUEST_H

#include <string>

#include "src-da/da-run.h"

#define DA_ERROR_SIZE 1024

// Empties reply, then serves code (4-7, 12, 13): 0 with the reply text; -1
// with the daemon's own message (unknown code, not an archive), or a
// conversion's code with its text (cv-error.h).
int da_dispatch(const DaRunConfig& config, char* error, std::string& reply, int code, const char* body,
                int length);

// The conversion kinds: kind is "AUTO", "SUMMARY", "ARCHIVE" or one of
// them with "_M"; the body is a path or the document's bytes.
int da_filter_request(const DaRunConfig& config, char* error, const char* kind, const char* body, int length,
                      std::string& reply);

// Writes the formatted message into error, cut with "..." when too long;
// returns -1.
int da_error(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The path of a path body: "(nil)" is the empty path and 0x01 a blank.
std::string da_decode_path(const char* body, int length);

#endif
