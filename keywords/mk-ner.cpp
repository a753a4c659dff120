// The named-entity hook; see mk-ner.h.
#include "keywords/mk-ner.h"

#include <string.h>

#include "keywords/mk-conv.h"
#include "keywords/mk-emit.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-recognizer.h"
#include "sys/sy-msg.h"

namespace {

// Bytes the token's codes take in the input charset, and its characters.
int32_t token_bytes(const uint32_t* codes, int in_cs, int32_t* chars) {
  int32_t bytes = 0, n = 0;
  for (; codes[n]; n++) {
    if (in_cs == MARDOK_CHARSET_UTF8) {
      char tmp[4];
      int len = 0;
      mardok_utf8_encode(tmp, &len, codes[n]);
      bytes += len;
    } else {
      bytes += codes[n] > 0xFF ? 2 : 1;
    }
  }
  *chars = n;
  return bytes;
}

// An array of count elements of elem bytes inside the buffer.
bool array_in_buffer(const void* a, int32_t count, size_t elem, const char* buffer, int64_t size) {
  const char* p = (const char*)a;
  return p != nullptr && p >= buffer && (int64_t)(p - buffer) + (int64_t)count * (int64_t)elem <= size;
}

bool text_in_buffer(const char* t, const char* buffer, int64_t size) {
  if (t == nullptr || t < buffer || t >= buffer + size) return false;
  return memchr(t, 0, (size_t)(buffer + size - t)) != nullptr;
}

// The module's answer buffer, taken from the arena in a block of its own.
// It is sized from the run (12 bytes a byte of room) and passes the
// arena's block size for a run of about 5 KB, so the arena's blocks are
// made as large as the buffer first.
char* ner_buffer(mardok_recognizer* r, char* msg, int64_t size) {
  int64_t block = (size + 15) / 16 * 16;
  if (block > r->ner_arena.buffer_size) {
    if (block > 0x7FFFFFF0) {
      sy_msg(msg, "a text run of %lld bytes is too long for the named-entity pass.", (long long)(size / 12));
      return nullptr;
    }
    int32_t count = r->ner_arena.max_n_mcb;
    C_PAGE_HEAP* heap = r->ner_arena.heap;
    sy_mbl_finalize(&r->ner_arena);
    if (sy_mbl_init(&r->ner_arena, count, (int32_t)block, heap) < 0) {
      sy_msg(msg, "cannot allocate %lld bytes for the named-entity pass.", (long long)block);
      return nullptr;
    }
  }
  char* buffer = (char*)mardok_alloc(&r->ner_arena, size);
  if (buffer == nullptr) sy_msg(msg, "cannot allocate %lld bytes for the named-entity pass.", (long long)size);
  return buffer;
}

}  // namespace

const char* mardok_charset_name(int code) { return code == MARDOK_CHARSET_UTF8 ? "UTF8" : "EUC-KR"; }

int mardok_call_ner(char* msg, const char* text, int length, const char* in_cs, mardok_sentence* words,
                    const char* out_cs, int reserved, char* buffer, int size, char*** texts, uint16_t** indexes,
                    int32_t** offsets, int32_t* count) {
  mardok_ner_function f = mardok_ner_callback();
  if (f == nullptr) {
    sy_msg(msg, "NER utility function not registered.");
    return -3;
  }
  return ((mardok_ner_extract_fn)(void*)f)(msg, text, length, in_cs, words, out_cs, reserved, buffer, size, texts, indexes,
                                    offsets, count);
}

int mardok_run_ner(mardok_recognizer* r, char* msg, uint32_t* const* tokens, int32_t n, const int32_t* offsets,
                   mardok_sentence* words, int32_t first_word, const char* text, int64_t length, int in_cs,
                   int out_cs) {
  if (n <= 0 || text == nullptr || length <= 0) return 0;
  sy_mbl_reset(&r->ner_arena);
  int32_t o0 = offsets[0], oL = offsets[n - 1];
  int32_t chars = 0;
  int32_t bL = token_bytes(tokens[n - 1], in_cs, &chars);
  int64_t room = 2 * ((int64_t)oL - o0 + 2 * (int64_t)chars) + 1;
  int64_t end = (int64_t)oL + bL;  // one byte past the last token
  if (end > length - 1) end = length - 1;
  if (o0 < 0 || end < o0 || end - o0 + 2 > room) return 0;
  // The buffer first: making room for it may renew the arena.
  int64_t size = 12 * room < 0x20000 ? 0x20000 : 12 * room;
  char* buffer = ner_buffer(r, msg, size);
  if (buffer == nullptr) return -8;
  char* run = (char*)mardok_alloc(&r->ner_arena, room);
  if (run == nullptr) {
    sy_msg(msg, "cannot allocate %lld bytes for the named-entity pass.", (long long)room);
    return -8;
  }
  int32_t run_length = (int32_t)(end - o0 + 1);
  memcpy(run, text + o0, (size_t)run_length);
  run[run_length] = 0;
  char** texts = nullptr;
  uint16_t* indexes = nullptr;
  int32_t* places = nullptr;
  int32_t count = 0;
  int rc = mardok_call_ner(msg, run, run_length, mardok_charset_name(in_cs), words, mardok_charset_name(out_cs), 0,
                           buffer, (int32_t)size, &texts, &indexes, &places, &count);
  if (rc < 0) return rc;
  if (count <= 0 || !array_in_buffer(texts, count, sizeof *texts, buffer, size) ||
      !array_in_buffer(indexes, count, sizeof *indexes, buffer, size) ||
      !array_in_buffer(places, count, sizeof *places, buffer, size))
    return 0;
  for (int32_t k = 0; k < count; k++) {
    if (!text_in_buffer(texts[k], buffer, size)) continue;
    int32_t len = (int32_t)strlen(texts[k]);
    int64_t at = (int64_t)places[k] + r->word.word_offset;
    if (len == 0 || at < 0 || at + len > length) continue;
    int64_t position = (int64_t)first_word + indexes[k];
    int index = 0;
    rc = mardok_output_term(r, texts[k], len, places[k], 0, 5, position > 65535 ? 65535 : (int32_t)position, &index);
    if (rc < 0) return rc;
  }
  return 0;
}
