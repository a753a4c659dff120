#include "indexer/ix-html.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "indexer/hwzi.h"
#include "websupport/ws-html.h"
#include "websupport/ws-http.h"
#include "websupport/ws-korean.h"

namespace {

const int kUtf8Window = 1024;

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

bool endsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

// The text ends with a character entity or reference ("&amp;", "&#54620;"):
// its ';' closes it, as a '>' closes a tag.
bool endsWithEntity(const std::string& s) {
  if (!endsWith(s, ';')) return false;
  size_t i = s.size() - 1;
  while (i > 0 && (isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '#')) i--;
  return i > 0 && i < s.size() - 1 && s[i - 1] == '&';
}

bool endsWithSpace(const std::string& s) { return !s.empty() && isSpaceChar(static_cast<unsigned char>(s.back())); }

void trimRight(std::string& s) {
  while (endsWithSpace(s)) s.pop_back();
}

// Tag groups of the walk, by tag id.
enum Group { kBlock, kPassOver, kSkipContent, kCell, kTitle, kMeta, kComment, kXml };

Group groupOf(int id) {
  switch (id) {
    case 1: case 6: case 34: case 35: case 47: case 56:  // A AREA FRAME FRAMESET IMG LINK
    case 7: case 11: case 18: case 24: case 25: case 30: case 32: case 33: case 45: case 49:
    case 70: case 71: case 75: case 76: case 77: case 78: case 80: case 81: case 91: case 92:
      return kPassOver;
    case 62: case 63: case 73: case 74: case 79: case 85:  // NOSCRIPT OBJECT SCRIPT SELECT STYLE TEXTAREA
      return kSkipContent;
    case 84:
      return kCell;
    case TAG_TITLE:
      return kTitle;
    case TAG_META:
      return kMeta;
    case TAG_COMMENT:
      return kComment;
    case TAG_XML:
      return kXml;
    default:
      return kBlock;
  }
}

// One walk over a page; the outputs stop at their capacities.
class HtmlWalk {
 public:
  HtmlWalk(const char* html, int length, std::string& title, int titleCapacity, std::string& body,
           int bodyCapacity)
      : h_(html), n_(length), title_(title), titleCap_(titleCapacity), body_(body), bodyCap_(bodyCapacity) {}

  int run() {
    title_.clear();
    body_.clear();
    // Every output byte stands for at least one input byte.
    body_.reserve(static_cast<size_t>(std::min(n_, bodyCap_)));
    int i = 0;
    while (i < n_ && static_cast<int>(body_.size()) < bodyCap_) {
      char c = h_[i];
      if (c == '<' && i + 1 < n_) {
        if (!tag(i)) break;
      } else if (c == ']' && i + 2 < n_ && h_[i + 1] == ']' && h_[i + 2] == '>') {
        i += 3;
      } else if (c == '\t' || c == ' ') {
        if (!body_.empty() && !endsWithSpace(body_)) put(' ');
        i++;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        i++;  // line ends do not separate words here
      } else if (c == '&') {
        i = entity(i);
      } else {
        put(c);
        i++;
      }
    }
    trimRight(body_);
    return charset_;
  }

 private:
  void put(char c) {
    if (static_cast<int>(body_.size()) < bodyCap_) body_.push_back(c);
  }

  // Past the tag at i. SkipTag gives up at a quote that does not close
  // cleanly (as in <?xml version="1.0"?>); the tag's attributes would then
  // be read as words, so the quote-aware end is taken instead.
  int afterTag(int i) {
    int p = i;
    SkipTag(h_, n_, &p);
    if (p == i && !FindTagEnd(h_, i, n_, &p)) p = i;
    return p + 1;
  }

  // The tag at i_ (a '<'); false ends the walk.
  bool tag(int& i) {
    int offset = 0, closing = 0;
    int id = RecognizeHtmlTag(h_ + i + 1, n_ - i - 1, &offset, &closing);
    if (id == 0) return unknownTag(i);
    if (closing && (id == TAG_BODY || id == 44)) return false;  // </body>, </html>
    if (closing && id == TAG_TITLE) {
      i++;  // read as text
      return true;
    }
    known_ = true;
    switch (groupOf(id)) {
      case kPassOver:
        i = afterTag(i);
        return true;
      case kSkipContent: {
        int p = i;
        if (!closing && SkipToClosingTag(h_, n_, &p, id, &memo_) == 0) {
          i = p + 1;
        } else {
          i = afterTag(i);
        }
        return true;
      }
      case kCell:
        if (!closing && !body_.empty() && !endsWith(body_, '\t') && !endsWith(body_, '\n')) put('\t');
        i = afterTag(i);
        return true;
      case kTitle:
        return titleTag(i);
      case kMeta: {
        int p = i, delay = 0, cs = 0;
        char url[HTML_URL_MAX];
        if (ReadMetaTag(h_, n_, &p, offset, &delay, url, &cs) == 2) charset_ = cs;
        i = p + 1;
        return true;
      }
      case kComment: {
        int p = i + 4;
        int before = p;
        SkipPastCommentEnd(h_, n_, &p, &memo_);
        if (p == before) return false;  // unclosed: the rest of the page is comment
        i = p + 1;
        return true;
      }
      case kXml:
        xml_ = true;
        i = afterTag(i);
        return true;
      case kBlock:
        if (!body_.empty() && !endsWith(body_, '\n')) {
          trimRight(body_);
          put('\n');
        }
        i = afterTag(i);
        return true;
    }
    return true;
  }

  bool unknownTag(int& i) {
    if (n_ - i >= 9 && strncasecmp(h_ + i, "<![CDATA[", 9) == 0) {
      i += 9;
      return true;
    }
    int end = 0, next = 0;
    if (FindTagEnd(h_, i, n_, &end)) {
      if (xml_ && h_[i + 1] == '/' && !body_.empty() && !endsWith(body_, '\r') && !endsWith(body_, '\n')) {
        put('\n');
      }
      i = end + 1;
      return true;
    }
    if (FindNextTag(h_, i + 1, n_, &next)) {
      i = next;
      return true;
    }
    if (!known_) return false;
    put('<');
    i++;
    return true;
  }

  bool titleTag(int& i) {
    int close = 0;
    if (!FindText(h_, i + 1, n_, "</title>", &close)) {
      int next = 0;
      if (!FindNextTag(h_, i + 1, n_, &next)) return false;
      i = next;
      return true;
    }
    int closeStart = close - 7;
    int p = afterTag(i);
    while (p < closeStart) {
      char c = h_[p];
      if (c == '<') {
        p = afterTag(p);
        continue;
      }
      p++;
      if (static_cast<int>(title_.size()) >= titleCap_) continue;
      if (c == '\t') {
        if (!title_.empty() && !endsWith(title_, '\t')) title_.push_back(c);
      } else if (c == '\r' || c == '\n') {
        if (!title_.empty() && !endsWith(title_, '\t')) title_.push_back('\t');
      } else if (c == ' ') {
        if (!title_.empty() && !endsWith(title_, ' ') && !endsWith(title_, '\t')) title_.push_back(c);
      } else {
        title_.push_back(c);
      }
    }
    trimBlanks(title_);
    i = close + 1;
    return true;
  }

  // A '&' at i: the position after what it stands for.
  int entity(int i) {
    int length = 0;
    int c = DecodeEntity(h_ + i, n_ - i, &length);
    if (c == 0xFF) {
      put('&');
      return i + 1;
    }
    if (c == 0 || c == 1) return numericReference(i);
    if (c == ' ') {
      if (!body_.empty() && !endsWith(body_, ' ') && !endsWith(body_, '\n')) put(' ');
    } else {
      put(static_cast<char>(c));
    }
    return i + length;
  }

  // "&#" at i. One to three decimal digits give a character; a missing ';'
  // is forgiven, as browsers do. Longer and hexadecimal references are
  // dropped whole.
  int numericReference(int i) {
    int p = i + 2;
    bool hex = p < n_ && (h_[p] == 'x' || h_[p] == 'X');
    if (hex) p++;
    int start = p;
    while (p < n_ && (hex ? isxdigit(static_cast<unsigned char>(h_[p])) : isdigit(static_cast<unsigned char>(h_[p])))) {
      p++;
    }
    int digits = p - start;
    bool closed = p < n_ && h_[p] == ';';
    if (digits == 0) {
      put('&');
      return i + 1;
    }
    int next = closed ? p + 1 : p;
    if (hex || digits > 3) return next;
    int value = atoi(std::string(h_ + start, static_cast<size_t>(digits)).c_str());
    if (value >= 1 && value <= 160) {
      put(static_cast<char>(value));
    } else if (value > 160) {
      unsigned char out[2];
      int k = UnicodeToKSC(static_cast<uint32_t>(value), out);
      if (k > 0 && static_cast<int>(body_.size()) + k <= bodyCap_) body_.append(reinterpret_cast<char*>(out), k);
    }
    return next;
  }

  const char* h_;
  int n_;
  std::string& title_;
  int titleCap_;
  std::string& body_;
  int bodyCap_;
  bool known_ = false;
  bool xml_ = false;
  int charset_ = 0;
  HtmlScanMemo memo_;
};

// Decodes text with the decoder a charset id names (1 to 3); null when
// memory runs out.
char* decodeNamedCharset(int charset, const char* text, int limit) {
  if (charset == CHARSET_UTF8 && looksLikeUtf8Hwzi(text)) return DecodeUTF82Korean(text, limit);
  return DecodeEUC2Korean(text, limit);
}

// Twice a capacity, kept within int: a limit near 2 GiB must not wrap.
int twice(int capacity) { return static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(std::max(capacity, 0)), INT32_MAX)); }

bool takeMalloc(char* p, std::string& out) {
  if (p == nullptr) return false;
  out.assign(p);
  free(p);
  return true;
}

}  // namespace

int isSpaceChar(int byte) {
  return byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r' || byte == ' ' ? 8 : 0;
}

void trimBlanks(char* text) {
  if (text == nullptr) return;
  size_t n = strlen(text);
  while (n > 0 && isSpaceChar(static_cast<unsigned char>(text[n - 1]))) n--;
  size_t start = 0;
  while (start < n && isSpaceChar(static_cast<unsigned char>(text[start]))) start++;
  memmove(text, text + start, n - start);
  text[n - start] = '\0';
}

void trimBlanks(std::string& text) {
  trimRight(text);
  size_t start = 0;
  while (start < text.size() && isSpaceChar(static_cast<unsigned char>(text[start]))) start++;
  text.erase(0, start);
}

int looksLikeUtf8Hwzi(const char* text) { return text == nullptr ? 0 : looksLikeUtf8Hwzi(text, static_cast<int>(strlen(text))); }

int looksLikeUtf8Hwzi(const char* text, int length) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  int window = std::min(length, kUtf8Window);
  int hits = 0, misses = 0;
  for (int i = 0; i < window;) {
    unsigned char c = b[i];
    if (c < 0x80) {
      i++;
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < length && continuation(b[i + 1]) && continuation(b[i + 2])) {
      hits++;
      i += 3;
    } else if (c >= 0xC0 && c <= 0xDF && i + 1 < length && continuation(b[i + 1])) {
      hits++;
      i += 2;
    } else {
      misses++;
      i += (i + 1 < length && b[i + 1] >= 0x80) ? 2 : 1;
    }
  }
  if (misses > 0) return misses * 100 / (hits + misses) < 10 ? 1 : 0;
  return hits > 0 ? 1 : 0;
}

int decodeTextHwzi(char* errbuf, const char* text, int length, int limit, std::string& out) {
  out.clear();
  if (text == nullptr || length <= 0) return 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  char* result = nullptr;
  const char* failure = nullptr;
  // The text decoders stop at a NUL; a copy ends the text at its length.
  std::string z(text, static_cast<size_t>(length));
  if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    result = DecodeUnicodeLittleendian2Korean(text + 2, length - 2, limit);
    failure = "DecodeUnicodeLittleendian2Korean failed";
  } else if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    result = DecodeUnicodeBigendian2Korean(text + 2, length - 2, limit);
    failure = "DecodeUnicodeBigendian2Korean failed";
  } else if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    result = DecodeUTF82Korean(z.c_str() + 3, limit);
    failure = "DecodeUTF82Korean failed";
  } else if (looksLikeUtf8Hwzi(z.c_str(), static_cast<int>(strlen(z.c_str())))) {
    result = DecodeUTF82Korean(z.c_str(), limit);
    failure = "DecodeUTF82Korean failed";
  } else {
    result = DecodeEUC2Korean(z.c_str(), limit);
    failure = "DecodeEUC2Korean failed";
  }
  if (!takeMalloc(result, out)) {
    strcpy(errbuf, failure);
    return -1;
  }
  return 0;
}

int parseHtmlText(const char* html, int length, std::string& title, int titleCapacity, std::string& body,
                  int bodyCapacity, int* charset) {
  if (html == nullptr || charset == nullptr) return -1;
  HtmlWalk walk(html, std::max(length, 0), title, std::max(titleCapacity, 0), body, std::max(bodyCapacity, 0));
  *charset = walk.run();
  return 0;
}

int parseHtmlText(const char* html, int length, char* title, int titleCapacity, char* body, int bodyCapacity,
                  int* charset) {
  if (title == nullptr || body == nullptr) return -1;
  std::string t, b;
  if (parseHtmlText(html, length, t, titleCapacity, b, bodyCapacity, charset) != 0) return -1;
  memcpy(title, t.c_str(), t.size() + 1);
  memcpy(body, b.c_str(), b.size() + 1);
  return 0;
}

int HTML2TEXT(char* errbuf, const char* html, int length, std::string& title, int titleCapacity,
              std::string& body, int bodyCapacity) {
  title.clear();
  body.clear();
  if (html == nullptr) {
    strcpy(errbuf, "Input HTML is null");
    return -1;
  }
  if (length > 0 && memchr(html, '\0', static_cast<size_t>(length)) != nullptr) {
    strcpy(errbuf, "HTML2TEXT : Binary input");
    return -1;
  }
  // Twice the capacities, as decoding may shrink the text: UTF-8 Hangul is
  // three bytes and its code-page form two.
  std::string t, b;
  int charset = 0;
  if (parseHtmlText(html, length, t, twice(titleCapacity), b, twice(bodyCapacity), &charset) != 0) {
    strcpy(errbuf, "HTML2TEXT failed");
    return -1;
  }
  if (charset == CHARSET_NONE) {
    if (decodeTextHwzi(errbuf, t.c_str(), static_cast<int>(t.size()), titleCapacity, title) != 0) return -1;
    if (decodeTextHwzi(errbuf, b.c_str(), static_cast<int>(b.size()), bodyCapacity, body) != 0) return -1;
  } else if (charset == CHARSET_ASCII || charset == CHARSET_EUCKR || charset == CHARSET_UTF8) {
    int titleLimit = std::min(titleCapacity, HTML_DECODE_LIMIT);
    int bodyLimit = std::min(bodyCapacity, HTML_DECODE_LIMIT);
    if (!takeMalloc(decodeNamedCharset(charset, t.c_str(), titleLimit), title) ||
        !takeMalloc(decodeNamedCharset(charset, b.c_str(), bodyLimit), body)) {
      strcpy(errbuf, "HTML2TEXT failed");
      return -1;
    }
  } else {
    snprintf(errbuf, HWZI_ERRBUF_SIZE, "Not allowed charset : %s", CharsetName(charset));
    return -1;
  }
  // The decoders' limits are soft by one character; the capacities are not.
  if (static_cast<int>(title.size()) > titleCapacity) title.resize(static_cast<size_t>(titleCapacity));
  if (static_cast<int>(body.size()) > bodyCapacity) body.resize(static_cast<size_t>(bodyCapacity));
  return 0;
}

int HTML2TEXT(char* errbuf, const char* html, int length, char* title, int titleCapacity, char* body,
              int bodyCapacity) {
  std::string t, b;
  int r = HTML2TEXT(errbuf, html, length, t, titleCapacity, b, bodyCapacity);
  if (r != 0) return r;
  memcpy(title, t.c_str(), t.size() + 1);
  memcpy(body, b.c_str(), b.size() + 1);
  return 0;
}

char* htmlToMailText(const char* html, int lineMode, int* charset) {
  if (html == nullptr) return nullptr;
  bool crlf = lineMode == 1 || strstr(html, "\r\n") != nullptr;
  std::string joined;
  for (const char* p = html; *p != '\0';) {
    bool lineEnd = crlf ? (p[0] == '\r' && p[1] == '\n') : p[0] == '\n';
    if (!lineEnd) {
      joined.push_back(*p++);
      continue;
    }
    p += crlf ? 2 : 1;
    if (!joined.empty() && !endsWith(joined, '>') && !endsWithEntity(joined)) joined.push_back(' ');
  }
  if (joined.empty()) return nullptr;
  std::string title, body;
  int cs = 0;
  int n = static_cast<int>(joined.size());
  if (parseHtmlText(joined.c_str(), n, title, 1024, body, n, &cs) != 0 || cs < 0) return nullptr;
  if (charset != nullptr) *charset = cs;
  if (cs > CHARSET_UTF8) return nullptr;
  return decodeNamedCharset(cs == CHARSET_UTF8 ? cs : CHARSET_EUCKR, body.c_str(), std::min(n, HTML_DECODE_LIMIT));
}

void TagScanner::SetText(const char* text) { SetText(text, text == nullptr ? 0 : static_cast<int>(strlen(text))); }

void TagScanner::SetText(const char* text, int length) {
  text_.assign(text == nullptr ? "" : text, text == nullptr ? 0 : static_cast<size_t>(length));
  for (char& c : text_) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  commentStart_.clear();
  commentEnd_.clear();
  scriptStart_.clear();
  scriptEnd_.clear();
  int last = text_.empty() ? 0 : static_cast<int>(text_.size()) - 1;
  auto ranges = [&](const char* open, const char* close, std::vector<int>& starts, std::vector<int>& ends) {
    size_t from = 0;
    for (;;) {
      size_t s = text_.find(open, from);
      if (s == std::string::npos) return;
      int start = static_cast<int>(s + strlen(open));
      size_t e = text_.find(close, static_cast<size_t>(start));
      int end = e == std::string::npos ? last : static_cast<int>(e);
      starts.push_back(start);
      ends.push_back(end);
      if (e == std::string::npos) return;
      from = e + strlen(close);
    }
  };
  ranges("<!--", "-->", commentStart_, commentEnd_);
  ranges("<script", "</script>", scriptStart_, scriptEnd_);
  active_ = false;
}

void TagScanner::SetTarget(const char* tagName, const char* attributeName) {
  tag_ = tagName == nullptr ? "" : tagName;
  attribute_ = attributeName == nullptr ? "" : attributeName;
  for (std::string* s : {&tag_, &attribute_}) {
    for (char& c : *s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  position_ = 0;
  active_ = !tag_.empty();
}

void TagScanner::ClearText() {
  text_.clear();
  commentStart_.clear();
  commentEnd_.clear();
  scriptStart_.clear();
  scriptEnd_.clear();
  active_ = false;
}

bool TagScanner::inRanges(int position) const {
  for (size_t i = 0; i < commentStart_.size(); i++) {
    if (position >= commentStart_[i] && position <= commentEnd_[i]) return true;
  }
  for (size_t i = 0; i < scriptStart_.size(); i++) {
    if (position >= scriptStart_[i] && position <= scriptEnd_[i]) return true;
  }
  return false;
}

static bool scannerSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

int TagScanner::Next(int* tagStart, std::string& value) {
  value.clear();
  while (active_) {
    size_t found = text_.find(tag_, static_cast<size_t>(position_));
    if (found == std::string::npos) break;
    int p = static_cast<int>(found);
    int after = p + static_cast<int>(tag_.size());
    position_ = after;
    if (after >= static_cast<int>(text_.size()) || !(scannerSpace(text_[after]) || text_[after] == '>')) continue;
    int lt = p - 1;
    while (lt >= 0 && scannerSpace(text_[lt])) lt--;
    if (lt < 0 || text_[lt] != '<') continue;
    size_t gt = text_.find('>', static_cast<size_t>(after));
    if (gt == std::string::npos) break;
    if (inRanges(lt)) continue;
    if (!attribute_.empty() && ReadAttribute(after, static_cast<int>(gt), value) != 0) continue;
    *tagStart = lt;
    return 0;
  }
  active_ = false;
  return 1;
}

int TagScanner::ReadAttribute(int from, int to, std::string& value) const {
  value.clear();
  int n = static_cast<int>(attribute_.size());
  for (int p = from; p + n <= to;) {
    size_t found = text_.find(attribute_, static_cast<size_t>(p));
    if (found == std::string::npos || static_cast<int>(found) + n > to) return 1;
    int s = static_cast<int>(found);
    int e = s + n;
    p = s + 1;
    if (s == 0 || !scannerSpace(text_[s - 1])) continue;
    if (e < to && !scannerSpace(text_[e]) && text_[e] != '=') continue;
    while (e < to && scannerSpace(text_[e])) e++;
    if (e >= to || text_[e] != '=') return 1;
    e++;
    while (e < to && scannerSpace(text_[e])) e++;
    if (e >= to) return 1;
    char q = text_[e];
    if (q == '"' || q == '\'') {
      size_t close = text_.find(q, static_cast<size_t>(e + 1));
      if (close == std::string::npos || static_cast<int>(close) >= to) return 1;
      value = text_.substr(static_cast<size_t>(e + 1), close - static_cast<size_t>(e + 1));
      return 0;
    }
    int v = e;
    while (v < to && !scannerSpace(text_[v]) && text_[v] != '>') v++;
    value = text_.substr(static_cast<size_t>(e), static_cast<size_t>(v - e));
    return 0;
  }
  return 1;
}
