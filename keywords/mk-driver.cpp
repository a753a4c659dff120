// The extraction driver: one call reads the text run by run, has each run's
// terms found, merges them for the indexing and query-document calls, falls
// back to the first word when nothing was found, and calls the term
// callback exactly once.
#include <string.h>

#include "keywords/mk-data.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-stopword.h"
#include "keywords/mk-stream.h"
#include "keywords/mk-wordcache.h"
#include "sys/sy-msg.h"

namespace {

bool same_options(const mardok_options& a, const mardok_options& b) {
  return a.query_compound_level == b.query_compound_level && a.index_compound_level == b.index_compound_level &&
         memcmp(a.flag, b.flag, sizeof a.flag) == 0 && a.max_keyword_occurrence == b.max_keyword_occurrence &&
         a.initials == b.initials && a.ner == b.ner && a.symbol_patterns == b.symbol_patterns;
}

// No option reaches a word's lattice today, but a cached reading must never
// be used under other settings than those it was made under. The options
// are compared when a call starts, not as they are set: the kernel sets
// every option again before each call, some twice over (a configured value,
// then the call's own), and the values in between reach no analysis. The
// call kind is no setting: index and query calls share the cache.
void forget_words_on_new_options(mardok_extractor* x) {
  uint32_t letter_case = x->rec.option_flags & MARDOK_OPT_CASE;
  if (same_options(x->cached_under, x->opt) && x->cached_case == letter_case) return;
  mardok_word_cache_clear(&x->rec.analyzer.cache);
  x->cached_under = x->opt;
  x->cached_case = letter_case;
}

void apply_options(mardok_extractor* x, mardok_call_kind kind) {
  forget_words_on_new_options(x);
  mardok_recognizer* r = &x->rec;
  const mardok_options& o = x->opt;
  bool index = kind == MARDOK_CALL_INDEX || kind == MARDOK_CALL_INDEX_LINES;
  mardok_set_mode_flags(r, index);
  uint32_t f = r->option_flags & ~(uint32_t)(MARDOK_OPT_STEMMED | MARDOK_OPT_UNSTEMMED | MARDOK_OPT_TYPE_LETTER |
                                             MARDOK_OPT_SHORT_QUERY | MARDOK_OPT_NER | MARDOK_OPT_SYMBOL_PATTERNS);
  if (o.flag[2]) f |= MARDOK_OPT_STEMMED;
  if (o.flag[3]) f |= MARDOK_OPT_UNSTEMMED;
  if (o.flag[4]) f |= MARDOK_OPT_TYPE_LETTER;
  if (!index && o.flag[5]) f |= MARDOK_OPT_SHORT_QUERY;
  if (o.ner) f |= MARDOK_OPT_NER;
  if (o.symbol_patterns) f |= MARDOK_OPT_SYMBOL_PATTERNS;
  if (index) {
    f &= ~(uint32_t)(MARDOK_OPT_BOTH_FORMS | MARDOK_OPT_INITIALS);
    if (o.flag[8]) f |= MARDOK_OPT_BOTH_FORMS;
    if (o.initials) f |= MARDOK_OPT_INITIALS;
    x->merge.max_occurrence = o.max_keyword_occurrence > 15 ? 15 : o.max_keyword_occurrence;
  }
  if (kind == MARDOK_CALL_HIGHLIGHT) f &= ~(uint32_t)MARDOK_OPT_TYPE_LETTER;
  r->option_flags = f;
  r->query_escaping = index ? 0 : o.flag[6];
  // The word analyser's hash rule: a token after "#" is kept as written.
  if (r->query_escaping) r->analyzer.flags |= MARDOK_ANALYZER_HASH;
  else r->analyzer.flags &= ~(uint32_t)MARDOK_ANALYZER_HASH;
  r->stop_knx = o.flag[9];
  r->stop_kad = o.flag[10];
  r->stop_kvv = o.flag[11];
  r->stop_enn = o.flag[12];
  r->stop_nud = o.flag[13];
  r->query_compound_level = o.query_compound_level;
  r->index_compound_level = o.index_compound_level;
  mardok_reader_set_mode(&x->reader, kind == MARDOK_CALL_INDEX_LINES ? MARDOK_READER_LINES : MARDOK_READER_DOCUMENT);
}

// The run loop over the reader as opened: text and length are the input
// as the entity pass sees it (none for a file).
int read_runs(mardok_extractor* x, char* msg, _term_data** out, int32_t* n_out, const char* text, int64_t length,
              int in_cs, int out_cs);

int collect_terms(mardok_extractor* x, char* msg, _term_data** out, int32_t* n_out, const char* text, int length,
                  int in_cs, int out_cs) {
  *out = nullptr;
  *n_out = 0;
  if (text == nullptr) return -7;
  if (mardok_reader_open_string(&x->reader, text, length, in_cs) < 0) return -1;
  return read_runs(x, msg, out, n_out, text, length, in_cs, out_cs);
}

int read_runs(mardok_extractor* x, char* msg, _term_data** out, int32_t* n_out, const char* text, int64_t length,
              int in_cs, int out_cs) {
  int rc = mardok_recognizer_reset(&x->rec, mardok_reader_length(&x->reader));
  if (rc < 0) return rc;
  x->rec.line_by_line = mardok_reader_line_mode(&x->reader);
  _term_data* found = nullptr;
  int32_t n_found = 0;
  for (;;) {
    if (mardok_reader_next_run(&x->reader) == -4) break;
    mardok_analyzer_set_source(&x->rec.analyzer, x->reader.char_offsets, text, x->reader.ends);
    rc = mardok_extract_run(&x->rec, msg, &found, &n_found, x->reader.texts, x->reader.count, x->reader.kinds,
                            x->reader.offsets, text, length, in_cs, out_cs);
    // A missing converter or named-entity callback fails every run alike:
    // the call fails. Any other failure loses that run's terms only: the
    // call keeps what was found and goes on with the next run, so one odd
    // run never costs a document its index terms, and says what it lost.
    if (rc == -3) {
      mardok_analyzer_clear_source(&x->rec.analyzer);
      mardok_reader_close(&x->reader);
      return rc;
    }
    if (rc < 0) {
      if (rc == -8 && msg[0] == 0) sy_msg(msg, "cannot allocate memory for the terms of the text (C1291).");
      if (msg[0] == 0) sy_msg(msg, "the terms of the text run at byte %d were lost (%d).", x->reader.offsets[0], rc);
    }
  }
  mardok_analyzer_clear_source(&x->rec.analyzer);
  mardok_reader_close(&x->reader);
  *out = found;
  *n_out = n_found;
  return 0;
}

// The first letter, syllable, digit or numeral token, in the output charset
// (at most 255 bytes, cut after the last whole character). 0, or -1 when
// there is none or it is a stop word.
int first_word(mardok_extractor* x, char* msg, char* area, int32_t* position, int32_t* offset, const char* text,
               int length, int in_cs, int out_cs) {
  if (mardok_reader_open_string(&x->reader, text, length, in_cs) < 0) return -1;
  int found = -1;
  while (found < 0 && mardok_reader_next_run(&x->reader) == 0) {
    for (int32_t i = 0; i < x->reader.count; i++) {
      if ((x->reader.kinds[i] & 0xFF) >= 18) continue;
      const uint32_t* codes = x->reader.texts[i];
      int n = 0;
      while (codes[n]) n++;
      // Whole characters only: at most 4 bytes each in either charset.
      for (int keep = n; keep > 0; keep--) {
        char bytes[4 * 256 + 8];
        int len = 0;
        if (mardok_token_bytes(msg, codes, keep, in_cs, out_cs, bytes, sizeof bytes, &len) < 0) break;
        if (len <= 255) {
          memcpy(area, bytes, (size_t)len + 1);
          found = 0;
          break;
        }
      }
      if (found == 0) {
        *position = i;
        *offset = x->reader.offsets[i];
      }
      break;
    }
  }
  mardok_reader_close(&x->reader);
  if (found < 0) return -1;
  mardok_dictionary* d = x->dic;
  if (d->stop_words && mardok_find_stop_word(d->stop_words, d->stop_count, area)) return -1;
  return 0;
}

// The merge of a call's found terms into its keyword records, with both
// block lists sized for an input of `length` bytes first. 0, or -8 with a
// message and no records.
int merge_found(mardok_extractor* x, char* msg, const _term_data* found, int32_t n_found, int64_t length,
                _term_data** out, int32_t* n_out) {
  *out = nullptr;
  *n_out = 0;
  int rc = mardok_merge_tree_prepare(&x->merge, length);
  if (rc == 0) rc = mardok_record_list_prepare(&x->merge, length);
  if (rc == 0) rc = mardok_merge_terms(&x->merge, found, n_found, out, n_out);
  if (rc < 0) {
    sy_msg(msg, "cannot allocate memory for the keyword records (C1292).");
    *out = nullptr;
    *n_out = 0;
  }
  return rc;
}

}  // namespace

int mardok_collect_file_terms(char* msg, mardok_extractor* x, const char* path, int in_cs, int out_cs,
                              _term_data** out, int32_t* n_out) {
  msg[0] = 0;
  *out = nullptr;
  *n_out = 0;
  apply_options(x, MARDOK_CALL_INDEX);
  if (path == nullptr) return -7;
  int rc = mardok_reader_open_file(&x->reader, path, in_cs);
  if (rc == -5) {
    sy_msg(msg, "cannot open '%s'.", path);
    return -5;
  }
  if (rc < 0) return rc;
  // The text is not in memory: the entity pass, which reads the run's
  // bytes from it, is given none and skips the runs.
  _term_data* found = nullptr;
  int32_t n_found = 0;
  int64_t length = mardok_reader_length(&x->reader);
  rc = read_runs(x, msg, &found, &n_found, nullptr, 0, in_cs, out_cs);
  if (rc < 0) return rc;
  return merge_found(x, msg, found, n_found, length, out, n_out);
}

int mardok_index_file_to_stream(char* msg, mardok_extractor* x, const char* path, int in_cs, int out_cs,
                                const char* out_path) {
  _term_data* records = nullptr;
  int32_t count = 0;
  int rc = mardok_collect_file_terms(msg, x, path, in_cs, out_cs, &records, &count);
  if (rc < 0) return rc;
  return mardok_write_term_stream(msg, out_path, records, count);
}

int mardok_extract(mardok_call_kind kind, char* msg, mardok_extractor* x, mardok_term_callback cb, void* user,
                   const char* text, int length, int in_cs, int out_cs) {
  apply_options(x, kind);
  _term_data* records = nullptr;
  int32_t count = 0;
  int rc = collect_terms(x, msg, &records, &count, text, length, in_cs, out_cs);
  bool merged = kind == MARDOK_CALL_INDEX || kind == MARDOK_CALL_INDEX_LINES || kind == MARDOK_CALL_QUERY_DOC;
  if (rc == 0 && merged) rc = merge_found(x, msg, records, count, length, &records, &count);
  if (rc < 0) {
    records = nullptr;
    count = 0;
  }
  char word[256];
  uint16_t one_position = 0;
  int32_t one_offset = 0;
  _term_data fallback;
  if (rc == 0 && count == 0) {
    int32_t position = 0, offset = 0;
    char scratch[1024];
    if (first_word(x, scratch, word, &position, &offset, text, length, in_cs, out_cs) == 0) {
      fallback.text = word;
      fallback.length = (int32_t)strlen(word);
      fallback.count = 1;
      if (kind == MARDOK_CALL_INDEX || kind == MARDOK_CALL_INDEX_LINES) {
        one_position = (uint16_t)position;
        one_offset = offset;
        fallback.positions = &one_position;
        fallback.offsets = &one_offset;
      } else {
        fallback.positions = nullptr;
        fallback.offsets = nullptr;
      }
      records = &fallback;
      count = 1;
    }
  }
  if (cb) cb(records, count, user);
  return rc;
}
