// Reading a classic CGI request into a QCgi: cookies, GET and POST
// parameters, and environment files.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "webserver/qsp-cgi.h"

namespace {

// The two hexadecimal characters after a "%", taken unvalidated as the
// request reader always has: a byte from "A" up to 0x7F counts as its code
// with bit 0x20 cleared, minus 55; any other byte as its code minus 48.
int hexValue(unsigned char c) { return c >= 0x41 && c <= 0x7f ? (c & ~0x20) - 55 : c - 48; }

std::string urlDecode(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      r += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      r += (char)(unsigned char)(16 * hexValue((unsigned char)s[i + 1]) +
                                 hexValue((unsigned char)s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Splits "name=value" at its first "=" (no "=": empty value), decoded.
std::pair<std::string, std::string> splitPair(std::string_view piece) {
  size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return {urlDecode(piece), std::string()};
  return {urlDecode(piece.substr(0, eq)), urlDecode(piece.substr(eq + 1))};
}

}  // namespace

void QCgi::storePair(const std::string& piece) {
  auto [name, value] = splitPair(piece);
  if (!name.empty()) put(name, value);
}

bool QCgi::parse(const CgiEnvironment& env, FILE* body) {
  if (parsed_) return true;
  if (env.requestMethod == nullptr) {
    diag_.line("parse: REQUEST_METHOD not found");
    return false;
  }
  parsed_ = true;
  if (env.httpCookie != nullptr) {
    std::string_view all(env.httpCookie);
    for (size_t start = 0; start <= all.size();) {
      size_t end = all.find("; ", start);
      std::string_view piece = all.substr(start, end == std::string_view::npos ? all.npos : end - start);
      auto [name, value] = splitPair(piece);
      if (!name.empty()) cookies_.insert_or_assign(name, value);
      if (end == std::string_view::npos) break;
      start = end + 2;
    }
  }
  if (strcasecmp(env.requestMethod, "GET") == 0) return parseGet(env);
  if (env.contentType != nullptr && strncasecmp(env.contentType, "multipart/form-data", 19) == 0) {
    diag_.line("multipart not supported");
    return false;
  }
  return parsePost(env, body);
}

bool QCgi::parseGet(const CgiEnvironment& env) {
  if (env.queryString == nullptr) {
    diag_.line("parseGet: QUERY_STRING not found");
    return false;
  }
  std::string_view q(env.queryString);
  for (size_t start = 0; start < q.size();) {
    size_t end = q.find('&', start);
    if (end == std::string_view::npos) end = q.size();
    storePair(std::string(q.substr(start, end - start)));
    start = end + 1;
  }
  return true;
}

bool QCgi::parsePost(const CgiEnvironment& env, FILE* body) {
  if (env.contentLength == nullptr) {
    diag_.line("parsePost: CONTENT_LENGTH not found");
    return false;
  }
  // A length beyond 32 bits is clamped, so such a body is read to its end.
  int32_t n = qspAtoi(env.contentLength);
  std::string pair;
  while (n > 0) {
    int c = fgetc(body);
    if (c == EOF) break;
    n--;
    if (c == '&') {
      storePair(pair);
      pair.clear();
    } else {
      pair += (char)c;
    }
  }
  storePair(pair);
  return true;
}

bool QCgi::readEnv(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    QspDiag().line(std::string("readEnv: cannot open file '") + path + "'");
    return false;
  }
  char line[511];  // 510 bytes and the terminator
  while (fgets(line, sizeof line, f) != nullptr) {
    size_t len = strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    if (!whole && !feof(f)) {
      // Longer than 510 bytes: the rest of the line is dropped.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    if (len == 0 || line[0] == ';') continue;
    // setenv, not putenv: the process environment keeps its own copy.
    char* eq = strchr(line, '=');
    if (eq == nullptr) {
      unsetenv(line);
      continue;
    }
    *eq = '\0';
    if (line[0] != '\0') setenv(line, eq + 1, 1);
  }
  fclose(f);
  return true;
}
