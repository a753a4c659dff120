/*
 * Judges from header text whether a request belongs to this server. isOwnHost is the base test:
 * the Origin and Referer checks strip the scheme and pass it the rest. Both cross-site functions
 * return true for a request to refuse, and differ in what they do when Sec-Fetch-Site is absent.
 */
#include "webserver/http-guard.h"

#include "webserver/http-request.h"
#include "webserver/http-text.h"

using namespace qws;

bool isOwnHost(std::string_view host, int port) {
  // A host without a port is refused, whatever the port is. The port is compared as text, so
  // "localhost:08080" does not match 8080.
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = host.substr(0, colon);
  if (!equalsIgnoreCase(name, "127.0.0.1") && !equalsIgnoreCase(name, "localhost")) return false;
  return host.substr(colon + 1) == std::to_string(port);
}

bool isOwnOrigin(std::string_view origin, int port) {
  if (!startsWithIgnoreCase(origin, "http://")) return false;
  return isOwnHost(origin.substr(7), port);
}

namespace {

// A Referer names the own origin when its origin part, up to the first '/'
// after the scheme, is the own origin.
bool refererIsOwn(std::string_view referer, int port) {
  if (!startsWithIgnoreCase(referer, "http://")) return false;
  std::string_view rest = referer.substr(7);
  size_t end = rest.find_first_of("/?#");
  // With no delimiter found, end is npos and the whole rest is taken.
  return isOwnHost(rest.substr(0, end), port);
}

}  // namespace

bool isCrossSite(const HttpRequest& request, int port) {
  (void)port;
  auto site = request.headers.find("sec-fetch-site");
  if (site == request.headers.end()) return true;
  return !(equalsIgnoreCase(site->second, "same-origin") || equalsIgnoreCase(site->second, "none"));
}

bool isCrossSiteForPrograms(const HttpRequest& request, int port) {
  auto site = request.headers.find("sec-fetch-site");
  // When present, this header decides alone; Origin and Referer are not consulted.
  if (site != request.headers.end()) {
    return !(equalsIgnoreCase(site->second, "same-origin") || equalsIgnoreCase(site->second, "none"));
  }
  auto origin = request.headers.find("origin");
  // An Origin of "null" has no scheme to match, so it counts as cross-site.
  if (origin != request.headers.end()) return !isOwnOrigin(origin->second, port);
  auto referer = request.headers.find("referer");
  if (referer != request.headers.end()) return !refererIsOwn(referer->second, port);
  return request.method == METHOD_POST;
}

bool isKnownUserAgent(std::string_view agent) {
  // The match is case-sensitive and may lie anywhere in the text.
  for (const char* name : {"Mozilla/", "contype", "NSPlayer/", "Windows-Media-Player/"}) {
    if (agent.find(name) != std::string_view::npos) return true;
  }
  return false;
}

std::string ownOrigin(int port) {
  std::string origin = "http://127.0.0.1:";
  origin += std::to_string(port);
  return origin;
}
