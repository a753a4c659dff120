/*
 * Converts text between Unicode encodings and two-byte Korean codes through a pair of lookup
 * tables, one sorted by code point and one by KS code. Both tables are filled from iconv on the
 * first lookup and then read without change. The decoders write into a malloc'ed buffer sized from
 * the input and hand it to the caller, who frees it. DecodeText2Korean chooses a decoder by byte
 * order mark, then by a count of UTF-8 sequences, and copies the result into the caller's buffer;
 * EncodeKorean2UTF8 goes the other way.
 */
#include "websupport/ws-korean.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "websupport/sd-msg.h"
#include "websupport/ws-cp949.h"

namespace {

struct Pair {
  uint32_t key;
  uint32_t value;
};

struct Tables {
  std::vector<Pair> by_unicode;  // (code point, KS code), sorted by code point
  std::vector<Pair> by_ksc;      // (KS code, code point), sorted by KS code
};

// Asks iconv for every two-byte code of the 94 x 94 set once.
Tables* build_tables() {
  // When iconv_open fails, the empty tables are returned and kept, so every lookup gives 0 and
  // just ASCII gets through UnicodeToKSC.
  Tables* t = new Tables;
  iconv_t cd = iconv_open("UCS-4LE", "EUC-KR");
  if (cd == reinterpret_cast<iconv_t>(-1)) return t;
  for (unsigned row = 0xA1; row <= 0xFE; row++) {
    for (unsigned col = 0xA1; col <= 0xFE; col++) {
      // The later additions (euro sign and registered sign of 1998, the
      // circled Hangul of 2002) are not part of the set the system converts.
      if (row == 0xA2 && col >= 0xE6 && col <= 0xE8) continue;
      char in[2] = {static_cast<char>(row), static_cast<char>(col)};
      unsigned char out[8];
      char* ip = in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 2, ol = sizeof out;
      // Resets the converter, so that a pair it rejected leaves no state behind for the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // A code counts when both bytes are consumed and exactly one four-byte character comes out;
      // unassigned codes fail here and get no entry.
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) continue;
      uint32_t u = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
      // KS codes are held with both high bits cleared: bytes B0 A1 become 0x3021. Callers of
      // LookupKSCToUnicode must mask their bytes the same way.
      uint32_t ks = ((row & 0x7F) << 8) | (col & 0x7F);
      t->by_ksc.push_back({ks, u});
      t->by_unicode.push_back({u, ks});
    }
  }
  iconv_close(cd);
  auto by_key = [](const Pair& a, const Pair& b) { return a.key < b.key; };
  // The binary search needs this order. The pairs were added by KS code, which is not code point
  // order.
  std::sort(t->by_unicode.begin(), t->by_unicode.end(), by_key);
  std::sort(t->by_ksc.begin(), t->by_ksc.end(), by_key);
  return t;
}

const Tables& tables() {
  // Initialisation of a local static runs once even when threads race to it, and the tables are
  // const afterwards, so lookups need no lock.
  static const Tables* t = build_tables();
  return *t;
}

// Searches the half-open range [low, high). 0 means absent, which is unambiguous for KS codes
// because the smallest one possible is 0x2121.
uint32_t search(const std::vector<Pair>& table, uint32_t key) {
  size_t low = 0, high = table.size();
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (table[middle].key == key) return table[middle].value;
    if (table[middle].key < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return 0;
}

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Output with the decoders' limit: a character that would bring the count
// to the limit or beyond ends the conversion.
struct Output {
  char* data;
  int count = 0;
  // 0 or less means no limit. The buffer's size is not checked here, so data must be allocated for
  // the longest possible output plus the NUL.
  int limit;
  bool full = false;
  // Writes n bytes unless that reaches the limit; false once full.
  bool put(const unsigned char* bytes, int n) {
    // With limit 10 and count 8, a two-byte character is refused since 8 + 2 reaches 10. The text
    // put here thus stays at most limit - 1 bytes long, leaving room for the NUL within the limit.
    if (limit > 0 && count + n >= limit) {
      full = true;
      return false;
    }
    memcpy(data + count, bytes, static_cast<size_t>(n));
    count += n;
    return true;
  }
  char* done() {
    data[count] = '\0';
    return data;
  }
};

// One code point through the table; false when the output is full.
bool put_code_point(Output* out, uint32_t u) {
  unsigned char bytes[2];
  int n = UnicodeToKSC(u, bytes);
  // A code point with no Korean code is dropped and still reports success, so the conversion
  // carries on after it.
  return n == 0 || out->put(bytes, n);
}

char* decode_utf16(const char* bytes, int length, int limit, bool little) {
  if (length < 0) length = 0;
  // Each two-byte unit gives at most two bytes, so the input length plus the NUL is enough.
  char* data = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (data == nullptr) return nullptr;
  Output out{data, 0, limit};
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
  // An odd last byte is ignored. Units are looked up one at a time, so the halves of a surrogate
  // pair are never joined.
  for (int i = 0; i + 1 < length; i += 2) {
    uint32_t unit = little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]);
    if (!put_code_point(&out, unit)) break;
  }
  return out.done();
}

void put_utf8(std::vector<char>* out, uint32_t u) {
  if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (u >> 6)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    // Three bytes cover code points up to U+FFFF: U+AC00 becomes EA B0 80.
    out->push_back(static_cast<char>(0xE0 | (u >> 12)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

uint32_t LookupUnicodeToKSC(uint32_t code_point) { return search(tables().by_unicode, code_point); }

uint32_t LookupKSCToUnicode(uint32_t ks_code) { return search(tables().by_ksc, ks_code); }

int UnicodeToKSC(uint32_t code_point, unsigned char out[2]) {
  uint32_t ks = LookupUnicodeToKSC(code_point);
  if (ks != 0) {
    // Puts the high bits back: 0x3021 is written as B0 A1.
    out[0] = static_cast<unsigned char>((ks >> 8) | 0x80);
    out[1] = static_cast<unsigned char>((ks & 0xFF) | 0x80);
    return 2;
  }
  // Code point 0 yields no bytes, so decoded text holds no NUL before its end and strlen measures
  // it correctly.
  if (code_point > 0 && code_point < 0x80) {
    out[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  return 0;
}

char* DecodeUnicodeLittleendian2Korean(const char* bytes, int length, int limit) {
  return decode_utf16(bytes, length, limit, true);
}

char* DecodeUnicodeBigendian2Korean(const char* bytes, int length, int limit) {
  return decode_utf16(bytes, length, limit, false);
}

char* DecodeUTF82Korean(const char* text, int limit) {
  size_t n = strlen(text);
  // No UTF-8 form grows here: two bytes give at most two and three give at most two, so the input
  // size suffices.
  char* data = static_cast<char*>(malloc(n + 1));
  if (data == nullptr) return nullptr;
  Output out{data, 0, limit};
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n && !out.full) {
    unsigned char lead = b[i];
    if (lead < 0x80) {
      out.put(&lead, 1);
      i++;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (i + 2 < n && continuation(b[i + 1]) && continuation(b[i + 2])) {
        put_code_point(&out, ((lead & 0x0Fu) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu));
      }
      // The jump may carry i past n at a truncated end; the loop test then stops before anything
      // is read there.
      i += 3;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
      if (i + 1 < n && continuation(b[i + 1])) {
        put_code_point(&out, ((lead & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu));
      }
      i += 2;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      // Forms of four bytes and more are stepped over by the length their lead byte announces,
      // without output.
      i += 4;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
      i += 5;
    } else if (lead >= 0xFC && lead <= 0xFD) {
      i += 6;
    } else {
      i++;
    }
  }
  return out.done();
}

char* DecodeEUC2Korean(const char* text, int limit) {
  size_t n = strlen(text);
  char* data = static_cast<char*>(malloc(n + 1));
  if (data == nullptr) return nullptr;
  Output out{data, 0, limit};
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    if (b[i] < 0x80) {
      // Written first and tested after, so this output may reach the limit.
      data[out.count++] = static_cast<char>(b[i++]);
      if (limit > 0 && out.count >= limit) break;
    } else if (i + 1 < n && b[i + 1] >= 0x80) {
      // The pair is copied unchanged, with no check against the table.
      if (!out.put(b + i, 2)) break;
      i += 2;
    } else {
      // A high byte without a high partner is dropped alone, and the byte after it is examined
      // afresh.
      i++;
    }
  }
  return out.done();
}

char* EUCKR2UTF8(const char* text, int* out_length) {
  size_t n = strlen(text);
  std::vector<char> out;
  // A two-byte code grows to at most three bytes, hence the factor of 3/2.
  out.reserve(n * 3 / 2 + 2);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    if (b[i] >= 0x80) {
      if (i + 1 < n && b[i + 1] >= 0x80) {
        uint32_t u = LookupKSCToUnicode(((b[i] & 0x7Fu) << 8) | (b[i + 1] & 0x7Fu));
        if (u != 0) put_utf8(&out, u);
      }
      i += 2;
    } else {
      // Control characters, line breaks and tabs included, are left out of the UTF-8 text.
      if (b[i] >= 0x20 && b[i] <= 0x7E) out.push_back(static_cast<char>(b[i]));
      i++;
    }
  }
  char* result = static_cast<char*>(malloc(out.size() + 1));
  if (result == nullptr) return nullptr;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!out.empty()) memcpy(result, out.data(), out.size());
  result[out.size()] = '\0';
  if (out_length != nullptr) *out_length = static_cast<int>(out.size());
  return result;
}

int LooksLikeUTF8(const char* text, int length) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  int window = length < 4096 ? length : 4096;
  int hits = 0, misses = 0;
  for (int i = 0; i < window;) {
    unsigned char c = b[i];
    if (c >= 0xE0 && c <= 0xEF) {
      // The two bytes after the lead are looked at even past the window.
      if (i + 2 < length && continuation(b[i + 1]) && continuation(b[i + 2])) {
        // Three-byte sequences alone count as hits, the form Hangul takes in UTF-8; a valid
        // two-byte one adds none.
        hits++;
        i += 3;
        continue;
      }
      misses++;
      i++;
    } else if (c >= 0xC0 && c <= 0xDF) {
      if (!(i + 1 < length && continuation(b[i + 1]))) misses++;
      i++;
    } else if (c >= 0xF0) {
      misses++;
      i++;
    } else if (c >= 0x80 && i + 1 < length && b[i + 1] >= 0x80) {
      misses++;
      i += 2;
    } else {
      i++;
    }
  }
  // Tolerates a few broken sequences: 19 hits and 2 misses give 200 / 21 = 9, accepted, while 18
  // and 2 give 10, refused.
  if (misses > 0) return misses * 100 / (hits + misses) < 10 ? 1 : 0;
  // Pure ASCII ends here with 0, so DecodeText2Korean sends it to the EUC decoder, which copies it
  // as it is.
  return hits > 0 ? 1 : 0;
}

int IsEUCKRText(const char* text) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; b[i] != 0;) {
    if (b[i] >= 0x80) {
      // At the end of the text this byte is the NUL, so a lone last high byte returns 0 and the
      // step of two cannot pass the terminator.
      if (b[i + 1] < 0x80) return 0;
      i += 2;
    } else {
      i++;
    }
  }
  return 1;
}

int DecodeText2Korean(char* errbuf, const char* text, int length, int limit, char* destination,
                      int* out_length) {
  // Null text counts as success, with destination and out_length left untouched.
  if (text == nullptr) return 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  char* result = nullptr;
  const char* failure = nullptr;
  // The UTF-16 branches rely on length, because such text contains zero bytes; the other branches
  // measure with strlen and need a terminated text.
  if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    result = DecodeUnicodeLittleendian2Korean(text + 2, length - 2, limit);
    failure = "DecodeUnicodeLittleendian2Korean failed";
  } else if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    result = DecodeUnicodeBigendian2Korean(text + 2, length - 2, limit);
    failure = "DecodeUnicodeBigendian2Korean failed";
  } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    result = DecodeUTF82Korean(text + 3, limit);
    failure = "DecodeUTF82Korean failed";
  } else if (LooksLikeUTF8(text, static_cast<int>(strlen(text)))) {
    result = DecodeUTF82Korean(text, limit);
    failure = "DecodeUTF82Korean failed";
  } else {
    result = DecodeEUC2Korean(text, limit);
    failure = "DecodeEUC2Korean failed";
  }
  if (result == nullptr) {
    snprintf(errbuf, WS_ERRBUF_SIZE, "%s", failure);
    return -1;
  }
  size_t n = strlen(result);
  // No size is checked here. As the EUC decoder may fill the limit exactly, destination needs
  // limit + 1 bytes, or room for the whole result when there is no limit.
  memcpy(destination, result, n + 1);
  if (out_length != nullptr) *out_length = static_cast<int>(n);
  free(result);
  return 0;
}

int EncodeKorean2UTF8(char* errbuf, const char* text, int, int limit, char* destination,
                      int* out_length) {
  if (text == nullptr) return 0;
  int n = 0;
  char* result = EUCKR2UTF8(text, &n);
  if (result == nullptr) {
    snprintf(errbuf, WS_ERRBUF_SIZE, "%s", "EUCKR2UTF8 failure");
    return -1;
  }
  // The limit counts UTF-8 bytes without the NUL, so destination must hold limit + 1 bytes.
  if (limit > 0 && n > limit) n = limit;
  memcpy(destination, result, static_cast<size_t>(n));
  destination[n] = '\0';
  if (out_length != nullptr) *out_length = n;
  free(result);
  return 0;
}

std::string Utf8ToPageForm(const std::string& utf8) {
  // A code point handed to the callback is written as a decimal character reference: U+20AC
  // becomes the number 8364 between the ampersand-hash and the semicolon.
  return Utf8ToCp949(utf8, [](std::string& out, uint32_t cp) { out += "&#" + std::to_string(cp) + ";"; }, true);
}
