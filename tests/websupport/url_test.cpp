/*
 * Checks how links are resolved against a base address, brought to a normal form, split into parts
 * and sorted by host. Two local wrappers turn the C-style results into strings, with "FAIL" for a
 * refusal, so most tests are tables of input and expected output. Resolution is tested in two
 * halves: targets that give an address, and targets that are refused though their scheme may still
 * be reported. The last test covers the pieces such decisions can rest on: the parser, the host
 * kinds, the private and local address ranges and the scheme table.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "websupport/ws-url.h"

namespace {

// Runs ResolveUrl on a buffer filled with 'x', so that an empty text or a terminator found
// afterwards was written by the call. The capacity passed on may be smaller than the real buffer
// but must not exceed its 4096 bytes. The kind is handed out before the result is looked at, so
// callers get it for refused targets too.
std::string resolve(const char* base, const char* target, int capacity = 2048, int* kind_out = nullptr) {
  char out[4096];
  memset(out, 'x', sizeof out);
  int kind = -7;
  int r = ResolveUrl(base, target, out, capacity, &kind);
  if (kind_out != nullptr) *kind_out = kind;
  if (r != 0) {
    EXPECT_STREQ(out, "") << "a failed resolution leaves the empty text";
    return "FAIL";
  }
  return out;
}

// NormalizeUrl rewrites its buffer in place, hence the writable copy.
std::string normalize(const char* url) {
  char buffer[256];
  snprintf(buffer, sizeof buffer, "%s", url);
  return NormalizeUrl(buffer, sizeof buffer) == 0 ? std::string(buffer) : "FAIL";
}

}  // namespace

// The base gives up its file name before a relative target is added: "c.html" on /a/b.html becomes
// /a/c.html, and "../c.html" drops one more level to give /c.html. Surplus ".." steps stop at the
// root. A target that is just a query keeps the file name, and the host comes out in lower case.
TEST(Url, ResolvesAgainstABase) {
  struct Case {
    const char* base;
    const char* target;
    const char* out;
  } cases[] = {
      {"http://Srv.Lan/a/b.html", "../c.html", "http://srv.lan/c.html"},
      {"http://Srv.Lan/a/b.html", "./c.html", "http://srv.lan/a/c.html"},
      {"http://Srv.Lan/a/b.html", "c.html", "http://srv.lan/a/c.html"},
      {"http://Srv.Lan/a/b.html", "/x?y", "http://srv.lan/x?y"},
      {"http://Srv.Lan/a/b.html", "?q=1", "http://srv.lan/a/b.html?q=1"},
      {"http://Srv.Lan/a/b.html", "//other.lan/z", "http://other.lan/z"},
      {"http://srv.lan/index.html", "./a.html", "http://srv.lan/a.html"},
      {"http://srv.lan:8080/a/", "/x", "http://srv.lan/x"},  // the base's port is not carried over
      {"http://srv.lan/a/", "http://SRV.lan:8080/x", "http://srv.lan:8080/x"},
      {"http://srv.lan/a/", "b/", "http://srv.lan/a/b/"},
      {"http://srv.lan/a/b/c.html", "../../../../x.html", "http://srv.lan/x.html"},  // empty dir stays empty
      {"http://srv.lan/a/", "./d/./e/", "http://srv.lan/a/d/./e"},  // only leading dots count; no trailing '/'
      {"http://srv.lan/a/b.html", "c.html\"' \r\n", "http://srv.lan/a/c.html"},  // only the tail is trimmed
      {"http://srv.lan/a/b.html", "x\\y.html", "http://srv.lan/a/x/y.html"},
      {"http://srv.lan/", "http://10.0.0.1", "http://10.0.0.1/"},  // no path: no host checks
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.base, c.target), c.out) << c.base << " + " << c.target;
}

// The kind is filled in even when the target is refused: 1 for http, 2 for https, 4 for news and
// -1 where no known scheme applies. The relative name with high bytes reports 1 although it has no
// scheme of its own.
TEST(Url, RefusesWhatMustNotBeFollowed) {
  struct Case {
    const char* target;
    int kind;
  } cases[] = {
      {"#top", -1},
      {"javascript:go()", -1},
      {"JavaScript:go()", -1},
      {"about:blank", -1},
      {"news:comp.lang", 4},
      {"https://srv.lan/x", 2},
      {"http://10.0.0.1/x", 1},
      {"http://127.0.0.2/x", 1},
      {"http://172.20.1.1/x", 1},
      {"http://192.168.0.1/x", 1},
      {"http://localhost/x", 1},
      {"http://srv.lan/x#frag", 1},
      {"c:\\windows", -1},
      {"\xB0\xA1.html", 1},
  };
  for (const Case& c : cases) {
    int kind = 0;
    EXPECT_EQ(resolve("http://srv.lan/a/b.html", c.target, 2048, &kind), "FAIL") << c.target;
    EXPECT_EQ(kind, c.kind) << c.target;
  }
  // An absolute target of capacity characters or more, and a relative one
  // whose result does not fit.
  std::string long_target = "http://srv.lan/" + std::string(100, 'a');
  // The target has 15 + 100 = 115 characters. A capacity of 115 leaves no room for the NUL and
  // fails; 116 is just enough.
  EXPECT_EQ(resolve("http://srv.lan/", long_target.c_str(), static_cast<int>(long_target.size())), "FAIL");
  EXPECT_EQ(resolve("http://srv.lan/", long_target.c_str(), static_cast<int>(long_target.size()) + 1),
            long_target);
  EXPECT_EQ(resolve("http://srv.lan/dir/", std::string(60, 'b').c_str(), 40), "FAIL");
  EXPECT_EQ(resolve(nullptr, "x", 40), "FAIL");
  EXPECT_EQ(resolve("not a url", "x", 40), "FAIL");
}

// Scheme and host are lowercased, port 80 is dropped while 81 stays, backslashes in the path
// become slashes, and the query keeps its case. A port above 65535 and schemes other than http are
// refused.
TEST(Url, NormalForm) {
  EXPECT_EQ(normalize("http://a"), "http://a/");
  EXPECT_EQ(normalize("http://"), "FAIL");
  EXPECT_EQ(normalize("HTTP://Srv.Lan:80/p\\q"), "http://srv.lan/p/q");
  EXPECT_EQ(normalize("http://Srv.Lan:81/p?Q=A"), "http://srv.lan:81/p?Q=A");
  EXPECT_EQ(normalize("http://srv.lan:99999/p"), "FAIL");
  EXPECT_EQ(normalize("ftp://srv.lan/p"), "FAIL");
  char small[13] = "http://a.b/c";
  EXPECT_EQ(NormalizeUrl(small, sizeof small), 0);
  char tiny[9] = "http://a";
  EXPECT_EQ(NormalizeUrl(tiny, sizeof tiny), -1) << "the canonical form needs one more byte";
  EXPECT_STREQ(tiny, "http://a");
}

TEST(Url, PartsAndHostKinds) {
  UrlParts* p = ParseUrl("http://Srv.lan:8080/dir/f.html?x=1");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->host, "Srv.lan");
  EXPECT_EQ(p->port, 8080);
  // The path is stored without its leading slash and the query without its question mark. The host
  // keeps its case here, unlike in the normal form.
  EXPECT_STREQ(p->path, "dir/f.html");
  EXPECT_STREQ(p->query, "x=1");
  FreeUrlParts(p);
  p = ParseUrl("http://srv.lan:81");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->host, "srv.lan:81") << "without a path the port stays in the host";
  EXPECT_EQ(p->path, nullptr);
  FreeUrlParts(p);
  p = ParseUrl("http://srv.lan/");
  ASSERT_NE(p, nullptr);
  // A lone slash leaves the path null, just as no slash does, so code using the parts must expect
  // null for the root.
  EXPECT_EQ(p->path, nullptr);
  FreeUrlParts(p);
  EXPECT_EQ(ParseUrl("http:///x"), nullptr);
  EXPECT_EQ(ParseUrl("mailto:a@b.c"), nullptr);

  struct Case {
    const char* host;
    int kind;
  } kinds[] = {{"localhost", 0}, {"192.168.0.1", 2}, {"1.2.3", 0}, {"1.2.3.4.5", 0}, {"a-1.b", 1},
               {".a.b", 0},      {"a..b", 0},        {"a.:80", 0}, {"-.-", 0},       {"a.b:80", 1},
               {"a b.c", 0},     {"", 0},            {"a.b.", 1}};
  // 0 is not usable as a host, 1 is a dotted name and 2 an IPv4 address. Digits alone need exactly
  // four parts, empty labels are refused, yet one trailing dot after a full name passes.
  for (const Case& c : kinds) EXPECT_EQ(GetHostKind(c.host), c.kind) << c.host;
  const char* private_hosts[] = {"127.0.0.1", "127.9.9.9", "10.1.1.1", "172.16.0.1", "172.31.255.1", "192.168.1.1"};
  for (const char* h : private_hosts) EXPECT_EQ(IsPrivateAddress(h), 1) << h;
  // The neighbours of the private ranges: 172.16 to 172.31 is private, so 172.15 and 172.32 are
  // not, and 127 counts only as the first number.
  const char* public_hosts[] = {"172.15.0.1", "172.32.0.1", "11.0.0.1", "192.169.0.1", "1.127.0.1"};
  for (const char* h : public_hosts) EXPECT_EQ(IsPrivateAddress(h), 0) << h;
  // Resolved addresses: every range of this host and the local networks at
  // its edges, and the public addresses just outside them.
  struct Address {
    const char* address;
    int local;
  } addresses[] = {
      {"0.0.0.0", 1},       {"0.255.1.1", 1},     {"127.0.0.1", 1},       {"127.255.255.254", 1}, {"10.0.0.1", 1},
      {"100.64.0.1", 1},    {"100.127.255.1", 1}, {"169.254.169.254", 1}, {"172.16.0.1", 1},      {"172.31.255.1", 1},
      {"192.168.0.1", 1},   {"224.0.0.1", 1},     {"255.255.255.255", 1}, {"not an address", 1},  {"", 1},
      {"1.0.0.1", 0},       {"9.255.255.255", 0}, {"11.0.0.1", 0},        {"100.63.255.1", 0},    {"100.128.0.1", 0},
      {"169.253.0.1", 0},   {"172.15.0.1", 0},    {"172.32.0.1", 0},      {"192.169.0.1", 0},     {"223.255.255.1", 0},
      {"128.0.0.1", 0},
  };
  // Text that is no address, and null, count as local too: a caller that turns local hosts away
  // then also turns away what could not be read.
  for (const Address& a : addresses) EXPECT_EQ(IsLocalAddress(a.address), a.local) << a.address;
  EXPECT_EQ(IsLocalAddress(nullptr), 1);
  int n = 0;
  EXPECT_EQ(LookupScheme("HTTPS://x", &n), 2);
  // The length covers "https:" with its colon but not the slashes, and the match ignores case.
  EXPECT_EQ(n, 6);
  EXPECT_EQ(LookupScheme("telnet:x", &n), 5);
  EXPECT_EQ(LookupScheme("gopher:x", &n), -1);
  EXPECT_STREQ(SchemeName(11), "nntp:");
  // Number 11 has a name and 12 does not; the answer is then an empty text, not null.
  EXPECT_STREQ(SchemeName(12), "");
}
