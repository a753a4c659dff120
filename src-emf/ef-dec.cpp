// Encoded words, quoted-printable and base64 (src-emf/emf.h). The decoded
// bytes are taken as they are: a character set name is read past, never
// used.
#include <string.h>

#include "src-emf/emf.h"
#include "websupport/sd-msg.h"

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_high(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Plain bytes [from, to) into out at *n (below capacity): a line end
// becomes one blank, and the white space after it is skipped.
void plain(const char* from, const char* to, char* out, int capacity, int* n) {
  for (const char* p = from; p < to && *n < capacity - 1;) {
    if (*p == '\r' || *p == '\n') {
      out[(*n)++] = ' ';
      while (p < to && space(*p)) p++;
      continue;
    }
    out[(*n)++] = *p++;
  }
}

}  // namespace

int emf_decode_qp(const char* bytes, int length, char* out, int capacity) {
  int n = 0;
  for (int i = 0; i < length && n < capacity;) {
    char c = bytes[i];
    if (c != '=') {
      out[n++] = c;
      i++;
      continue;
    }
    if (i + 2 >= length) break;
    char a = bytes[i + 1], b = bytes[i + 2];
    int high = hex_high(a);
    if (high >= 0) {
      int low = (b <= '9' ? b - '0' : b - 55) & 0x0F;
      out[n++] = static_cast<char>((high << 4) | low);
      i += 3;
    } else if (a == '\r' && b == '\n') {
      i += 3;
    } else if (a == '\n') {
      // A soft line break of a message saved with bare line feeds.
      i += 2;
    } else {
      out[n++] = a;
      i += 2;
    }
  }
  return n;
}

int emf_decode_base64(const char* bytes, int length, char* out, int capacity) {
  int n = 0, in_group = 0;
  unsigned bits = 0;
  for (int i = 0; i < length && n < capacity; i++) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') continue;
    int v = base64_value(c);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<unsigned>(v);
    // Every character after the first of a group of four completes a byte.
    if (in_group > 0) out[n++] = static_cast<char>((bits >> (2 * (3 - in_group))) & 0xFF);
    in_group = (in_group + 1) % 4;
  }
  return n;
}

int emf_decode(emf_context*, char* error, const char* value, char* out, int capacity) {
  int n = 0;
  const char* p = value;
  const char* end = value + strlen(value);
  while (p < end) {
    const char* word = strstr(p, "=?");
    if (word == nullptr) {
      plain(p, end, out, capacity, &n);
      break;
    }
    plain(p, word, out, capacity, &n);
    const char* charset_end = strchr(word + 2, '?');
    const char* letter_end = charset_end != nullptr ? strchr(charset_end + 1, '?') : nullptr;
    const char* close = letter_end != nullptr ? strstr(letter_end + 1, "?=") : nullptr;
    if (close == nullptr) {
      out[n] = '\0';
      return sd_msg(error, "invalid format in data");
    }
    char letter = charset_end[1];
    const char* text = letter_end + 1;
    int left = capacity - 1 - n;
    if (letter == 'B' || letter == 'b') {
      n += emf_decode_base64(text, static_cast<int>(close - text), out + n, left);
    } else if (letter == 'Q' || letter == 'q') {
      n += emf_decode_qp(text, static_cast<int>(close - text), out + n, left);
    } else {
      out[n] = '\0';
      return sd_msg(error, "invalid decode character '%c' in data", letter);
    }
    p = close + 2;
  }
  out[n] = '\0';
  return 0;
}
