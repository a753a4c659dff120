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
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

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

int convert(char* msg, int pair, const char* source, int source_len, char* target,
            int target_size, int* out_len) {
  if (!source || source_len < 0 || !target || target_size < 0 || !out_len) {
    if (msg) snprintf(msg, kMsgSize, "invalid code conversion argument.");
    return -1;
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
