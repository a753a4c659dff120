// The indexing engine's web fetch (see indexer/ix-fetch.h).
#include "indexer/ix-fetch.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

namespace {

// Supplies what websupport's HTMLGET needs to fetch for the engine: a profile of waits and
// callbacks, and a wrapper that applies it. fetchPage passes kProfile, through which HTMLGET gets
// the failure wording of httpErrorText and the address check of hwziMayReach. That check parses
// the address text, then refuses it by range or because an interface of this machine holds it.
// Answers come back with websupport's content kinds, which fetchPage turns into the engine's own.
// The writable areas are per thread, so concurrent fetches share only constants.
struct CodeText {
  int code;
  const char* text;
};

const CodeText kTexts[] = {
    {600, "General error"},
    {601, "Input error"},
    {602, "IP resolve failed"},
    {603, "Connect Timeout"},
    {604, "Connection refused"},
    {605, "Host is down"},
    {606, "Host is unreachable"},
    {607, "Retry failed"},
    {608, "Network R/W error"},
    {609, "Network read error"},
    {610, "Network write error"},
    {611, "URL generation error"},
    {612, "Bad redirection"},
    {613, "Too many redirection"},
    {614, "Not supported scheme"},
    {615, "Read timeout"},
    {616, "Server stops working"},
    {617, "Can't get HTTP Header"},
    {618, "Redirection failed"},
    {619, "Too long URL"},
    {620, "HTTP Header NOT EXIST"},
    {621, "Abnormal HTTP Header"},
    {622, "HTML is too large"},
    {623, "HTML size mismatch"},
    {624, "Binary file"},
    {700, "Data related error"},
    {701, "Not supported type"},
    {702, "Not supported language"},
    {703, "Over CGI limit"},
    {800, "Decompression failed"},
    {801, "Not GZIP format"},
    {802, "Check errno"},
    {803, "Stream error"},
    {804, "Data error"},
    {805, "Memory error"},
    {806, "Buffer error"},
    {807, "Version error"},
    {808, "Size error(0)"},
    {809, "Unknown error"},
    {900, "Management error"},
    {901, "Filtered host"},
    {902, "Filtered domain"},
    {903, "Filtered sub-url"},
    {904, "Filtered sub-url-front"},
    {905, "Filtered over CGI count"},
};

// The two formatted texts are at most 29 characters; the C library's texts
// get the larger area.
thread_local char formatted[30];
thread_local char systemText[128];

const HttpFetchProfile kProfile = {HWZI_FETCH_BODY_WAIT, HWZI_FETCH_HEADER_WAIT, httpErrorText, 0, 1, hwziMayReach};

// IPv4 (host order) that no fetch may reach: 0.0.0.0/8, loopback
// 127/8, link-local 169.254/16 (169.254.169.254 is the cloud metadata
// address), and 224/3 (multicast, reserved, broadcast).
bool refusedV4(uint32_t v) {
  unsigned first = v >> 24, second = (v >> 16) & 0xFF;
  return first == 0 || first == 127 || (first == 169 && second == 254) || first >= 224;
}

// IPv6: unspecified, loopback, link-local fe80::/10, multicast ff00::/8,
// the cloud metadata address fd00:ec2::254, and the IPv4 forms of the
// refused IPv4 addresses (mapped ::ffff:a.b.c.d).
bool refusedV6(const struct in6_addr& a) {
  static const struct in6_addr metadata = {{{0xfd, 0x00, 0x0e, 0xc2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x54}}};
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
      IN6_IS_ADDR_MULTICAST(&a) || memcmp(&a, &metadata, sizeof a) == 0)
    return true;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    uint32_t v;
    memcpy(&v, a.s6_addr + 12, 4);
    return refusedV4(ntohl(v));
  }
  return false;
}

// One of the addresses this machine's interfaces have now.
bool ownAddress(int family, const void* address) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return true;  // unknown: refused
  bool own = false;
  for (struct ifaddrs* i = list; i != nullptr && !own; i = i->ifa_next) {
    // An interface entry may carry no address, and the family must match before the cast below
    // reads the address as that family's structure.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family) continue;
    if (family == AF_INET)
      own = memcmp(&reinterpret_cast<struct sockaddr_in*>(i->ifa_addr)->sin_addr, address, 4) == 0;
    else
      own = memcmp(&reinterpret_cast<struct sockaddr_in6*>(i->ifa_addr)->sin6_addr, address, 16) == 0;
  }
  // A match ends the loop through its condition, not by a return, so the list is freed on that
  // path too.
  freeifaddrs(list);
  return own;
}

int kindOfThisBuild(int kind) {
  switch (kind) {
    case CONTENT_HTML: return HWZI_CONTENT_HTML;
    case CONTENT_PLAIN: return HWZI_CONTENT_PLAIN;
    case CONTENT_OCTETS: return HWZI_CONTENT_OCTETS;
    case CONTENT_AUDIO: return HWZI_CONTENT_AUDIO;
    case CONTENT_IMAGE: return HWZI_CONTENT_IMAGE;
    case CONTENT_VIDEO: return HWZI_CONTENT_VIDEO;
    // Kinds without a row of their own become HWZI_CONTENT_NONE.
    default: return HWZI_CONTENT_NONE;
  }
}

}  // namespace

const char* httpErrorText(int code) {
  if (code < 200) {
    // The GNU form gives either its own static text or the area filled.
    return strerror_r(code, systemText, sizeof systemText);
  }
  if (code < 600) {
    snprintf(formatted, sizeof formatted, "HTTP %d", code);
    return formatted;
  }
  // Reached only for 600 and above; a number between the rows, such as 625, falls through to the
  // formatted text.
  for (const CodeText& t : kTexts) {
    if (t.code == code) return t.text;
  }
  snprintf(formatted, sizeof formatted, "Unknown error : %d", code);
  return formatted;
}

int hwziMayReach(const char* address) {
  if (address == nullptr) return 0;
  struct in_addr v4;
  struct in6_addr v6;
  // The range test wants host order, while ownAddress compares with sin_addr and so takes the
  // network-order bytes as parsed. Either one being true gives 0.
  if (inet_pton(AF_INET, address, &v4) == 1) return refusedV4(ntohl(v4.s_addr)) || ownAddress(AF_INET, &v4) ? 0 : 1;
  if (inet_pton(AF_INET6, address, &v6) == 1) return refusedV6(v6) || ownAddress(AF_INET6, &v6) ? 0 : 1;
  return 0;
}

const HttpFetchProfile& hwziFetchProfile() { return kProfile; }

int fetchPage(char* errbuf, const char* url, HTMLResult** result, int maximum, int flags) {
  int r = HTMLGET(errbuf, url, result, maximum, flags | HTTP_FOLLOWED, &kProfile);
  // Only a successful fetch that left a result is translated.
  if (r == 0 && *result != nullptr) (*result)->content_kind = kindOfThisBuild((*result)->content_kind);
  return r;
}
