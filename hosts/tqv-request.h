// The shared-server use request: the user's name, affiliation and
// telephone number, with this computer's identification, sent to the
// shared search server's "run.request*", and the ticket and user id it
// grants kept in Config\SS T0 and U1.
//
// Invariants: the request address is never cut; input that does not fit it
// is refused with a message before anything is sent. T0 and U1 are written
// only for a granted answer that holds both (the ticket, a tab, the id), so
// a malformed answer leaves the old ones in place. F1 must be a host name
// or address (letters, digits, ".", "-", ":"), so no setting can turn the
// address into another one, and U1 (the server's text) is URL-encoded in
// the key like T0, so it cannot add parameters.
#ifndef HOSTS_TQV_REQUEST_H
#define HOSTS_TQV_REQUEST_H

#include <functional>
#include <string>
#include <vector>

#include "websupport/ws-netadapter.h"

constexpr size_t kRequestUrlMax = 1023;
constexpr int kRequestAnswerMax = 524288;

struct RequestSeams {
  // This machine's adapters (default: listNetAdapters).
  std::function<std::vector<NetAdapter>()> adapters;
  // Fetches the address: 0 with the body, else -1 with the fetch's error
  // text (default: HTMLGET).
  std::function<int(const std::string& url, std::string* body, std::string* error)> fetch;
};

struct RequestOutcome {
  bool granted = false;
  bool closes = false;  // false: the dialog stays open for another try
  std::string message;  // the message box's text
};

// The request's address, or the empty text with the message in *refusal
// when a setting is missing or the address would not fit.
std::string buildRequestUrl(const std::string& userName, const std::string& position,
                            const std::string& contact, const RequestSeams& seams, std::string* refusal);

// The whole request with the texts the user typed (UTF-8).
RequestOutcome sendUseRequest(const std::string& userName, const std::string& position,
                              const std::string& contact, const RequestSeams& seams = {});

#endif
