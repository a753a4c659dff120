/*
 * Escapes text for the places a template puts it: URL parameters, HTML text, preformatted text and
 * script string literals. The forms ending in To append to the caller's string and keep what it
 * holds; the others wrap them round an empty one.
 */
#include "webserver/qsp-filter.h"

#include "platform/text/markup-escape.h"

namespace {

const char kHex[] = "0123456789abcdef";

// The byte must be unsigned, or one above 0x7F could index kHex below zero; '/' (0x2f) with lead
// "%" gives "%2f".
void hexEscape(std::string& out, const char* lead, unsigned char c) {
  out += lead;
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

void encodeUrlTo(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (char ch : text) {
    unsigned char c = (unsigned char)ch;
    // A real '+' is escaped below as "%2b", so a plus in the result always stands for a blank.
    if (c == ' ') out += '+';
    else if (c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
             (c >= 'a' && c <= 'z'))
      out += ch;
    else hexEscape(out, "%", c);
  }
}

void encodeHtmlTo(std::string& out, std::string_view text) {
  AppendMarkupEscaped(out, text, MarkupPlace::kHtmlText);
}

void encodePreTo(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      out += "<br>\n";
      // Skips the LF of a CR LF pair, so "a\r\nb" gets one break, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else if (const char* e = MarkupEntity(c, MarkupPlace::kHtmlText)) {
      out += e;
    } else {
      out += c;
    }
  }
}

void encodeJscriptTo(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\\': out += "\\\\"; continue;
      // '%' too: a browser percent-decodes a javascript: URL before it runs
      // it, so "%27" would close the literal there.
      case '"': case '\'': case '<': case '>': case '&': case '/': case '%':
        // The hex form leaves no quote or '<' in the output, so "</script>" inside the text can't
        // end the script element.
        hexEscape(out, "\\x", c);
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      hexEscape(out, "\\x", c);
    } else if (c == 0xe2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
               ((unsigned char)text[i + 2] == 0xa8 || (unsigned char)text[i + 2] == 0xa9)) {
      // The bytes e2 80 a8 and e2 80 a9 are U+2028 and U+2029, which JavaScript may take as line
      // ends; other bytes above 0x7F pass unchanged.
      out += (unsigned char)text[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += (char)c;
    }
  }
}

std::string encodeUrl(std::string_view text) {
  std::string s;
  encodeUrlTo(s, text);
  return s;
}

std::string encodeHtml(std::string_view text) {
  std::string s;
  encodeHtmlTo(s, text);
  return s;
}

std::string encodePre(std::string_view text) {
  std::string s;
  encodePreTo(s, text);
  return s;
}

// Adds no quotes of its own; they have to stand round the result.
std::string encodeJscript(std::string_view text) {
  std::string s;
  encodeJscriptTo(s, text);
  return s;
}
