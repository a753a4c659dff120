/*
 * Runs one request and folds transport failures, HTTP statuses and overlong bodies into a single
 * result number. The caller's body is cleared first and filled only on 0, so a failure leaves it
 * empty.
 */
#include "update/up-fetch.h"

#include <stdlib.h>

#include "update/up-limits.h"
#include "websupport/ws-sockerr.h"

const HttpFetchProfile kUpdateFetchProfile = {kUpdateWaitSeconds, kUpdateWaitSeconds, GetSocketErrorText, 1, 0, nullptr};

int updateGet(const std::string& url, int most, int flags, std::string* body) {
  body->clear();
  HttpRequest* request = nullptr;
  int r = MakeHttpRequest(url.c_str(), &request);
  if (r != 0) return r;
  int systemError = 0;
  r = HttpExchange(request, &systemError, kUpdateWaitSeconds, most, flags, &kUpdateFetchProfile);
  // A status other than 200 becomes the result itself, so a 404 returns 404.
  if (r == 0 && request->header != nullptr && request->header->status != 200) r = request->header->status;
  // The reader may hand over a byte past the most: that is a longer body.
  if (r == 0 && request->body_length > most) r = HTTP_BODY_TOO_LARGE;
  if (r == 0 && request->body != nullptr) body->assign(request->body, (size_t)request->body_length);
  FreeHttpRequest(request);
  return r;
}
