// The HTTP dates of the local server: written always in the form
// "Mon, 05 Jan 2009 14:03:09 GMT" (UTC), read in the three forms browsers
// send (RFC 1123, RFC 850 and asctime).
//
// Every conversion is in UTC on both sides (gmtime_r, timegm), so the time
// zone of the machine never changes a comparison of a file's time with a
// date a browser echoes. The readers check the text's length before every
// fixed position they read.
#ifndef WEBSERVER_HTTP_DATE_H
#define WEBSERVER_HTTP_DATE_H

#include <time.h>

#include <string>

std::string formatHttpDate(time_t t);
// The current time plus days x 86400 seconds, and plus seconds.
std::string formatNowGmt(int days);
std::string formatNowPlusSeconds(long long seconds);
// The file's modification (access) time plus days x 86400 seconds; empty
// when the file cannot be examined.
std::string formatFileTimeGmt(const char* path, int days);
std::string formatAccessTimeGmt(const char* path, int days);

// 0 with *time set, or -1 when the text is no date.
int parseHttpDate(const char* text, time_t* time);

#endif
