// The literals are converted once by their users (function-local statics);
// display copies are converted once per shown row.
#include "webserver/pages/page-text.h"

#include <stdio.h>

#include <algorithm>

#include "websupport/ws-cp949.h"
#include "websupport/ws-korean.h"

namespace {

const char kMarkerHead[] = "@@TQVNR";
constexpr size_t kMarkerHeadSize = sizeof kMarkerHead - 1;

// The code points a marker may turn into a reference: what a display copy
// can carry, and nothing that means more than a letter inside an attribute
// or a script string once the browser decodes it.
bool referable(unsigned long cp) {
  return cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0x2028 &&
         cp != 0x2029;
}

void appendMarker(std::string& out, uint32_t cp) {
  // Room for any 32-bit value; the marker is its first kNumericMarkerSize
  // characters, as a buffer of that size would cut it.
  char m[kNumericMarkerSize + 16];
  int n = snprintf(m, sizeof m, "%s%07lu@@", kMarkerHead, (unsigned long)cp);
  out.append(m, std::min(n > 0 ? (size_t)n : 0, kNumericMarkerSize));
}

}  // namespace

std::string toPageText(std::string_view utf8) {
  return Utf8ToCp949(utf8, nullptr, false);
}

std::string toDisplayText(std::string_view utf8) {
  return Utf8ToCp949(utf8, appendMarker, false);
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
