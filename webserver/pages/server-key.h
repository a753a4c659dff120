// The shared search server's request key and the request URLs the pages
// send it.
//
// The key is T0, the machine identity, T1 and U1 of Config\SS, in that
// order (defaults: 63 blanks, "-1", "-1"). It is a credential (T0 is the
// user's ticket), so:
// - it goes only into URLs this server sends itself, never into a page:
//   rows carry row ids, and `id` is the MAC address and U1 without T0;
// - every part of it, and every text parameter, is percent-encoded in full
//   (the percent sign too), so that a server that decodes its query sees
//   the very bytes and no part can add or cut a parameter;
// - URLs are built in growing strings; one longer than
//   SERVER_URL_MAX is not sent at all (the caller takes its failure path),
//   never cut.
// Nothing is cached: every call reads the registry and the machine
// identity again.
#ifndef WEBSERVER_PAGES_SERVER_KEY_H
#define WEBSERVER_PAGES_SERVER_KEY_H

#include <stdint.h>

#include <string>
#include <string_view>

struct RequestRecord;

// The longest request URL sent to the shared server.
constexpr size_t SERVER_URL_MAX = 64 * 1024;
// The most answer bytes read; a longer answer is a failed fetch.
constexpr int SERVER_ANSWER_MAX = 524288;

// The parts of the key as read now (defaults applied).
struct ServerKeyParts {
  std::string t0, machine, t1, u1;
  bool t0Set = false, t1Set = false, u1Set = false;
};
ServerKeyParts readServerKeyParts();

// F1 (within capacity bytes, "" when missing) and F2 (0 when missing).
std::string readServerHost(uint32_t capacity);
uint32_t readServerPort();

// Every byte but letters, digits and "-._@/" as "%xx", blank as "+": the
// page layer's urlEncode with the percent sign encoded as well.
std::string encodeServerText(std::string_view text);

// The key in its search form (every part encoded) and its check form (the
// same: the check form is sent encoded too).
std::string serverSearchKey(const ServerKeyParts& k);
std::string serverCheckKey(const ServerKeyParts& k);

// The obscured request key (ObscureText of the plain key) into buffer (at
// least 915 bytes), "" when obscuring gives nothing; 0. Only for the
// server's own fetches: no page may carry it.
int makeObscuredRequestKey(char* buffer);

// "http://host:port/<path>?" and the query, or "" when it would pass
// SERVER_URL_MAX.
std::string serverUrl(const std::string& host, uint32_t port, const char* path, const std::string& query);

// The search request's query: the request's fields in the order of the
// search form, text fields encoded, then skey in search form.
std::string serverSearchQuery(const RequestRecord& r, int pageSize, const ServerKeyParts& k);

// The upload link of a folder ("" for none): a script call carrying the
// folder obscured.
std::string makeUploadLink(const char* path);

#endif
