/*
 * Reads KEY = value settings from a memory block or a file into a DaemonSmallConf. The file reader
 * loads the whole file and hands it to the text parser, which pulls tokens from a Lexer one at a
 * time. Line ends mean nothing to the grammar, so several settings may share a line. The first
 * error discards everything parsed so far.
 */
#include "client/daemon/daemon-small-conf.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

constexpr int kFormatError = -16;

enum class Tok { End, Ident, Number, Hex, String, Punct };

struct Lexer {
  const unsigned char* p;
  const unsigned char* end;
  std::string text;

  static bool ident_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
  static bool ident_char(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9') || c == '.'; }
  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool hex_digit(unsigned char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  static void upper(std::string* s) {
    for (char& c : *s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }

  // Leaves the token's characters in text, overwriting the previous token, so a caller must copy
  // what it still needs. For "daemon_port_no = 6176" the calls give Ident DAEMON_PORT_NO, Punct =,
  // Number 6176, then End.
  Tok next() {
    text.clear();
    while (p < end) {
      unsigned char c = *p;
      if (c == ';') {
        while (p < end && *p != '\n') p++;
        continue;
      }
      if (c == '/') {
        if (end - p >= 2 && p[1] == '*') {
          const unsigned char* close = p + 2;
          while (close + 1 < end && !(close[0] == '*' && close[1] == '/')) close++;
          p = close + 1 < end ? close + 2 : end;
        } else {
          p++;
        }
        continue;
      }
      if (c == '"') {
        const unsigned char* q = static_cast<const unsigned char*>(memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
        if (q == nullptr) {
          p = end;
          return Tok::End;
        }
        text.assign(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(q - p - 1));
        p = q + 1;
        return Tok::String;
      }
      // Must come before the decimal case, which would split 0x1F into the number 0 and the
      // identifier X1F.
      if (c == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
        const unsigned char* s = p;
        p += 2;
        while (p < end && hex_digit(*p)) p++;
        text.assign(reinterpret_cast<const char*>(s), static_cast<size_t>(p - s));
        upper(&text);
        return Tok::Hex;
      }
      if (digit(c)) {
        const unsigned char* s = p;
        while (p < end && digit(*p)) p++;
        text.assign(reinterpret_cast<const char*>(s), static_cast<size_t>(p - s));
        return Tok::Number;
      }
      if (ident_start(c)) {
        const unsigned char* s = p;
        while (p < end && ident_char(*p)) p++;
        text.assign(reinterpret_cast<const char*>(s), static_cast<size_t>(p - s));
        upper(&text);
        return Tok::Ident;
      }
      // strchr also matches the string's terminator, so the second test keeps a NUL byte from
      // becoming punctuation.
      if (strchr(",-:<=>[]{}", c) != nullptr && c != '\0') {
        text.assign(1, static_cast<char>(c));
        p++;
        return Tok::Punct;
      }
      p++;
    }
    return Tok::End;
  }
};

// A decimal token within [lo, hi]; false for anything else.
bool ranged(const std::string& digits, long lo, long hi, int* out) {
  errno = 0;
  char* stop = nullptr;
  long v = strtol(digits.c_str(), &stop, 10);
  // errno catches digits too long for a long, which strtol clamps instead of refusing.
  if (errno != 0 || *stop != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

int parse(DaemonSmallConf* out, Lexer* lx) {
  for (;;) {
    Tok t = lx->next();
    if (t == Tok::End) return 0;
    if (t != Tok::Ident) return kFormatError;
    // Copied because the next call to next() clears lx->text.
    std::string key = lx->text;
    if (lx->next() != Tok::Punct || lx->text != "=") return kFormatError;
    Tok v = lx->next();
    if (key == "VOLUME") {
      if (v != Tok::String || out->volumes.size() >= static_cast<size_t>(DAEMON_SMALL_CONF_VOLUMES)) return kFormatError;
      out->volumes.push_back(lx->text);
    } else if (key == "DAEMON_PORT_NO") {
      // A minus sign is a separate Punct token, so -1 fails on its kind before any range check. A
      // repeated key overwrites the earlier value.
      if (v != Tok::Number || !ranged(lx->text, 1, 65535, &out->port)) return kFormatError;
    } else if (key == "MAX_CONCURRENT_ACCESS") {
      if (v != Tok::Number || !ranged(lx->text, 0, DAEMON_SMALL_CONF_ACCESS_MAX, &out->max_concurrent_access))
        return kFormatError;
    } else {
      return kFormatError;
    }
  }
}

}  // namespace

int daemon_parse_small_conf(DaemonSmallConf* out, const char* text, size_t size) {
  *out = DaemonSmallConf();
  Lexer lx{reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(text) + size, {}};
  int rc = parse(out, &lx);
  // Drops settings stored before the error, so a caller never sees half a configuration.
  if (rc < 0) *out = DaemonSmallConf();
  return rc;
}

int daemon_read_small_conf(DaemonSmallConf* out, const char* path) {
  *out = DaemonSmallConf();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  std::string text;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried, not taken as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) return -1;
  // Folds the parser's -16 into -1, so callers cannot tell a bad file from an unreadable one.
  return daemon_parse_small_conf(out, text.data(), text.size()) < 0 ? -1 : 0;
}
