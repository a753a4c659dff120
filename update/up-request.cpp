/*
 * Builds the addresses of the requests to the update server and the texts that go into them. A
 * base accepted by parseUpdateUrl is the start of each address; the builders add the common path,
 * a script name and the query fields in a fixed order. The failure report's message and system
 * text are encoded on the way, and osVersionText makes a system text of a suitable form.
 */
#include "update/up-request.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>

#include "update/up-limits.h"

namespace {

constexpr size_t kWinverMaxChars = 15;

std::string script(const std::string& base, const char* name) { return base + kUpdatePath + name + "?"; }

// Takes off one matching pair at most. A lone quote is too short for the test and stays, as do two
// quotes that differ.
std::string unquoted(std::string v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// Accepts a scheme, a host and an optional port, nothing more: a slash, even a last one, is a byte
// that neither the host nor the port test takes.
bool parseUpdateUrl(const std::string& value, std::string* base) {
  const std::string scheme = "http://";
  if (value.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = value.substr(scheme.size());
  size_t colon = rest.find(':');
  // Without a colon this is npos, and substr takes the whole rest as the host.
  std::string host = rest.substr(0, colon);
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  if (colon != std::string::npos) {
    std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    // Five digits at most cannot overflow a long; 99999 is still read and then fails the range.
    long n = strtol(port.c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return false;
  }
  *base = value;
  return true;
}

std::string updateCheckUrl(const std::string& base, const std::string& version, const std::string& mac) {
  return script(base, "Update.cgi") + "Version=" + version + "&MAC=" + mac;
}

std::string updateListUrl(const std::string& base, const std::string& version, const std::string& mac) {
  return script(base, "Update2.cgi") + "Version=" + version + "&MAC=" + mac + "&Command=LIST";
}

std::string updateFileUrl(const std::string& base, const std::string& version, const std::string& mac,
                          const std::string& listed) {
  return script(base, "Update2.cgi") + "Version=" + version + "&MAC=" + mac + "&Command=FILE&FILE=" + listed;
}

std::string downloadReportUrl(const std::string& base, const std::string& previous,
                              const std::string& current, int64_t seconds, int64_t bytes) {
  return script(base, "Update3.cgi") + "PreVersion=" + previous + "&CurVersion=" + current +
         "&UpdateTime=" + std::to_string(seconds) + "&UpdateSize=" + std::to_string(bytes) +
         "&ProductLine=" + kProductLine;
}

std::string failureReportUrl(const std::string& base, const std::string& message,
                             const std::string& winver, const std::string& mac,
                             const std::string& version) {
  // The system text is encoded too because it holds a blank: "debian 12" is sent as debian+12.
  return script(base, "ErrorLog.cgi") + "msg=" + urlEncodeMessage(message) +
         "&winver=" + urlEncodeMessage(winver) + "&MAC=" + mac + "&Version=" + version;
}

std::string urlEncodeMessage(const std::string& text) {
  std::string out;
  // Read as unsigned, since a negative char would widen to eight hex digits and no longer fit the
  // buffer below.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
        c == '.' || c == '/' || c == '_' || c == '-' || c == '%') {
      out += (char)c;
    } else if (c == ' ') {
      out += '+';
    } else {
      char hex[4];
      // The percent sign, two digits and the closing NUL fill the four bytes exactly: "&" becomes
      // %26.
      snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

// A file that cannot be opened yields no lines and so an empty text, not an error.
std::string osVersionText(const char* path) {
  std::ifstream in(path);
  std::string line, id, versionId;
  while (std::getline(in, line)) {
    // The match is tied to the start of the line, so VERSION_ID= is not taken for ID=. A repeated
    // key replaces the earlier value.
    if (line.compare(0, 3, "ID=") == 0) id = unquoted(line.substr(3));
    if (line.compare(0, 11, "VERSION_ID=") == 0) versionId = unquoted(line.substr(11));
  }
  std::string text = id.empty() && versionId.empty() ? "" : id + " " + versionId;
  // Cuts at 15 bytes: "opensuse-leap 15.6" becomes "opensuse-leap 1".
  if (text.size() > kWinverMaxChars) text.resize(kWinverMaxChars);
  return text;
}
