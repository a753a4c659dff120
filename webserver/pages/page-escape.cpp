// The escaping toolkit; each function walks its input once.
#include "webserver/pages/page-escape.h"

#include <stdio.h>

#include "platform/text/markup-escape.h"
#include "websupport/ws-url.h"

namespace {

const char kUpperHex[] = "0123456789ABCDEF";

// The byte must come in unsigned: a negative char would index outside the digits. 0x2F gives "2F".
void hexByte(std::string& out, unsigned char b, const char* digits) {
  out += digits[b >> 4];
  out += digits[b & 15];
}

// Length of the line end at i (CR LF counts 2), 0 when none starts there.
size_t lineEnd(std::string_view t, size_t i) {
  if (t[i] == '\n') return 1;
  // Callers must pass an i inside the text; only the byte after it is checked against the end
  // here.
  if (t[i] == '\r') return (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
  return 0;
}

// Shared walk of both bold-keeping escapers; breaks turns line ends into "<br>" as well.
std::string keepBold(std::string_view t, bool breaks) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    // The tags are matched before escaping, or their "<" would already be an entity. Only these
    // exact lower-case forms pass: "<B>" or "<b >" is escaped like other text.
    if (t.substr(i, 3) == "<b>") {
      out += "<b>";
      i += 3;
      continue;
    }
    if (t.substr(i, 4) == "</b>") {
      out += "</b>";
      i += 4;
      continue;
    }
    if (breaks) {
      if (size_t n = lineEnd(t, i)) {
        out += "<br>\n";
        i += n;
        continue;
      }
    }
    // A null result means the byte needs no entity and is copied.
    if (const char* e = MarkupEntity(t[i], MarkupPlace::kHtmlBold)) out += e;
    else out += t[i];
    i++;
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  std::string out;
  for (unsigned char b : text) {
    // "%" (0x25) lies in the first range, so text that is already encoded is not encoded twice: "a
    // b%41" becomes "a%20b%41". "&", "#" and both quotes are copied as well.
    bool keep = (b >= 0x21 && b <= 0x3B) || b == 0x3D || b == 0x3F || (b >= 0x41 && b <= 0x5B) ||
                (b >= 0x5D && b <= 0x7E);
    if (keep) {
      out += (char)b;
    } else {
      out += '%';
      hexByte(out, b, kUpperHex);
    }
  }
  return out;
}

std::string escapeForHtmlAttr(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&#60;";
    else if (c == '>') out += "&#62;";
    else if (c == '\\') out += "&#92;";
    else out += c;
  }
  return out;
}

std::string hexEncode(std::string_view text) {
  std::string out;
  for (unsigned char b : text) hexByte(out, b, kUpperHex);
  return out;
}

std::string urlEncode(std::string_view text) { return UrlEncodeForm(std::string(text)); }

std::string escapeHtmlKeepBold(std::string_view text) { return keepBold(text, false); }

std::string escapeHtmlKeepBoldBr(std::string_view text) { return keepBold(text, true); }

// Nothing is escaped here, so markup in the text stays markup.
std::string newlinesToBr(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size();) {
    if (size_t n = lineEnd(t, i)) {
      out += "<br>\n";
      i += n;
    } else {
      out += t[i++];
    }
  }
  return out;
}

std::string escapeHtmlText(std::string_view text) { return MarkupEscaped(text, MarkupPlace::kHtmlText); }

void removeChar(std::string_view text, std::string& out, char c) {
  // out is emptied before text is read, so text must not be a view into out.
  out.clear();
  for (char b : text)
    if (b != c) out += b;
}

void toLowerCase(std::string& text) {
  // A plain range test keeps the result independent of the process locale, which tolower would
  // follow.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
}

void toUpperCase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
}

int replaceChar(std::string& text, char a, char b) {
  for (char& c : text)
    if (c == a) c = b;
  return 0;
}

std::vector<std::string> splitText(std::string_view text, std::string_view sep) {
  std::vector<std::string> pieces;
  if (sep.empty()) {
    // An empty separator would be found at every position without moving start, so the whole text
    // becomes one piece.
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  size_t start = 0;
  // After a trailing separator start equals the size; that last round finds nothing, adds no piece
  // and breaks. "a,,b," split at "," gives "a" and "b".
  while (start <= text.size()) {
    size_t at = text.find(sep, start);
    size_t end = at == std::string_view::npos ? text.size() : at;
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  return pieces;
}

// 0 is the match, so a plain truth test on the result is true for the other errors. The search is
// case-sensitive and finds the words anywhere in the message.
int isRecordGoneError(std::string_view message) {
  if (message.find("C8195") != std::string_view::npos) return 0;
  if (message.find("null record") != std::string_view::npos) return 0;
  return -1;
}
