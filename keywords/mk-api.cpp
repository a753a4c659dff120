// The exports of vrx005.mod; see mardok.h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "keywords/mardok.h"
#include "keywords/mk-conv.h"
#include "keywords/mk-data.h"
#include "keywords/mk-lookup.h"
#include "keywords/mk-stopword.h"
#include "sys/sy-msg.h"

// Exports the library's calls around two heap-allocated handles, a dictionary and an extractor
// made from it. An extractor keeps pointers into its dictionary, so the dictionary has to outlive
// every extractor built on it. Calls that take msg clear it first, and those that take a handle
// check it before doing any work. The text calls pass through extract() to mardok_extract, told
// apart by a call kind. The callback setters and the version query take no handle.
static void clear(char* msg) {
  if (msg) msg[0] = 0;
}

MARDOK_EXPORT int MARDO_K_load_data(char* msg, const char* data_path, mardok_dictionary** out) {
  clear(msg);
  mardok_dictionary* d = (mardok_dictionary*)calloc(1, sizeof *d);
  if (d == nullptr) return sy_msg(msg, "cannot allocate %d byte (C1271).", (int)sizeof *d);
  int rc = mardok_dictionary_init(d, msg, data_path, 0);
  if (rc < 0) {
    free(d);
    return rc;
  }
  // The magic is written only after mardok_dictionary_init has succeeded. On failure the struct is
  // freed and *out keeps the value it had.
  d->magic = MARDOK_DICTIONARY_MAGIC;
  *out = d;
  return 0;
}

// The stop words are a separate allocation held in the struct, so they are freed here besides
// mardok_dictionary_free, and the struct itself goes last.
MARDOK_EXPORT int MARDO_K_unload_data(char* msg, mardok_dictionary* d) {
  clear(msg);
  if (mardok_check_dictionary(msg, d) < 0) return -1;
  mardok_dictionary_free(d);
  free(d->stop_words);
  d->stop_words = nullptr;
  d->stop_count = 0;
  d->magic = 0;
  free(d);
  return 0;
}

MARDOK_EXPORT int MARDO_K_load_coined_word_dic(char* msg, mardok_dictionary* d, const char* path) {
  clear(msg);
  if (mardok_check_dictionary(msg, d) < 0) return -1;
  return mardok_read_text_file(&d->lang.sysdic.user, msg, path);
}

MARDOK_EXPORT int MARDO_K_load_stop_word_dic(char* msg, mardok_dictionary* d, const char* path) {
  clear(msg);
  if (mardok_check_dictionary(msg, d) < 0) return -1;
  // A null path is a successful no-op that keeps the present stop words.
  if (path == nullptr) return 0;
  free(d->stop_words);
  // Cleared before the new file is read: should the load fail without storing a list, a later
  // unload must not free the old pointer a second time. The old list is gone by then, whether or
  // not the load succeeds.
  d->stop_words = nullptr;
  d->stop_count = 0;
  return mardok_load_stop_words(msg, path, &d->stop_words, &d->stop_count);
}

MARDOK_EXPORT int MARDO_K_check_system_dic(char* msg, mardok_dictionary* d, const char* word, int* found) {
  clear(msg);
  if (mardok_check_dictionary(msg, d) < 0) return -1;
  char text[1024];
  // The empty string is the "not found" answer: a null word, or a check that writes nothing,
  // leaves it and sets *found to 0.
  text[0] = 0;
  if (word != nullptr) mardok_check_word(&d->lang.sysdic.forward, word, text, sizeof text);
  *found = text[0] != 0;
  return 0;
}

// Builds the extractor in stages (recognizer, merge, reader) and, when a stage fails, frees the
// earlier ones in reverse order before freeing x, so *out is written only for a complete
// extractor.
MARDOK_EXPORT int MARDO_K_create_extractor(char* msg, mardok_dictionary* d, mardok_extractor** out) {
  clear(msg);
  if (mardok_check_dictionary(msg, d) < 0) return -1;
  mardok_extractor* x = (mardok_extractor*)calloc(1, sizeof *x);
  if (x == nullptr) return sy_msg(msg, "cannot allocate %d byte (C1272).", (int)sizeof *x);
  x->dic = d;
  C_PAGE_HEAP* heap = mardok_heap_kbytes(&d->heap) > 0 ? &d->heap : nullptr;
  // The recognizer receives the addresses of the dictionary's stop word fields, not their present
  // values.
  int rc = mardok_recognizer_init(&x->rec, msg, d, &d->stop_words, &d->stop_count, heap);
  if (rc == 0) {
    rc = mardok_merge_init(&x->merge, heap);
    if (rc == 0) {
      rc = mardok_reader_init(&x->reader, heap);
      if (rc < 0) mardok_merge_free(&x->merge);
    }
    // Reached with a negative rc only when merge or reader failed; a recognizer that failed itself
    // is not freed here.
    if (rc < 0) mardok_recognizer_free(&x->rec);
  }
  if (rc < 0) {
    free(x);
    return rc;
  }
  x->opt.query_compound_level = 2;
  x->opt.index_compound_level = 2;
  x->opt.flag[3] = 1;
  x->opt.max_keyword_occurrence = 12;
  // Taken after the defaults are set and the recognizer has its flags, so the cached copies start
  // out equal to the live options.
  x->cached_under = x->opt;
  x->cached_case = x->rec.option_flags & MARDOK_OPT_CASE;
  x->magic = MARDOK_EXTRACTOR_MAGIC;
  *out = x;
  return 0;
}

// Frees the extractor's own parts only; the dictionary it points to stays loaded.
MARDOK_EXPORT int MARDO_K_destroy_extractor(char* msg, mardok_extractor* x) {
  clear(msg);
  if (mardok_check_extractor(msg, x) < 0) return -1;
  mardok_recognizer_free(&x->rec);
  mardok_merge_free(&x->merge);
  mardok_reader_free(&x->reader);
  x->magic = 0;
  free(x);
  return 0;
}

// Numbers 0, 1, 7 and 14 to 17 have their own case; 2 to 6 and 8 to 13 index the flag array. A
// number above 17 is ignored and still returns 0.
MARDOK_EXPORT int MARDO_K_set_option(char* msg, mardok_extractor* x, unsigned option, int value) {
  clear(msg);
  if (mardok_check_extractor(msg, x) < 0) return -1;
  mardok_options& o = x->opt;
  switch (option) {
    case 0: o.query_compound_level = value; break;
    case 1: o.index_compound_level = value; break;
    case 7:
      // Lowercase and uppercase exclude each other: 0 clears both bits, 1 and 2 set one and clear
      // the other, and another value changes nothing.
      if (value == 0) x->rec.option_flags &= ~(uint32_t)(MARDOK_OPT_LOWERCASE | MARDOK_OPT_UPPERCASE);
      if (value == 1) x->rec.option_flags = (x->rec.option_flags | MARDOK_OPT_LOWERCASE) & ~(uint32_t)MARDOK_OPT_UPPERCASE;
      if (value == 2) x->rec.option_flags = (x->rec.option_flags | MARDOK_OPT_UPPERCASE) & ~(uint32_t)MARDOK_OPT_LOWERCASE;
      break;
    case 14:
      // A value outside 1 to 15 is refused and the earlier setting stays.
      if (value < 1 || value > 15) return sy_msg(msg, "'max_keyword_occurrence' value out of range (%d)", value);
      o.max_keyword_occurrence = value;
      break;
    case 15: o.initials = value; break;
    case 16: o.ner = value; break;
    case 17: o.symbol_patterns = value; break;
    default:
      if (option <= 13) o.flag[option] = (uint8_t)value;
      break;
  }
  return 0;
}

static int extract(mardok_call_kind kind, char* msg, mardok_extractor* x, mardok_term_callback cb, void* user,
                   const char* text, int length, int in_cs, int out_cs) {
  clear(msg);
  if (mardok_check_extractor(msg, x) < 0) {
    // A rejected handle still gives the callback one call, with a null first argument and 0,
    // before -1 is returned.
    if (cb) cb(nullptr, 0, user);
    return -1;
  }
  return mardok_extract(kind, msg, x, cb, user, text, length, in_cs, out_cs);
}

MARDOK_EXPORT int MARDO_K_index_document_string(char* msg, mardok_extractor* x, mardok_term_callback cb, void* user,
                                                const char* text, int length, int in_cs, int out_cs) {
  return extract(MARDOK_CALL_INDEX, msg, x, cb, user, text, length, in_cs, out_cs);
}

MARDOK_EXPORT int MARDO_K_index_document_string_line_by_line(char* msg, mardok_extractor* x, mardok_term_callback cb,
                                                             void* user, const char* text, int length, int in_cs,
                                                             int out_cs) {
  return extract(MARDOK_CALL_INDEX_LINES, msg, x, cb, user, text, length, in_cs, out_cs);
}

MARDOK_EXPORT int MARDO_K_extract_keyword_from_query_string(char* msg, mardok_extractor* x, mardok_term_callback cb,
                                                            void* user, const char* text, int length, int in_cs,
                                                            int out_cs) {
  return extract(MARDOK_CALL_QUERY, msg, x, cb, user, text, length, in_cs, out_cs);
}

MARDOK_EXPORT int MARDO_K_extract_keyword_from_query_document(char* msg, mardok_extractor* x,
                                                              mardok_term_callback cb, void* user, const char* text,
                                                              int length, int in_cs, int out_cs) {
  return extract(MARDOK_CALL_QUERY_DOC, msg, x, cb, user, text, length, in_cs, out_cs);
}

MARDOK_EXPORT int MARDO_K_extract_keyword_for_highlighting(char* msg, mardok_extractor* x, mardok_term_callback cb,
                                                           void* user, const char* text, int length, int in_cs,
                                                           int out_cs) {
  return extract(MARDOK_CALL_HIGHLIGHT, msg, x, cb, user, text, length, in_cs, out_cs);
}

MARDOK_EXPORT mardok_charset_converter MARDO_K_set_callback_ksc_to_utf8(mardok_charset_converter f) {
  return mardok_set_ksc_to_utf8(f);
}

MARDOK_EXPORT mardok_charset_converter MARDO_K_set_callback_utf8_to_ksc(mardok_charset_converter f) {
  return mardok_set_utf8_to_ksc(f);
}

MARDOK_EXPORT mardok_ner_function MARDO_K_set_ner_callback(mardok_ner_function f) {
  return mardok_store_ner_callback(f);
}

// Answers the build date and time, followed by the dictionary's version when one can be read. The
// text lives in a static buffer that the next call rewrites, so a caller that keeps it must copy
// it.
MARDOK_EXPORT const char* get_module_version(const char* data_path) {
  static std::mutex lock;
  static char version[128];
  char dic_version[11] = "";
  if (data_path != nullptr && data_path[0] != 0) {
    char path[1024];
    size_t n = strlen(data_path);
    // Avoids a doubled separator: "/data" and "/data/" both lead to "/data/k0llf.dat". The test
    // above for an empty path keeps n - 1 in range.
    const char* sep = (data_path[n - 1] == '/' || data_path[n - 1] == '\\') ? "" : "/";
    // snprintf returns the length it needed, so a path that would be cut is not opened.
    if (snprintf(path, sizeof path, "%s%sk0llf.dat", data_path, sep) < (int)sizeof path) {
      FILE* f = fopen(path, "rb");
      if (f != nullptr) {
        char tail[20];
        // The version is the first 10 of the file's last 20 bytes, taken only if it starts with a
        // digit. A file shorter than 20 bytes fails the seek and counts as having no version.
        if (fseek(f, -20, SEEK_END) == 0 && fread(tail, 1, 20, f) == 20 && tail[0] >= '0' && tail[0] <= '9') {
          memcpy(dic_version, tail, 10);
          dic_version[10] = 0;
        }
        fclose(f);
      }
    }
  }
  std::lock_guard<std::mutex> g(lock);
  if (dic_version[0]) snprintf(version, sizeof version, "%s %s (%s)", __DATE__, __TIME__, dic_version);
  else snprintf(version, sizeof version, "%s %s", __DATE__, __TIME__);
  return version;
}
