#include "src-da/cv-charset.h"

#include <errno.h>
#include <iconv.h>
#include <strings.h>
#include <string.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <vector>

namespace {

// Length of the UTF-8 sequence at p (n bytes left) and its code point, or
// 0 when it is not a valid sequence.
size_t utf8_at(const unsigned char* p, size_t n, uint32_t* cp) {
  unsigned c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t len;
  uint32_t v, min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t k = 1; k < len; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[k] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// Opening a converter costs far more than most conversions (a reader may
// decode a few bytes per group), so each thread keeps the ones it opened.
// The cache is small and fixed: readers use a handful of character sets.
struct Converters {
  struct Entry {
    std::string to, from;
    iconv_t cd;
  };
  std::vector<Entry> open;
  ~Converters() {
    for (Entry& e : open) iconv_close(e.cd);
  }
};

iconv_t converter(const char* to, const char* from) {
  thread_local Converters cache;
  for (Converters::Entry& e : cache.open) {
    if (e.to == to && e.from == from) {
      iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
      return e.cd;
    }
  }
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
  if (cache.open.size() >= 16) {
    iconv_close(cache.open.front().cd);
    cache.open.erase(cache.open.begin());
  }
  cache.open.push_back({to, from, cd});
  return cd;
}

bool usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Converts one code point to code page 949 into buf; its length, or 0.
size_t one_cp949(iconv_t cd, uint32_t cp, char* buf, size_t room) {
  std::string u;
  cv_append_utf8(u, cp);
  char* in = u.data();
  size_t left = u.size();
  char* o = buf;
  size_t r = room;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &left, &o, &r) == static_cast<size_t>(-1)) return 0;
  return static_cast<size_t>(o - buf);
}

// The letters of cp's canonical decomposition without their marks, each
// that has a code page 949 form, appended to out within max.
void fold(iconv_t cd, uint32_t cp, std::string& out, size_t max) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return;
  UChar d[32];
  int32_t n = unorm2_getDecomposition(nfd, static_cast<UChar32>(cp), d, 32, &status);
  if (U_FAILURE(status) || n <= 0) return;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(d, i, n, c);
    if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK) continue;
    char buf[8];
    size_t len = one_cp949(cd, static_cast<uint32_t>(c), buf, sizeof buf);
    if (len == 0 || out.size() + len > max) continue;
    out.append(buf, len);
  }
}

}  // namespace

bool cv_valid_utf8(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    size_t len = utf8_at(p + i, n - i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void cv_append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool cv_decode(const char* charset, const char* in, size_t n, std::string& out) {
  // UTF-8 by our own walk, not the converter's: it lets through forms past
  // U+10FFFF that are not UTF-8 at all. A byte that starts no whole
  // sequence is left out, as the converter below leaves it out.
  if (strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "UTF8") == 0) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    for (size_t i = 0; i < n;) {
      uint32_t cp;
      size_t len = utf8_at(p + i, n - i, &cp);
      if (len == 0) {
        i++;
        continue;
      }
      out.append(in + i, len);
      i += len;
    }
    return true;
  }
  iconv_t cd = converter("UTF-8", charset);
  if (!usable(cd)) return false;
  char* src = const_cast<char*>(in);
  size_t left = n;
  char buf[8192];
  // Where the last refusal left the input: a byte is dropped only where the
  // converter refuses again without taking anything.
  const char* refused_at = nullptr;
  while (left > 0) {
    char* o = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A bad or cut sequence: drop one byte and go on. The C library takes
    // a few sequences before it refuses them (glibc's CP949 A2 E8), leaving
    // the input past the refused one: dropping a byte there would cut the
    // next character, so the converter is first asked again from where it
    // stopped, and a byte goes only if it refuses at once.
    if (src == refused_at) {
      src++;
      left--;
    }
    refused_at = src;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

void cv_decode_guess(const char* in, size_t n, std::string& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    cv_decode("UTF-8", in + 3, n - 3, out);
  } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    cv_decode("UTF-16LE", in + 2, n - 2, out);
  } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    cv_decode("UTF-16BE", in + 2, n - 2, out);
  } else if (cv_valid_utf8(p, n)) {
    out.append(in, n);
  } else {
    cv_decode("CP949", in, n, out);
  }
}

void cv_write_cp949(const char* in, size_t n, std::string& out, size_t max) {
  iconv_t cd = converter("CP949", "UTF-8");
  if (!usable(cd)) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  size_t i = 0;
  char buf[16384];
  while (i < n && out.size() < max) {
    // Runs of ASCII, the bulk of most texts, go straight across.
    size_t run = i;
    while (run < n && p[run] < 0x80 && p[run] != 0) run++;
    if (run > i) {
      size_t take = run - i;
      if (take > max - out.size()) take = max - out.size();
      out.append(in + i, take);
      i += take;
      continue;
    }
    uint32_t cp;
    size_t len = utf8_at(p + i, n - i, &cp);
    if (len == 0 || cp == 0) {
      i++;
      continue;
    }
    // A run of characters up to the next ASCII byte through iconv at once.
    size_t end = i;
    while (end < n && p[end] >= 0x80) end++;
    char* src = const_cast<char*>(in + i);
    size_t left = end - i;
    char* o = buf;
    size_t room = sizeof buf;
    if (room > max - out.size()) room = max - out.size();
    size_t r = iconv(cd, &src, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
    i = static_cast<size_t>(src - in);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      if (o == buf) break;  // not even one more character fits
      continue;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    len = utf8_at(p + i, n - i, &cp);
    if (len == 0) {
      i++;
      continue;
    }
    fold(cd, cp, out, max);
    i += len;
  }
}

size_t cv_cp949_cut(const char* text, size_t n, size_t max) {
  if (n <= max) return n;
  // A lead byte is only known from the start: walk characters up to max.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < max) {
    size_t len = (p[i] >= 0x81 && p[i] <= 0xFE && i + 1 < n) ? 2 : 1;
    if (i + len > max) break;
    i += len;
  }
  return i;
}
