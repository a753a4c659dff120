/*
 * Converts text to and from URL form in single passes that share no state. The two are not exact
 * inverses: encoding keeps '%', so "%41" passes through unchanged and would decode to "A".
 */
#include "webserver/http-url.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string urlDecodeText(std::string_view text, bool plusToSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '+' && plusToSpace) {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      i++;
    } else if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // Decoded output is not scanned again, so "%2541" becomes "%41", not "A".
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += '%';
    }
  }
  return out;
}

std::string urlEncodeText(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127: 0xB0 becomes "%b0", where a
  // signed char could index before the table.
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' ||
                c == '-' || c == '.' || c == '/' || c == '@' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}
