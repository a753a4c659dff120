// The URL layer of the web fetch: splitting an http URL into its parts,
// writing a URL in one canonical form, and resolving a link target (a
// redirect's Location, a meta refresh) against the URL it was found under.
//
// Only targets that end up as http URLs are followed. Wherever a path
// follows the host, the host must be a host name of two labels or more, or
// a dotted address that is not private or loopback (127.x, 10.x,
// 172.16-31.x, 192.168.x): a page cannot send a fetch to this machine or the
// local network by a numeric address. The first URL of a fetch does not
// pass through this layer.
//
// Texts are byte strings compared as bytes. ParseUrl answers a record that
// FreeUrlParts frees; ResolveUrl writes into the caller's buffer and never
// past its capacity, and never reads past its inputs.
#ifndef WEBSUPPORT_WS_URL_H
#define WEBSUPPORT_WS_URL_H

#include <string>

struct UrlParts {
  int scheme;   // the scheme id (1 http)
  char* host;   // may keep ":port" when no path follows (see ParseUrl)
  int port;     // 80 unless named
  char* path;   // after the '/' that follows the host, up to '?'; none when empty
  char* query;  // after the '?'; none when absent
};

// The scheme id of the text's leading scheme name ("http:" 1, "https:" 2,
// "mailto:" 3, "news:" 4, "telnet:" 5, "file:" 9, "ftp:" 10), compared
// case-insensitively, with the name's length in *length; -1 when none.
int LookupScheme(const char* text, int* length);

// The scheme name of an id ("http:", ... "nntp:"); "" for an unknown id.
const char* SchemeName(int id);

// The parts of an http URL, or none (another scheme, no host, a host that
// fails the checks above when a path follows it).
UrlParts* ParseUrl(const char* url);
void FreeUrlParts(UrlParts* parts);

// Rewrites the URL in buffer (capacity bytes, NUL included) as "http://" +
// lower-cased host [":" port when not 80] + "/" + path with '\' turned into
// '/' ["?" query]; 0, or -1 (buffer unchanged) when it does not parse or the
// result does not fit.
int NormalizeUrl(char* buffer, int capacity);

// Resolves target against base into out (capacity bytes); kind gets the
// target's scheme id, or 1 when it has none. 0, or -1 with out empty.
// Callers follow only results of kind 1.
int ResolveUrl(const char* base, const char* target, char* out, int capacity, int* kind);

// 0 invalid, 1 host name, 2 dotted address of four numbers.
int GetHostKind(const char* host);

// 1 for a loopback or private dotted address text, else 0.
int IsPrivateAddress(const char* address);

// 1 when a resolved address (dotted text, as the resolver gives it) is one
// a followed link must not reach: this host (0.x, 127.x), the local
// networks (10.x, 100.64-127.x, 169.254.x, 172.16-31.x, 192.168.x),
// multicast and reserved (224.x and above); also a text that is no
// address. The text check above sees only what a page wrote, which
// "0177.0.0.1" or a name that resolves to 127.0.0.1 passes.
int IsLocalAddress(const char* address);

// A text as a form field's value: digits, letters, "@", ".", "/", "_", "-"
// and "%" copied, a blank as "+", every other byte as "%" and two lower-case
// hexadecimal digits (a "%" already in the text is not escaped again).
std::string UrlEncodeForm(const std::string& text);

#endif
