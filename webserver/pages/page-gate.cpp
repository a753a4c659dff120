#include "webserver/pages/page-gate.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <mutex>


const std::string& pageToken() {
  static std::once_flag once;
  static std::string token;
  std::call_once(once, [] {
    unsigned char bytes[16];
    // Without randomness no token can be trusted; an empty one is refused by
    // the gate below, so nothing that needs the gate can then happen.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      token += digits[b >> 4];
      token += digits[b & 15];
    }
  });
  return token;
}

bool passesSameOriginGate(const PageConnection& conn) {
  if (!conn.paramsFromBody() || conn.isCrossSiteRequest()) return false;
  std::string port = std::to_string(conn.serverPort());
  std::string origin = conn.getHeader("Origin");
  // Under "Referrer-Policy: no-referrer" a browser sends "Origin: null" with
  // the form posts of our own pages; the fetch metadata then decides.
  if (origin == "null") origin.clear();
  if (!origin.empty()) {
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) return false;
  } else if (conn.getHeader("Sec-Fetch-Site") != "same-origin") {
    return false;
  }
  const std::string& token = pageToken();
  std::string given = conn.getParam("page_token");
  return !token.empty() && given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string requestOrigin(const PageConnection& conn) {
  const std::string port = std::to_string(conn.serverPort());
  const std::string host = conn.getHeader("Host");
  if (host == "127.0.0.1:" + port || host == "localhost:" + port) return "http://" + host;
  return conn.serverOrigin();
}

void addPageSecurityHeaders(PageConnection& conn) {
  conn.addHeader("X-Frame-Options", "DENY");
  conn.addHeader("Content-Security-Policy", PAGE_CONTENT_POLICY);
  conn.addHeader("Referrer-Policy", "no-referrer");
  conn.addHeader("X-Content-Type-Options", "nosniff");
}

int refuseForbidden(PageConnection& conn) {
  conn.addHeader("Content-Type", "text/plain; charset=euc-kr");
  conn.setBodyText("403 Forbidden\n");
  conn.setBodyKind(BODY_MEMORY);
  conn.setStatus(403);
  return 403;
}
