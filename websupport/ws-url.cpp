/*
 * Takes http URLs apart, puts them back together in one normal form, resolves link targets against
 * a base page and classifies hosts and addresses. ResolveUrl builds an absolute text from base and
 * target and hands it to NormalizeUrl, which parses it with ParseUrl and writes it anew, so a
 * result is returned only if it parses. ParseUrl in turn asks LookupScheme for the scheme and
 * GetHostKind and IsPrivateAddress about the host. UrlParts blocks belong to the caller and go
 * back through FreeUrlParts.
 */
#include "websupport/ws-url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "websupport/ws-lookup.h"

namespace {

// Sorted by name for the binary search.
const WsNameRow kSchemes[] = {{"file:", 9}, {"ftp:", 10},    {"http:", 1}, {"https:", 2},
                              {"mailto:", 3}, {"news:", 4}, {"telnet:", 5}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Cuts white space and quote characters from the end.
void TrimUrlTail(std::string* s) {
  while (!s->empty() && (is_space(s->back()) || s->back() == '\'' || s->back() == '"')) s->pop_back();
}

void SlashBackslashes(std::string* s) {
  for (char& c : *s) {
    if (c == '\\') c = '/';
  }
}

// Ends the text at the last c (which goes with the rest); -1 when there is
// none, the text unchanged.
int CutAtLastChar(std::string* s, char c) {
  size_t at = s->rfind(c);
  if (at == std::string::npos) return -1;
  s->resize(at);
  return 0;
}

// Whether c is among the first n characters.
bool HasCharWithin(const std::string& s, char c, size_t n) { return s.find(c) < n; }

// strdup allocates with malloc, which is why FreeUrlParts releases these texts with free.
char* copy(const std::string& s) { return strdup(s.c_str()); }

// The directory of a path: the path up to and including its last '/' (all
// of it when it ends with '/'); empty without a '/'.
std::string directory_of(const std::string& path) {
  std::string dir = path;
  if (CutAtLastChar(&dir, '/') != 0) return std::string();
  return dir + '/';
}

}  // namespace

int LookupScheme(const char* text, int* length) {
  return ws_prefix_search(kSchemes, sizeof kSchemes / sizeof kSchemes[0], text, true, length);
}

// The ids of kSchemes index this table, so the two must change together. Ids 6, 7, 8 and 11 have a
// name here but no row there; an id outside 1 to 11 gives the empty text.
const char* SchemeName(int id) {
  static const char* const kNames[] = {"",      "http:",     "https:", "mailto:", "news:", "telnet:",
                                       "gopher:", "prospero:", "wais:",  "file:",   "ftp:",  "nntp:"};
  return id >= 1 && id <= 11 ? kNames[id] : "";
}

// Answers 2 for four all-digit labels, 1 for another host of at least two labels, and 0 for a host
// it refuses. "a.com" gives 1 and "localhost" 0, having one label only. Reading stops at a colon,
// so a port does not count.
int GetHostKind(const char* host) {
  if (host == nullptr || *host == '\0') return 0;
  bool letter = false, digit = false, dash = false;
  int labels = 0;
  int label_length = 0;
  const char* p = host;
  for (; *p != '\0' && *p != ':'; p++) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letter = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '-' || c == '_') {
      dash = true;
    } else if (c == '.') {
      // A dot with no label before it is refused, as in ".com" or "a..b".
      if (label_length == 0) return 0;
      labels++;
      label_length = 0;
      // A closing dot is accepted at the end of the text, as in "a.com.", but not directly before
      // a port.
      if (p[1] == ':') return 0;
      continue;
    } else {
      return 0;
    }
    label_length++;
  }
  // The last label has no dot after it to count it; after a closing dot its length is 0 and
  // nothing is added.
  if (label_length > 0) labels++;
  if (labels < 2) return 0;
  if (digit && !letter && !dash) return labels == 4 ? 2 : 0;
  if (dash && !letter && !digit) return 0;
  return 1;
}

// Compares the text's beginning only and does not parse the address, unlike IsLocalAddress.
int IsPrivateAddress(const char* address) {
  if (address == nullptr) return 0;
  if (strncmp(address, "127.", 4) == 0 || strncmp(address, "10.", 3) == 0 ||
      strncmp(address, "192.168.", 8) == 0) {
    return 1;
  }
  if (strncmp(address, "172.", 4) == 0) {
    for (int second = 16; second <= 31; second++) {
      char prefix[16];
      // The dot in the prefix keeps longer numbers out: "172.160." does not match "16.".
      snprintf(prefix, sizeof prefix, "%d.", second);
      if (strncmp(address + 4, prefix, strlen(prefix)) == 0) return 1;
    }
  }
  return 0;
}

int IsLocalAddress(const char* address) {
  struct in_addr a;
  // An absent address, or one that inet_pton cannot read, counts as local, so 0 is given only for
  // a well-formed address outside the ranges below.
  if (address == nullptr || inet_pton(AF_INET, address, &a) != 1) return 1;
  uint32_t v = ntohl(a.s_addr);
  unsigned first = v >> 24, second = (v >> 16) & 0xFF;
  // The masks test ranges of the second byte: & 0xC0 equal to 64 means 64 to 127, & 0xF0 equal to
  // 16 means 16 to 31. For 172.20, 20 & 0xF0 is 16, so it is local. A first byte from 224 up
  // covers multicast, reserved and broadcast addresses.
  return first == 0 || first == 10 || first == 127 || first >= 224 || (first == 100 && (second & 0xC0) == 64) ||
                 (first == 169 && second == 254) || (first == 172 && (second & 0xF0) == 16) ||
                 (first == 192 && second == 168)
             ? 1
             : 0;
}

UrlParts* ParseUrl(const char* url) {
  if (url == nullptr || LookupScheme(url, nullptr) != 1) return nullptr;
  std::string u = url;
  // "http:" takes indexes 0 to 4 and the slashes 5 and 6, so the host begins at index 7.
  if (u.size() < 7 || u.compare(5, 2, "//") != 0) return nullptr;
  size_t hash = u.find('#');
  size_t slash = u.find('/', 7);
  size_t host_end = slash;
  if (hash != std::string::npos && (host_end == std::string::npos || hash < host_end)) host_end = hash;
  std::string host = u.substr(7, host_end == std::string::npos ? std::string::npos : host_end - 7);
  if (host.empty()) return nullptr;
  UrlParts parts = {1, nullptr, 80, nullptr, nullptr};
  std::string path, query;
  bool has_path = false, has_query = false;
  if (hash == std::string::npos && slash != std::string::npos) {
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
      std::string digits = host.substr(colon + 1);
      char* end = nullptr;
      long port = strtol(digits.c_str(), &end, 10);
      // strtol must stop at the end of the text, so "80x" is refused, as are an empty port and one
      // outside 1 to 65535.
      if (digits.empty() || *end != '\0' || port < 1 || port > 65535) return nullptr;
      parts.port = static_cast<int>(port);
      host.resize(colon);
    }
    int kind = GetHostKind(host.c_str());
    if (!(kind == 1 || (kind == 2 && !IsPrivateAddress(host.c_str())))) return nullptr;
    std::string rest = u.substr(slash + 1);
    size_t question = rest.find('?');
    if (question != std::string::npos) {
      path = rest.substr(0, question);
      query = rest.substr(question + 1);
      has_query = true;
    } else {
      path = rest;
    }
    has_path = !path.empty();
  }
  UrlParts* out = static_cast<UrlParts*>(malloc(sizeof(UrlParts)));
  if (out == nullptr) return nullptr;
  *out = parts;
  out->host = copy(host);
  out->path = has_path ? copy(path) : nullptr;
  out->query = has_query ? copy(query) : nullptr;
  return out;
}

void FreeUrlParts(UrlParts* parts) {
  if (parts == nullptr) return;
  free(parts->host);
  free(parts->path);
  free(parts->query);
  free(parts);
}

int NormalizeUrl(char* buffer, int capacity) {
  if (buffer == nullptr || strlen(buffer) <= 7) return -1;
  UrlParts* p = ParseUrl(buffer);
  if (p == nullptr) return -1;
  if (*SchemeName(p->scheme) == '\0' || p->host == nullptr) {
    FreeUrlParts(p);
    return -1;
  }
  std::string out = std::string(SchemeName(p->scheme)) + "//";
  for (const char* h = p->host; *h; h++) out += (*h >= 'A' && *h <= 'Z') ? static_cast<char>(*h - 'A' + 'a') : *h;
  if (p->port != 80) {
    out += ':';
    out += std::to_string(p->port);
  }
  out += '/';
  if (p->path != nullptr) {
    std::string path = p->path;
    SlashBackslashes(&path);
    out += path;
  }
  if (p->query != nullptr) out += std::string("?") + p->query;
  FreeUrlParts(p);
  if (static_cast<int>(out.size()) >= capacity) return -1;
  memcpy(buffer, out.c_str(), out.size() + 1);
  return 0;
}

int ResolveUrl(const char* base, const char* target_in, char* out, int capacity, int* kind) {
  // Emptied first, so a failure leaves an empty text. Because base and target are read afterwards,
  // neither may share memory with out.
  if (out != nullptr && capacity > 0) out[0] = '\0';
  if (base == nullptr || target_in == nullptr || out == nullptr || capacity <= 0) return -1;
  std::string target = target_in;
  TrimUrlTail(&target);
  SlashBackslashes(&target);
  int scheme = LookupScheme(target.c_str(), nullptr);
  // Set before the target is judged, so the caller learns the scheme even when the answer is -1,
  // as for a "mailto:" link.
  if (kind != nullptr) *kind = scheme;
  std::string result;
  if (scheme != -1) {
    // Absolute targets with a fragment are refused, and so are those too
    // long for the buffer.
    if (static_cast<int>(target.size()) < capacity && target.find('#') == std::string::npos) result = target;
  } else {
    if (strncasecmp(target.c_str(), "javascript", 10) == 0 || (!target.empty() && target[0] == '#') ||
        strncasecmp(target.c_str(), "about:", 6) == 0) {
      return -1;
    }
    // A colon this early is taken for an unlisted scheme: "tel:123" is refused, while a colon at
    // index 9 or later, perhaps inside a query, passes.
    if (HasCharWithin(target, ':', 9)) return -1;
    if (kind != nullptr) *kind = 1;
    UrlParts* b = ParseUrl(base);
    if (b == nullptr) return -1;
    std::string host = b->host;
    std::string base_path = b->path != nullptr ? b->path : "";
    FreeUrlParts(b);
    unsigned char first = target.empty() ? 0 : static_cast<unsigned char>(target[0]);
    // Must be tested before the single slash, which would match too. "//x.com/a" names its own
    // host and borrows only the scheme.
    if (target.compare(0, 2, "//") == 0) {
      result = "http:" + target;
    } else if (first == '/') {
      result = "http://" + host + target;
    } else if (first == '.') {
      result = "http://" + host + "/";
      // With base path "a/b/c.html" and target "../d", dir starts as "a/b/", the ".." shortens it
      // to "a/", and the result ends in "/a/d".
      std::string dir = directory_of(base_path);
      std::vector<std::string> segments;
      for (size_t start = 0; start <= target.size();) {
        size_t cut = target.find('/', start);
        if (cut == std::string::npos) cut = target.size();
        if (cut > start) segments.push_back(target.substr(start, cut - start));
        start = cut + 1;
      }
      size_t i = 0;
      for (; i < segments.size() && (segments[i] == ".." || segments[i] == "."); i++) {
        // A ".." at the root has nothing left to remove and is ignored, which also keeps pop_back
        // from running on an empty string.
        if (segments[i] == "." || dir.empty()) continue;
        dir.pop_back();  // its trailing '/'
        dir = directory_of(dir);
      }
      result += dir;
      for (; i < segments.size(); i++) {
        if (result.back() != '/') result += '/';
        result += segments[i];
      }
    } else if (first == '?') {
      // A query alone keeps the whole base path, file name included: "b/c" with "?x=2" gives
      // "b/c?x=2".
      result = "http://" + host + "/" + base_path + target;
    } else if (first >= 0x80) {
      return -1;
    } else {
      // Replaces the base's file name: "b/c.html" with "d.html" gives "b/d.html". An empty target
      // also comes here, since its first byte counts as 0, and gives the base's directory.
      result = "http://" + host + "/";
      if (!base_path.empty() && base_path.back() == '/') {
        result += base_path;
      } else {
        result += directory_of(base_path);
      }
      result += target;
    }
  }
  // A refused absolute target arrives here as an empty result, which NormalizeUrl then rejects for
  // its length.
  if (static_cast<int>(result.size()) >= capacity) return -1;
  memcpy(out, result.c_str(), result.size() + 1);
  if (NormalizeUrl(out, capacity) != 0) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}

// Encodes byte by byte, so a two-byte character becomes two escapes unless one of its bytes is in
// the kept set. "a b&c" gives "a+b%26c".
std::string UrlEncodeForm(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : text) {
    // "%" is kept so that escapes already in the text are not encoded a second time.
    bool keep = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '@' ||
                b == '.' || b == '/' || b == '_' || b == '-' || b == '%';
    if (keep) {
      out += (char)b;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}
