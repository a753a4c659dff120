// The stop message of the local HTTP server: how HttpServer::stop ends its
// workers through their own accept path.
//
// The message is "=" followed by the stop token obscured under the hour key
// (ObscureTextWithKey, websupport/ws-scramble.h). The token is 30 random
// characters made at each start (getrandom), never compiled in, written or
// logged; it is compared in constant time. A worker takes a message as the
// stop only while its server is stopping, so a message read from the wire
// cannot be used again to end a running server; every other "=" message is
// answered 400. The hour key is "YYYYMMDDHH" of the local time: the stopper
// and each worker make it afresh, and a worker that meets the next hour's
// key is still stopped by the server's flag (HttpServer::stop).
#ifndef WEBSERVER_HTTP_STOP_H
#define WEBSERVER_HTTP_STOP_H

#include <stddef.h>

#include <string>

// What handleRequest returns for a valid stop message.
constexpr int HTTP_STOP_CODE = 999;
constexpr int HTTP_STOP_TOKEN_LENGTH = 30;
// The longest stop message read; longer ones are answered 400.
constexpr size_t HTTP_STOP_MESSAGE_MAX = 256;
// What a stopped worker answers.
constexpr char HTTP_STOP_ANSWER[] = "CLOSE";

// The hour key (10 characters) into buffer (at most size - 1 of them).
void makeHourKey(char* buffer, size_t size);
// A new random token; empty when the system gave no randomness (then no
// message is ever valid and the stop is carried by the flag alone).
std::string makeStopToken();
// "=" and the obscured token under the hour key; empty on failure.
std::string makeStopMessage(const std::string& token, const char* hourKey);
// Whether a message (with its "=") carries the token under the hour key;
// an empty token matches nothing.
bool stopMessageCarries(const std::string& message, const std::string& token, const char* hourKey);

#endif
