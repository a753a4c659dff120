// The code converter module: the fourteen code-page pairs of the language
// modules over glibc's iconv.
//
// A pair's "table" is the iconv conversion; loading it checks that this
// system has both code pages. An iconv descriptor keeps shift state and
// must not be shared by threads converting at once, and opening one costs
// more than converting a short text: so each thread keeps one descriptor
// per pair, opened at its first conversion of the pair and put back into
// the initial shift state before every conversion. Bytes that the source code page does not define and
// characters the target cannot hold become '?', so one bad byte never loses
// the rest of a text; a target too small is a failure.
//
// UTF-8 to CP949, the pair every Korean text takes on its way to the
// keyword library (once per word, so iconv's cost per call outweighs the
// few bytes it converts), also has a table of the Basic Multilingual
// Plane: iconv itself fills it once per process, a character at a time, so
// every entry is what iconv gives for that character alone. A text whose
// characters are all well-formed, in the plane and in the table, and whose
// result fits, is converted through the table; any other text goes through
// iconv as a whole, so the marks and failures stay iconv's.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <mutex>

#define UCC_ENTRY extern "C" __attribute__((visibility("default")))

// Seams for the adapter's tests, which build this file with their own
// initialise result and a count of table loads.
#ifndef UCC_INITIALIZE
#define UCC_INITIALIZE(msg) ((void)(msg), 0)
#endif
#ifndef UCC_ON_TABLE_LOAD
#define UCC_ON_TABLE_LOAD(pair) ((void)(pair))
#endif

namespace {

struct T_PAIR {
  const char* from;
  const char* to;
};

// KSC 5601 is read and written as CP949, its superset, which is the
// system's code page; JIS is ISO-2022-JP.
const T_PAIR kPairs[] = {
    {"CP949", "UTF-8"},         {"UTF-8", "CP949"},       {"GB2312", "UTF-8"},
    {"UTF-8", "GB2312"},        {"BIG5", "UTF-8"},        {"UTF-8", "BIG5"},
    {"BIG5", "GB2312"},         {"GB2312", "BIG5"},       {"ISO-2022-JP", "UTF-8"},
    {"UTF-8", "ISO-2022-JP"},   {"SHIFT_JIS", "UTF-8"},   {"UTF-8", "SHIFT_JIS"},
    {"SHIFT_JIS", "ISO-2022-JP"}, {"ISO-2022-JP", "SHIFT_JIS"}};

// The kernel's message buffers hold this much.
const size_t kMsgSize = 512;

void set_msg(char* msg, const char* text, const char* a, const char* b) {
  if (msg) snprintf(msg, kMsgSize, text, a, b);
}

int load(char* msg, int pair) {
  UCC_ON_TABLE_LOAD(pair);
  iconv_t cd = iconv_open(kPairs[pair].to, kPairs[pair].from);
  if (cd == (iconv_t)-1) {
    set_msg(msg, "code conversion %s to %s not available.", kPairs[pair].from, kPairs[pair].to);
    return -1;
  }
  iconv_close(cd);
  return 0;
}

const int kPairCount = (int)(sizeof kPairs / sizeof kPairs[0]);

struct T_THREAD_DESCRIPTORS {
  iconv_t cd[kPairCount];
  T_THREAD_DESCRIPTORS() {
    for (iconv_t& c : cd) c = (iconv_t)-1;
  }
  ~T_THREAD_DESCRIPTORS() {
    for (iconv_t c : cd)
      if (c != (iconv_t)-1) iconv_close(c);
  }
};

thread_local T_THREAD_DESCRIPTORS t_descriptors;

// The calling thread's descriptor of the pair in its initial shift state,
// or (iconv_t)-1.
iconv_t descriptor(int pair) {
  iconv_t& cd = t_descriptors.cd[pair];
  if (cd == (iconv_t)-1)
    cd = iconv_open(kPairs[pair].to, kPairs[pair].from);
  else
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return cd;
}

// One replacement character in the target's own form ('?' is ASCII in
// every code page here).
bool put_replacement(char** out, size_t* room) {
  if (*room < 1) return false;
  *(*out)++ = '?';
  --*room;
  return true;
}

const int kUtf8ToCp949 = 1;

// CP949 of each BMP code point as lead << 8 | trail, 0 where iconv gives no
// two-byte form (or no form); ASCII is not looked up. Filled once, then
// only read: g_cp949_done is set (release) after the filling, so a thread
// that sees it set reads a whole table without the once-call's cost.
uint16_t g_cp949[0x10000];
bool g_cp949_usable = false;
std::atomic<bool> g_cp949_done{false};
std::once_flag g_cp949_once;

void fill_cp949_table() {
  iconv_t cd = iconv_open(kPairs[kUtf8ToCp949].to, kPairs[kUtf8ToCp949].from);
  if (cd == (iconv_t)-1) {
    g_cp949_done.store(true, std::memory_order_release);
    return;
  }
  for (uint32_t c = 0x80; c < 0x10000; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char u[3];
    size_t n;
    if (c < 0x800) {
      u[0] = (char)(0xC0 | (c >> 6));
      u[1] = (char)(0x80 | (c & 0x3F));
      n = 2;
    } else {
      u[0] = (char)(0xE0 | (c >> 12));
      u[1] = (char)(0x80 | ((c >> 6) & 0x3F));
      u[2] = (char)(0x80 | (c & 0x3F));
      n = 3;
    }
    unsigned char k[8];
    char* in = u;
    char* out = (char*)k;
    size_t in_left = n, room = sizeof k;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &out, &room) == (size_t)-1 || in_left != 0) continue;
    if (iconv(cd, nullptr, nullptr, &out, &room) == (size_t)-1) continue;
    if (sizeof k - room == 2 && k[0] >= 0x80) g_cp949[c] = (uint16_t)(k[0] << 8 | k[1]);
  }
  iconv_close(cd);
  g_cp949_usable = true;
  g_cp949_done.store(true, std::memory_order_release);
}

// The table's conversion of the whole text: false, with the target left in
// any state, when a byte sequence is not a well-formed character of one to
// three bytes, a character has no entry, or the target is too small.
bool convert_by_table(const unsigned char* s, size_t n, char* target, size_t size, size_t* out_len) {
  if (!g_cp949_done.load(std::memory_order_acquire)) std::call_once(g_cp949_once, fill_cp949_table);
  if (!g_cp949_usable) return false;
  size_t at = 0, out = 0;
  while (at < n) {
    unsigned b = s[at];
    if (b < 0x80) {
      if (out >= size) return false;
      target[out++] = (char)b;
      at++;
      continue;
    }
    uint32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      if (n - at < 2 || (s[at + 1] & 0xC0) != 0x80) return false;
      c = (b & 0x1F) << 6 | (s[at + 1] & 0x3F);
      at += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (n - at < 3 || (s[at + 1] & 0xC0) != 0x80 || (s[at + 2] & 0xC0) != 0x80) return false;
      c = (b & 0x0F) << 12 | (s[at + 1] & 0x3F) << 6 | (s[at + 2] & 0x3F);
      // An over-long form is no character (the table has no surrogates).
      if (c < 0x800) return false;
      at += 3;
    } else {
      return false;
    }
    uint16_t k = g_cp949[c];
    if (k == 0 || size - out < 2) return false;
    target[out++] = (char)(k >> 8);
    target[out++] = (char)(k & 0xFF);
  }
  *out_len = out;
  return true;
}

int convert(char* msg, int pair, const char* source, int source_len, char* target,
            int target_size, int* out_len) {
  if (!source || source_len < 0 || !target || target_size < 0 || !out_len) {
    if (msg) snprintf(msg, kMsgSize, "invalid code conversion argument.");
    return -1;
  }
  size_t fast_len = 0;
  if (pair == kUtf8ToCp949 &&
      convert_by_table((const unsigned char*)source, (size_t)source_len, target, (size_t)target_size, &fast_len)) {
    *out_len = (int)fast_len;
    if (fast_len < (size_t)target_size) target[fast_len] = 0;
    return 0;
  }
  iconv_t cd = descriptor(pair);
  if (cd == (iconv_t)-1) {
    set_msg(msg, "code conversion %s to %s not available.", kPairs[pair].from, kPairs[pair].to);
    return -1;
  }
  char* in = const_cast<char*>(source);
  size_t in_left = (size_t)source_len;
  char* out = target;
  size_t room = (size_t)target_size;
  int result = 0;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &out, &room) != (size_t)-1) break;
    if (errno == E2BIG) {
      result = -1;
      break;
    }
    // EILSEQ: a byte the source does not define or a character the target
    // cannot hold; EINVAL: a sequence cut off at the end.
    if (!put_replacement(&out, &room)) {
      result = -1;
      break;
    }
    if (errno == EINVAL) break;
    // Past the offending character: one byte, or for UTF-8 the whole
    // sequence, so that one character never becomes several marks.
    bool utf8 = strcmp(kPairs[pair].from, "UTF-8") == 0;
    do {
      ++in;
      --in_left;
    } while (utf8 && in_left > 0 && ((unsigned char)*in & 0xC0) == 0x80);
  }
  // Back to the initial shift state, for the stateful JIS forms.
  if (result == 0 && iconv(cd, nullptr, nullptr, &out, &room) == (size_t)-1) result = -1;
  if (result < 0) {
    set_msg(msg, "conversion target too small (%s to %s).", kPairs[pair].from, kPairs[pair].to);
    return -1;
  }
  *out_len = (int)(out - target);
  if (room > 0) *out = 0;
  return 0;
}

}  // namespace

UCC_ENTRY int ucc_initialize(char* msg) { return UCC_INITIALIZE(msg); }

UCC_ENTRY void ucc_finalize(void) {}

#define UCC_PAIR(index, name)                                                          \
  UCC_ENTRY int ucc_load_##name(char* msg, const char* data_location) {                \
    (void)data_location;                                                               \
    return load(msg, index);                                                           \
  }                                                                                    \
  UCC_ENTRY int ucc_conv_##name(char* msg, const char* s, int n, char* t, int size,    \
                                int* out_len) {                                        \
    return convert(msg, index, s, n, t, size, out_len);                                \
  }

// The module's exported names are fixed by the kernel's adapter, one pair
// of entries per code-page pair.
UCC_PAIR(0, ksc_to_utf8)
UCC_PAIR(1, utf8_to_ksc)
UCC_PAIR(2, gb_to_utf8)
UCC_PAIR(3, utf8_to_gb)
UCC_PAIR(4, big5_to_utf8)
UCC_PAIR(5, utf8_to_big5)
UCC_PAIR(6, big5_to_gb)
UCC_PAIR(7, gb_to_big5)
UCC_PAIR(8, jis_to_utf8)
UCC_PAIR(9, utf8_to_jis)
UCC_PAIR(10, sjis_to_utf8)
UCC_PAIR(11, utf8_to_sjis)
UCC_PAIR(12, sjis_to_jis)
UCC_PAIR(13, jis_to_sjis)
