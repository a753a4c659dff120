// The library's message convention.
//
// WS_ERRBUF_SIZE is the one error-buffer size of the whole library: every
// call that writes a message (the sd operations, the fetch, the socket and
// thread helpers, the answer readers) writes at most that many bytes, and
// every buffer that receives one, inside the library or at a caller, holds
// that many. One size means no caller can hand a smaller buffer to a writer
// that assumes a larger one.
//
// Every sd operation takes the caller's error buffer first and returns an int: 0 success, a failure otherwise
// with one English line ending in a site code ("(C1853)") in the buffer.
// When a failure passes up through a second operation, that operation
// appends a location tag "(unit:line)": the short name of its source unit
// (the file name after its last '/' or '-' and before the next '.', so
// "sd-sck.cpp" is "sck") and the line of the failing call.
#ifndef WEBSUPPORT_SD_MSG_H
#define WEBSUPPORT_SD_MSG_H

#define WS_ERRBUF_SIZE 1024

// Writes a message into errbuf (null allowed); returns -1.
int sd_msg(char* errbuf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends the location tag of file (a __FILE__) and line to the message.
void sd_tag(char* errbuf, const char* file, int line);

// Appends the tag and gives back result, for "return SD_TAG(errbuf, r);".
#define SD_TAG(errbuf, result) (sd_tag((errbuf), __FILE__, __LINE__), (result))

#endif
