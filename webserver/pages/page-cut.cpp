// The cuts scan with indexes into a string_view and check each index
// against its length before reading, so a marker or tag left open at the
// end of a text is never read past.
#include "webserver/pages/page-cut.h"

#include "webserver/pages/page-text.h"

#include <string.h>

#include <algorithm>

#include "webserver/pages/page-base.h"

int CharClassifier::classify(std::string_view text) {
  length_ = (int)std::min(text.size(), (size_t)kClassifierText);
  memset(text_, 0, sizeof text_);
  memcpy(text_, text.data(), length_);
  loaded_ = true;
  analyse();
  return 0;
}

void CharClassifier::analyse() {
  memset(type_, 0, sizeof type_);
  memset(part_, 0, sizeof part_);
  memset(counts_, 0, sizeof counts_);
  int i = 0;
  while (i < length_) {
    unsigned char c = text_[i];
    if (c >= 0x80) {
      // The trail of a lead byte that ends the text is the terminating
      // zero, which the arrays hold one place for.
      unsigned v = c * 256u + text_[i + 1];
      int t = kOther;
      if (v >= 0xB0A1 && v <= 0xC8FE) t = kHangul;
      else if (v >= 0xCAA1 && v <= 0xFDFE) t = kHanja;
      else if (v >= 0xA1A1 && v <= 0xACFE) t = kSymbol;
      if (t != kOther) counts_[t]++;
      type_[i] = type_[i + 1] = t;
      part_[i] = kLead;
      part_[i + 1] = kTrail;
      i += 2;
    } else {
      int t = c == ' ' ? kBlank
              : (c >= '0' && c <= '9') ? kDigit
              : ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? kLetter
                                                          : kOther;
      counts_[t]++;
      type_[i] = t;
      part_[i] = kSingle;
      i += 1;
    }
  }
}

int CharClassifier::countOfType(int type) const {
  if (!loaded_) return -1;
  return type >= 0 && type < 8 ? counts_[type] : 0;
}

int CharClassifier::typeAt(int index) const {
  return index >= 0 && index <= kClassifierText ? type_[index] : 0;
}

int CharClassifier::partAt(int index) const {
  return index >= 0 && index <= kClassifierText ? part_[index] : 0;
}

int CharClassifier::partAfterEnd() const { return partAt(length_); }

std::string getFolderPart(std::string_view path) {
  size_t at = path.rfind('/');
  return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

std::string getNamePart(std::string_view path) {
  size_t at = path.rfind('/');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

int copyFolderPart(char* errbuf, std::string_view path, char* buffer, int size) {
  if (size < 0 || (size_t)size < path.size() || buffer == nullptr) {
    setPageError(errbuf, "path buffer is too small.(C2938)\n");
    return -1;
  }
  memset(buffer, 0, size);
  size_t at = path.rfind('/');
  // The folder part is shorter than the path, so it and its zero fit.
  if (at != std::string_view::npos) memcpy(buffer, path.data(), at);
  return 0;
}

size_t characterLength(std::string_view text, size_t at) {
  if (size_t m = numericMarkerAt(text, at)) return m;
  return at < text.size() && (unsigned char)text[at] >= 0x80 ? 2 : 1;
}

size_t characterBoundary(std::string_view text, size_t n) {
  size_t p = 0, last = 0;
  while (p < n) {
    last = p;
    p += characterLength(text, p);
  }
  return p == n ? n : last;
}

namespace {

bool startsAt(std::string_view text, size_t i, std::string_view tag) {
  return i <= text.size() && text.size() - i >= tag.size() && text.substr(i, tag.size()) == tag;
}

// A marker is told by its "@@" head, its kind letter and its last "@".
bool markerAt(std::string_view text, size_t i, char kind) {
  return i <= text.size() && text.size() - i >= 12 && text[i] == '@' && text[i + 1] == '@' &&
         text[i + 8] == kind && text[i + 11] == '@';
}

// The scan shared by both cuts: passing an opening or a closing moves the
// limit on by the bytes skipped, so what remains counts against it.
template <typename IsOpen, typename IsClose>
std::string cutKeepingWords(std::string_view text, int limit, IsOpen isOpen, size_t openSkip,
                            IsClose isClose, size_t closeSkip) {
  const size_t L = text.size();
  if (limit < 0) limit = 0;
  if ((size_t)limit > L) return std::string(text);
  size_t i = 0, n = (size_t)limit;
  while (i < n) {
    if (isOpen(i)) {
      i += openSkip;
      n += openSkip;
      for (;;) {
        i += 1;
        if (isClose(i)) {
          i += closeSkip;
          n += closeSkip;
          break;
        }
        if (i > n) n = i + 1;
        if (i > L) return std::string(text);
      }
    }
    if (i > L) return std::string(text);
    i += 1;
  }
  if (i > L) return std::string(text);
  if (i > 0) i = characterBoundary(text, i);
  std::string out(text.substr(0, i));
  if (i != L) out += "....";
  return out;
}

}  // namespace

std::string cutHighlightedText(std::string_view text, int limit) {
  return cutKeepingWords(
      text, limit, [&](size_t i) { return markerAt(text, i, 'O'); }, 11,
      [&](size_t i) { return markerAt(text, i, 'C'); }, 11);
}

std::string cutBoldText(std::string_view text, int limit) {
  return cutKeepingWords(
      text, limit, [&](size_t i) { return startsAt(text, i, "<b>"); }, 3,
      [&](size_t i) { return startsAt(text, i, "</b>"); }, 4);
}

std::string shortenFolderPath(std::string_view path, int limit) {
  std::string f = getFolderPart(path);
  const size_t F = f.size();
  if (limit < 0) limit = 0;
  if (F <= (size_t)limit) return f.empty() ? std::string("/") : f;
  // The head is the first four bytes, less a character that would be cut
  // in two (a Korean first folder would otherwise show a broken character
  // in front of the "...", and a numeric marker its digits).
  std::string out = f.substr(0, characterBoundary(f, std::min<size_t>(4, F)));
  out += "...";
  const size_t from = F - (size_t)limit + 3;
  size_t p = 0;
  while (p < F && p <= from) p += characterLength(f, p);
  if (p < F && f[p] == ' ') p++;
  if (p < F) out.append(f, p, std::string::npos);
  return out;
}

std::string cutText(std::string_view text, int limit) {
  if (limit < 0) limit = 0;
  if (text.size() <= (size_t)limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "....";
}

std::string cutMiddle(std::string_view text, int limit) {
  if (limit < 3) limit = 3;
  if (text.size() <= (size_t)limit) return std::string(text);
  std::string out(text.substr(0, std::min<size_t>(24, text.size())));
  out += "...";
  out.append(text.substr(text.size() - limit + 3));
  return out;
}

bool isMarkerAt(std::string_view text, size_t at, size_t end) {
  end = std::min(end, text.size());
  if (at > end || end - at < 12) return false;
  const char* m = kHighlightOpen;  // both markers agree at 0, 1, 2, 10, 11
  return text[at] == m[0] && text[at + 1] == m[1] && text[at + 2] == m[2] &&
         text[at + 10] == m[10] && text[at + 11] == m[11];
}
