// The process-wide registrations; see mk-conv.h.
#include "keywords/mk-conv.h"

#include <atomic>

#include "keywords/mk-wordcache.h"
#include "sys/sy-msg.h"

// Three process-wide function pointers are kept in separate atomics, and the two converters are
// called through one shared helper. A setter returns the pointer it was just given, not the one it
// replaced. Each conversion loads its pointer once and passes it on, so the null test and the call
// use the same function even when a registration comes in between.
static std::atomic<mardok_charset_converter> ksc_to_utf8{nullptr};
static std::atomic<mardok_charset_converter> utf8_to_ksc{nullptr};
static std::atomic<mardok_ner_function> ner{nullptr};

mardok_charset_converter mardok_set_ksc_to_utf8(mardok_charset_converter f) {
  ksc_to_utf8.store(f);
  return f;
}

mardok_charset_converter mardok_set_utf8_to_ksc(mardok_charset_converter f) {
  // Words of UTF-8 input are cached by their codes as written, which stand
  // for the KS C codes this converter gave them.
  if (utf8_to_ksc.exchange(f) != f) mardok_word_cache_invalidate_all();
  return f;
}

mardok_ner_function mardok_store_ner_callback(mardok_ner_function f) {
  ner.store(f);
  return f;
}

mardok_ner_function mardok_ner_callback(void) { return ner.load(); }

// A result of zero or more passes through unchanged. Negative ones fold into -3, the one code on
// which the driver's run loop gives up the whole call.
static int call(mardok_charset_converter f, const char* missing, char* msg, const char* src, int src_len, char* dst,
                int capacity, int* out_len) {
  if (f == nullptr) {
    sy_msg(msg, "%s", missing);
    return -3;
  }
  int rc = f(msg, src, src_len, dst, capacity, out_len);
  return rc < 0 ? -3 : rc;
}

int mardok_ksc_to_utf8(char* msg, const char* src, int src_len, char* dst, int capacity, int* out_len) {
  return call(ksc_to_utf8.load(), "KSC5601-to-UTF8 utility function not registered.", msg, src, src_len, dst,
              capacity, out_len);
}

int mardok_utf8_to_ksc(char* msg, const char* src, int src_len, char* dst, int capacity, int* out_len) {
  return call(utf8_to_ksc.load(), "UTF8-to-KSC5601 utility function not registered.", msg, src, src_len, dst,
              capacity, out_len);
}
