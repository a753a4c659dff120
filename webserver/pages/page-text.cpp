// One iconv conversion per call: the literals are converted once by their
// users (function-local statics), so the cost is paid a handful of times;
// display copies are converted once per shown row.
#include "webserver/pages/page-text.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>

#include "websupport/ws-korean.h"

namespace {

const char kMarkerHead[] = "@@TQVNR";
constexpr size_t kMarkerHeadSize = sizeof kMarkerHead - 1;

// The code point and length of the UTF-8 sequence at `s` (of `left`
// bytes), or length 0 when none starts there.
size_t decodeUtf8(const unsigned char* s, size_t left, unsigned long* cp) {
  size_t n = s[0] < 0x80 ? 1 : (s[0] & 0xE0) == 0xC0 ? 2 : (s[0] & 0xF0) == 0xE0 ? 3
                             : (s[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  unsigned long v = n == 1 ? s[0] : s[0] & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3F);
  }
  static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// The code points a marker may turn into a reference: what a display copy
// can carry, and nothing that means more than a letter inside an attribute
// or a script string once the browser decodes it.
bool referable(unsigned long cp) {
  return cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0x2028 &&
         cp != 0x2029;
}

void appendMarker(std::string& out, unsigned long cp) {
  char m[kNumericMarkerSize + 1];
  snprintf(m, sizeof m, "%s%07lu@@", kMarkerHead, cp);
  out += m;
}

// Converts with iconv; `onUnmappable` gets each valid UTF-8 character
// that has no CP949 form (code point), and bytes that start no UTF-8
// character are skipped.
template <typename F>
std::string convert(std::string_view utf8, const char* to, F onUnmappable) {
  std::string out;
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == (iconv_t)-1) return out;
  std::string in(utf8);
  char* src = in.data();
  size_t left = in.size();
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == (size_t)-1 && errno != E2BIG) {
      if (left == 0) break;
      unsigned long cp = 0;
      size_t n = decodeUtf8((const unsigned char*)src, left, &cp);
      if (n == 0) n = 1;  // a byte that starts no character: skipped
      else onUnmappable(out, cp);
      src += n;
      left -= n;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string toPageText(std::string_view utf8) {
  return convert(utf8, "CP949", [](std::string&, unsigned long) {});
}

std::string toDisplayText(std::string_view utf8) {
  return convert(utf8, "CP949", [](std::string& out, unsigned long cp) { appendMarker(out, cp); });
}

size_t numericMarkerAt(std::string_view text, size_t at) {
  if (at > text.size() || text.size() - at < kNumericMarkerSize) return 0;
  if (text.compare(at, kMarkerHeadSize, kMarkerHead) != 0) return 0;
  for (size_t i = kMarkerHeadSize; i < kNumericMarkerSize - 2; i++)
    if (text[at + i] < '0' || text[at + i] > '9') return 0;
  if (text[at + kNumericMarkerSize - 2] != '@' || text[at + kNumericMarkerSize - 1] != '@') return 0;
  return kNumericMarkerSize;
}

std::string numericMarkersToHtml(std::string_view text) {
  std::string out;
  size_t run = 0;
  for (size_t at = text.find(kMarkerHead); at != std::string_view::npos;
       at = text.find(kMarkerHead, at + 1)) {
    if (at < run || numericMarkerAt(text, at) == 0) continue;
    unsigned long cp = 0;
    for (size_t i = kMarkerHeadSize; i < kNumericMarkerSize - 2; i++) cp = cp * 10 + (text[at + i] - '0');
    if (!referable(cp)) continue;
    out.append(text.substr(run, at - run));
    out += "&#" + std::to_string(cp) + ";";
    run = at + kNumericMarkerSize;
  }
  if (run == 0) return std::string(text);
  out.append(text.substr(run));
  return out;
}

std::string displayCopy(const std::string& raw) {
  // A virtual key joins parts of different sources with "\\": an e-mail
  // file's path as the file system names it, then an attachment's name,
  // which the mail parser gave in the page code page. Each part is judged
  // by itself, so one part in the code page leaves the others convertible.
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t to = raw.find('\\', from);
    std::string part = raw.substr(from, to == std::string::npos ? std::string::npos : to - from);
    out += part.empty() || !LooksLikeUTF8(part.c_str(), (int)part.size()) ? part : toDisplayText(part);
    if (to == std::string::npos) return out;
    out += '\\';
    from = to + 1;
  }
}
