// One request to the update server: a GET whose answer body is taken
// whole, at most a given number of bytes, within the update's waits.
//
// Invariants: every send and every wait for answer data is bounded by
// kUpdateWaitSeconds, the whole request by the run's time left (the
// caller sets it with HttpSetFetchDeadline); no redirect is followed; a
// body longer than the caller's most fails the request.
#ifndef UPDATE_UP_FETCH_H
#define UPDATE_UP_FETCH_H

#include <string>

#include "websupport/ws-http.h"

// The waits of the update programs' requests.
extern const HttpFetchProfile kUpdateFetchProfile;

// 0 with the body (possibly empty), else the failure number (ws-http.h).
int updateGet(const std::string& url, int most, int flags, std::string* body);

#endif
