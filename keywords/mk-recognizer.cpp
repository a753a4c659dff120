// The term recognizer and run driver; see mk-recognizer.h.
#include "keywords/mk-recognizer.h"

#include <string.h>

#include "keywords/mk-codes.h"
#include "keywords/mk-conv.h"
#include "keywords/mk-data.h"
#include "keywords/mk-emit.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-locate.h"
#include "keywords/mk-ner.h"
#include "keywords/mk-tags.h"

namespace {

// This is both the size of an arena block and the divisor in mardok_recognizer_reset, so the block
// count worked out there holds only while both use this one constant.
const int32_t kArenaBlock = 0x20000;
// The input length the lists are sized for at most: the found-term list is
// one block of 3 bytes an input byte, which must fit an int32.
const int64_t kSizedInputMax = 0x20000000;

// The per-morpheme arrays and the found-term list on their emptied lists.
void attach_arrays(mardok_recognizer* r) {
  // Has to run after the lists are created and again after each reset, because the arrays take
  // their storage from those lists.
  mardok_word_context* w = &r->word;
  mardok_array_attach(&w->located_offset, &r->arena, 4);
  mardok_array_attach(&w->located_length, &r->arena, 4);
  mardok_array_attach(&w->morpheme_length, &r->arena, 4);
  mardok_array_attach(&w->morpheme_class, &r->arena, 4);
  mardok_array_attach(&r->found, &r->found_mbl, sizeof(_term_data));
}

// Also reached from a failed init or reset, when some lists were never created (still zero from
// the memset) or are already finalized.
void finalize_lists(mardok_recognizer* r) {
  sy_mbl_finalize(&r->found_mbl);
  sy_mbl_finalize(&r->arena);
  sy_mbl_finalize(&r->ner_arena);
}

// An analysis as its exact sequence of output tags.
bool tags_are(const mardok_analysis* a, const int* tags, int n) {
  // The count is compared first, so a longer analysis that merely starts with the tags does not
  // match: NN JO EM is not {NN, JO}.
  if (a->count != n) return false;
  for (int i = 0; i < n; i++)
    if (a->morphemes[i].out_tag != tags[i]) return false;
  return true;
}

// Only the first n of the four tags count; the others are zero filler.
struct tag_row {
  int n;
  int tags[4];
};

enum { NN = MARDOK_OUT_NN, JO = MARDOK_OUT_JO, SN = MARDOK_OUT_SN, SF = MARDOK_OUT_SF, PF = MARDOK_OUT_PF,
       NX = MARDOK_OUT_NX, CP = MARDOK_OUT_CP, EM = MARDOK_OUT_EM, DT = MARDOK_OUT_DT, VV = MARDOK_OUT_VV };

// Readings that make a second analysis worth indexing when the other analysis is a single NN.
const tag_row kNounVariants[] = {{2, {NN, JO}}, {2, {NN, SN}}, {2, {NN, SF}}, {2, {PF, NN}},
                                 {2, {NN, NN}}, {2, {NN, NX}}, {3, {NN, CP, EM}}, {2, {DT, NN}}};
// Each pair is listed in one order only; mardok_wants_second_analysis tries both.
const tag_row kPairs[][2] = {
    {{2, {NN, JO}}, {2, {NN, SN}}},           {{2, {NN, SN}}, {3, {NN, CP, EM}}},
    {{2, {DT, NN}}, {2, {NN, SN}}},           {{2, {NN, NN}}, {2, {NN, JO}}},
    {{3, {NN, NN, NN}}, {4, {NN, NN, SN, JO}}}, {{4, {NN, NN, VV, EM}}, {4, {NN, NN, SN, JO}}},
};

bool is_noun_variant(const mardok_analysis* a) {
  for (const tag_row& t : kNounVariants)
    if (tags_are(a, t.tags, t.n)) return true;
  return false;
}

int recognize_analysis(mardok_recognizer* r, const mardok_analysis* a) {
  // The term rules take only the recognizer, so the analysis is handed over through r->word.
  r->word.morphemes = a->morphemes;
  r->word.morpheme_count = a->count;
  int rc = mardok_term_rules(r);
  // Only a negative code is a failure; a positive one goes on to the emitting loop.
  if (rc < 0) return rc;
  for (int32_t e = 0; e < r->buffer.count; e++) {
    rc = mardok_emit_term(r, e);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

int mardok_recognizer_init(mardok_recognizer* r, char* msg, const mardok_dictionary* dic, char*** stop_words,
                           int32_t* stop_count, C_PAGE_HEAP* heap) {
  memset(r, 0, sizeof *r);
  // These defaults must follow the memset. The sizes give a found-term list of 256 KiB and two
  // arenas of 8 x 128 KiB, and mardok_recognizer_reset compares later needs with them.
  r->query_compound_level = r->index_compound_level = 2;
  r->found_block_size = 0x40000;
  r->arena_blocks = 8;
  r->heap = heap;
  r->dic = dic;
  r->stop_words = stop_words;
  r->stop_count = stop_count;
  int rc = mardok_analyzer_init(&r->analyzer, msg, &dic->lang.sysdic, heap);
  if (rc < 0) return rc;
  rc = mardok_disambiguator_init(&r->disambiguator, msg, &dic->lang.model, heap);
  if (rc < 0) {
    // The caller has nothing to free after a failure, so the analyser created just before goes
    // here.
    mardok_analyzer_free(&r->analyzer);
    return rc;
  }
  r->analyzer.disambiguate = mardok_disambiguate_run;
  // The analyser keeps a pointer into this same struct, so a recognizer must not be copied or
  // moved once it is initialized.
  r->analyzer.disambiguator = &r->disambiguator;
  rc = sy_mbl_init(&r->found_mbl, 1, r->found_block_size, heap);
  if (rc == 0) rc = sy_mbl_init(&r->arena, r->arena_blocks, kArenaBlock, heap);
  if (rc == 0) rc = sy_mbl_init(&r->ner_arena, r->arena_blocks, kArenaBlock, heap);
  if (rc < 0) {
    mardok_recognizer_free(r);
    return rc;
  }
  attach_arrays(r);
  return 0;
}

void mardok_recognizer_free(mardok_recognizer* r) {
  // The terms lie on found_mbl, which is about to go, so the count must not outlive them.
  r->found.count = 0;
  finalize_lists(r);
  mardok_disambiguator_free(&r->disambiguator);
  mardok_analyzer_free(&r->analyzer);
}

int mardok_recognizer_reset(mardok_recognizer* r, int64_t length) {
  r->run_number = r->word_number = 0;
  r->buffer.count = 0;
  // Both lists are sized from the whole input: capped at 2 MB, a call of
  // 12 MB ran out of arena and lost every term.
  int64_t n = length < 0 ? 0 : length > kSizedInputMax ? kSizedInputMax : length;
  // Six arena bytes per input byte, rounded down to whole blocks plus one. For 1,000,000 bytes
  // that is 6,000,000 / 131072 = 45, plus 1 = 46 blocks; up to 174,762 bytes the initial 8 are
  // enough.
  int32_t blocks = (int32_t)(6 * n / kArenaBlock + 1);
  int rc = 0;
  // The lists only grow: a shorter input after a long one keeps the larger arenas and merely
  // empties them.
  if (r->arena_blocks < blocks) {
    r->arena_blocks = blocks;
    sy_mbl_finalize(&r->arena);
    sy_mbl_finalize(&r->ner_arena);
    rc = sy_mbl_init(&r->arena, blocks, kArenaBlock, r->heap);
    if (rc == 0) rc = sy_mbl_init(&r->ner_arena, blocks, kArenaBlock, r->heap);
  } else {
    sy_mbl_reset(&r->arena);
    sy_mbl_reset(&r->ner_arena);
  }
  int64_t c = 3 * n;
  if (c <= 16384) c = 0x4000;
  // The list is a single block, so growing means replacing it. From the initial 262,144 bytes this
  // first happens at 87,382 input bytes (3 x 87,382 = 262,146).
  if (rc == 0 && r->found_block_size < c) {
    r->found_block_size = (int32_t)c;
    sy_mbl_finalize(&r->found_mbl);
    rc = sy_mbl_init(&r->found_mbl, 1, r->found_block_size, r->heap);
  } else if (rc == 0) {
    sy_mbl_reset(&r->found_mbl);
  }
  if (rc < 0) {
    finalize_lists(r);
    return rc;
  }
  attach_arrays(r);
  return 0;
}

void mardok_set_mode_flags(mardok_recognizer* r, int index) {
  // The whole word is replaced, so the UTF-8 bit is gone until mardok_extract_run sets it again
  // for its run.
  r->mode_flags = index ? MARDOK_MODES_INDEXING : MARDOK_MODES_QUERYING;
}

int mardok_wants_second_analysis(const mardok_word* w) {
  if (w->count < 2) return 0;
  const mardok_analysis* a = &w->analyses[0];
  const mardok_analysis* b = &w->analyses[1];
  const int one_noun[1] = {NN};
  // With a bare noun on one side the other analysis alone decides: NN against NN JO gives 1, NN
  // against NN gives 0. No row of kPairs is a bare noun, so returning here skips no match.
  if (tags_are(a, one_noun, 1)) return is_noun_variant(b);
  if (tags_are(b, one_noun, 1)) return is_noun_variant(a);
  for (const auto& p : kPairs) {
    if (tags_are(a, p[0].tags, p[0].n) && tags_are(b, p[1].tags, p[1].n)) return 1;
    if (tags_are(b, p[0].tags, p[0].n) && tags_are(a, p[1].tags, p[1].n)) return 1;
  }
  return 0;
}

int mardok_recognize_words(mardok_recognizer* r, mardok_sentence* s) {
  // In line-by-line calls a run is a line, and the word number starts again at 0 in each.
  if (r->line_by_line) r->word_number = 0;
  for (int32_t i = 0; i < s->count; i++) {
    const mardok_word* w = &s->words[i];
    mardok_word_context* c = &r->word;
    c->word_text = w->text;
    c->word_as_written = w->text2;
    // A text_length of 0 or less means the length was not recorded, so it is measured.
    c->word_length = w->text_length > 0 ? w->text_length : (int32_t)strlen(w->text);
    c->word_offset = w->offset;
    const mardok_array* places = &r->analyzer.word_places;
    // word_places runs parallel to the analyser's own sentence. For another sentence, or an index
    // past its end, there are no places to use.
    c->places = s == &r->analyzer.sentence && i < places->count
                    ? mardok_array_at<mardok_text_places>(places, i)
                    : nullptr;
    // An empty record is turned into null, so later code has one test for "no places".
    if (c->places != nullptr && c->places->count == 0) c->places = nullptr;
    if (w->count > 0) {
      int rc = recognize_analysis(r, &w->analyses[0]);
      if (rc < 0) return rc;
      // Most words have one analysis: they are not handed to the test.
      if ((r->mode_flags & MARDOK_MODE_INDEX) && w->count >= 2 && mardok_wants_second_analysis(w)) {
        rc = recognize_analysis(r, &w->analyses[1]);
        if (rc < 0) return rc;
      }
    }
    // A word without an analysis yields no terms but still takes a number, so the positions of the
    // words after it stay true.
    r->word_number++;
  }
  r->run_number++;
  return 0;
}

int mardok_token_bytes(char* msg, const uint32_t* codes, int n_codes, int in_cs, int out_cs, char* dst, int capacity,
                       int* n) {
  char tmp[4 * 256 + 8];
  int k = 0;
  // Codes past the 256th are dropped, which keeps tmp large enough: at most 4 bytes per code and a
  // terminator.
  if (n_codes > 256) n_codes = 256;
  for (int i = 0; i < n_codes; i++) {
    int len = 0;
    if (in_cs == MARDOK_CHARSET_UTF8) {
      mardok_utf8_encode(tmp + k, &len, codes[i]);
    } else {
      char b[3];
      mardok_code_to_bytes(b, codes[i]);
      len = (int)strlen(b);
      memcpy(tmp + k, b, (size_t)len);
    }
    k += len;
  }
  tmp[k] = 0;
  if (in_cs == out_cs) {
    // Cut to leave room for the terminator: 12 bytes into a capacity of 10 keep 9. The capacity
    // must be at least 1.
    if (k >= capacity) k = capacity - 1;
    memcpy(dst, tmp, (size_t)k);
    dst[k] = 0;
    *n = k;
    return 0;
  }
  int rc = in_cs == MARDOK_CHARSET_KSC ? mardok_ksc_to_utf8(msg, tmp, k, dst, capacity, n)
                                       : mardok_utf8_to_ksc(msg, tmp, k, dst, capacity, n);
  return rc < 0 ? rc : 0;
}

int mardok_extract_run(mardok_recognizer* r, char* msg, _term_data** found, int32_t* n_found, uint32_t* const* texts,
                       int32_t n, const uint32_t* kinds, const int32_t* offsets, const char* text, int64_t length,
                       int in_cs, int out_cs) {
  // Needs the option, a query-side call and at most 3 tokens in the run.
  int short_query = (r->option_flags & MARDOK_OPT_SHORT_QUERY) && (r->mode_flags & MARDOK_MODE_QUERY) && n <= 3;
  if (out_cs == MARDOK_CHARSET_UTF8) r->mode_flags |= MARDOK_MODE_UTF8;
  else r->mode_flags &= ~(uint32_t)MARDOK_MODE_UTF8;
  mardok_sentence* s = nullptr;
  int rc = mardok_analyze_run(&r->analyzer, msg, texts, n, kinds, offsets, in_cs, out_cs, short_query, &s);
  int32_t first_word = r->word_number;
  if (rc == 0 && s != nullptr) rc = mardok_recognize_words(r, s);
  if (rc == 0 && s != nullptr && (r->option_flags & MARDOK_OPT_NER))
    rc = mardok_run_ner(r, msg, texts, n, offsets, s, first_word, text, length, in_cs, out_cs);
  *found = mardok_array_at<_term_data>(&r->found, 0);
  *n_found = r->found.count;
  // A positive code from mardok_analyze_run skips both the term rules and the named-entity pass,
  // yet the run counts as a success that added nothing.
  return rc < 0 ? rc : 0;
}
