// Word-expression preparation by search method; see fd-or-wprep.h.
#include "src-ts2/fd-or-wprep.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-oplan.h"
#include "src-ts2/fd-or-kmat.h"
#include "src-ts2/fd-or-wexpr.h"
#include "src-ts2/fd-or-wparse.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

namespace {

// Turns a search value into two texts held by the builder: the word expression for the parser and
// the plain keywords. wexpr_prepare clears the builder, unescapes the value and picks one
// preparation by method, then by the keyword-list flag, then by length. Preparations that need
// word analysis run it through extract, which calls on_terms back with an Extraction carrying the
// chosen writer, its options and the status. Lookups in the searched field supply the counters
// that decide stop keywords and rarity. A failed preparation leaves both texts empty and its
// message in place.
constexpr int kNatural = 0;
constexpr int kAnyWord = 1;
constexpr int kSomeWord = 2;
constexpr int kBoolean = 9;
constexpr int kSelect = 10;
constexpr int kSimilar = 11;
constexpr int kSomeWordThruIndex = 13;
constexpr int kNaturalThruIndex = 14;
constexpr int kAllWordNoRank = 15;
constexpr int kAnyWordNoRank = 16;
constexpr int kExact = 19;
constexpr int kSubKeyMatch = 20;
constexpr int kSuperKeyMatch = 21;
constexpr int kProxKeyMatch = 22;
constexpr int kBipartKeyMatch = 23;
constexpr int kTripartKeyMatch = 24;
constexpr int kQuadraPartKeyMatch = 25;
constexpr int kNatural1 = 30;
constexpr int kNatural321 = 35;
constexpr int kUniversal = 5;
// The terms a long query keeps after its first sort.
constexpr int32_t kLongQueryFirstCut = 40;
// The largest 32-bit value, so in an ascending sort by counter a term that could not be looked up
// comes after those found.
constexpr int32_t kNoCounter = 2147483647;

// A configured 0 stands for the default. Taken literally it would make a stop keyword of each key
// with at least one posting.
int32_t stop_threshold() {
  int32_t t = conf_live(ts_conf()->keyword_stop_threshold);
  return t != 0 ? t : RDPT_DEFAULT_STOP_THRESHOLD;
}

// The two counters of a term's key in the field; -1 when it cannot be
// looked up (no such key, or a failure).
int key_counters(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* term, int32_t* posts, int32_t* df) {
  *posts = 0;
  *df = 0;
  // With nothing to look up, -1 makes the callers treat the term as ordinary: no stop keyword, and
  // kNoCounter as its rarity.
  if (b->reader == nullptr || term == nullptr || term[0] == 0) return -1;
  int32_t key_no = -1;
  // Saved and put back by a plain copy: every field of an entry looks its
  // terms up here, and most find no key.
  char saved[SY_MSG_SIZE];
  rdpt_copy_text_bounded(saved, sizeof saved, b->msg);
  int st = rdpt_find_exact_key(b->reader, field_no, term, (int)strlen(term), &key_no);
  if (st == 0) st = rdpt_key_counters(b->reader, key_no, posts, df);
  // A failed lookup is an ordinary term, not a failure of the query.
  if (st < 0) rdpt_copy_text_bounded(b->msg, SY_MSG_SIZE, saved);
  return st == 0 ? 0 : -1;
}

int32_t second_counter(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* term) {
  int32_t posts = 0, df = 0;
  return key_counters(b, field_no, term, &posts, &df) == 0 ? df : kNoCounter;
}

// Looks for the letter anywhere in the term, unlike wexpr_term_is_untagged, which asks for it as
// the last byte.
int has_av(const char* t) { return strchr(t, 'A') != nullptr || strchr(t, 'V') != nullptr; }

// Orders items 0..n-1 by (group, key) ascending, ties in item order;
// group[i] is 0 or 1. 0, or -1 without room.
int stable_order(C_WORD_EXPR_BUILDER* b, int32_t* order, const int32_t* group, const int32_t* key, int32_t n) {
  // The 8 extra bytes keep the request above zero when n is 0, which a value without terms brings
  // about.
  int32_t* keys = (int32_t*)smem_alloc(&b->pool, 4 * (int64_t)n + 8);
  if (keys == nullptr) return -1;
  int32_t k = 0;
  // Collects group 0 and then group 1, each as its own stretch of order and keys, so sorting one
  // stretch never mixes the groups.
  for (int g = 0; g < 2; g++) {
    int32_t start = k;
    for (int32_t i = 0; i < n; i++)
      if (group[i] == g) {
        order[k] = i;
        keys[k] = key[i];
        k++;
      }
    nrqs_sort_by_int_key(order + start, keys + start, k - start);
    // Equal keys now stand together, and sorting their item numbers puts ties back in item order.
    // With keys 5, 3, 5 in one group the key sort may give items 1, 2, 0; the run of the two fives
    // is then reordered, giving 1, 0, 2.
    for (int32_t a = start; a < k;) {
      int32_t e = a + 1;
      while (e < k && keys[e] == keys[a]) e++;
      nrqs_sort_int(order + a, e - a);
      a = e;
    }
  }
  return 0;
}

// What the extraction callbacks write.
enum Writer { kTerms, kPhrase, kBooleanPhrase, kCollect };

// State shared between extract and the callback. on_terms returns nothing, so a writer's failure
// travels back in status.
struct Extraction {
  C_WORD_EXPR_BUILDER* b;
  Writer writer;
  int32_t field_no;
  const char* op;
  T_TERM_WRITE how;
  int merged;  // query-document records: positions and offsets are pointers
  int status;
  // kCollect: copies of the terms with their occurrence counts.
  char** texts;
  int32_t* counts;
  int32_t collected;
};

int32_t position_of(const Extraction* x, const _term_data& t) {
  if (x->merged) return t.positions != nullptr ? (int32_t) * (const uint16_t*)t.positions : 0;
  return sy_term_slot_value(t.positions);
}

// Used by the phrase writer, which applies these two rules itself. write_terms leaves them to
// wexpr_write_terms, which gets the same settings in how.
int skip_term(Extraction* x, const char* text) {
  if (x->how.skip_tagged && !wexpr_term_is_untagged(text)) return 1;
  return wexpr_is_stop_keyword(x->b, x->field_no, text);
}

// Adds to each term its query position and its second counter in the field, since
// wexpr_write_terms grades by rarity but has no reader of its own. The texts are borrowed, not
// copied, because they are used up before the callback returns.
void write_terms(Extraction* x, _term_data* terms, int count) {
  T_WEXPR_TERM* t = (T_WEXPR_TERM*)smem_alloc(&x->b->pool, (int64_t)sizeof(T_WEXPR_TERM) * count);
  if (t == nullptr) {
    x->status = -1;
    return;
  }
  for (int i = 0; i < count; i++) {
    t[i].text = terms[i].text;
    t[i].position = position_of(x, terms[i]);
    t[i].counter = second_counter(x->b, x->field_no, terms[i].text);
  }
  int32_t written = 0;
  x->status = wexpr_write_terms(&x->b->expression, &x->how, t, count, &written);
}

// Writes quoted terms with a joiner chosen by position. Terms a and b at position 1 and c at
// position 2 give "a" ~0 "b" ~1 "c" for kPhrase, and "a"~0"b"&"c" for kBooleanPhrase. There "~"
// binds tighter than "&", so the parts of one word stay grouped.
void write_phrase(Extraction* x, _term_data* terms, int count) {
  int written = 0;
  int32_t last = 0;
  for (int i = 0; i < count && x->status == 0; i++) {
    // A skipped term changes neither written nor last, so no joiner is left without a term on both
    // sides.
    if (skip_term(x, terms[i].text)) continue;
    int32_t pos = position_of(x, terms[i]);
    if (written > 0) {
      // Under BOOLEAN the parts of one word still stand at one location.
      const char* join = pos == last ? (x->writer == kBooleanPhrase ? "~0" : " ~0 ")
                                     : (x->writer == kBooleanPhrase ? "&" : " ~1 ");
      x->status = wmbuf_append_text(&x->b->expression, join);
    }
    if (x->status == 0) x->status = wmbuf_append_text(&x->b->expression, "\"");
    if (x->status == 0) x->status = wmbuf_append_text(&x->b->expression, terms[i].text);
    if (x->status == 0) x->status = wmbuf_append_text(&x->b->expression, "\"");
    last = pos;
    written++;
  }
}

// Copies the texts into the builder's pool because prepare_long_query reads them after the
// extraction has returned.
void collect_terms(Extraction* x, _term_data* terms, int count) {
  x->texts = (char**)smem_alloc(&x->b->pool, (int64_t)sizeof(char*) * count);
  x->counts = (int32_t*)smem_alloc(&x->b->pool, 4 * (int64_t)count);
  if (x->texts == nullptr || x->counts == nullptr) {
    x->status = -1;
    return;
  }
  for (int i = 0; i < count; i++) {
    char* copy = (char*)smem_alloc(&x->b->pool, (int64_t)terms[i].length + 1);
    if (copy == nullptr) {
      x->status = -1;
      return;
    }
    // The copy goes by length and gets its own terminator, as the later steps treat the text as a
    // zero-ended string.
    memcpy(copy, terms[i].text, (size_t)terms[i].length);
    copy[terms[i].length] = 0;
    x->texts[i] = copy;
    x->counts[i] = terms[i].count;
  }
  // Set only once all the copies exist, so collected never counts a missing text.
  x->collected = count;
}

void on_terms(_term_data* terms, int count, void* user) {
  Extraction* x = (Extraction*)user;
  // After a failure further batches are ignored, which keeps the first error. An empty batch is no
  // error: the expression simply does not grow.
  if (x->status != 0 || terms == nullptr || count <= 0) return;
  switch (x->writer) {
    case kTerms:
      write_terms(x, terms, count);
      break;
    case kPhrase:
    case kBooleanPhrase:
      write_phrase(x, terms, count);
      break;
    case kCollect:
      collect_terms(x, terms, count);
      break;
  }
}

// The inputs of one preparation. By the time it is filled, the language has already been replaced
// by kUniversal for a UNIVERSAL field.
struct Request {
  const char* value;  // unescaped
  int method;
  int32_t distance;
  int32_t field_no;
  int language;
  int charset;
  int level;
};

void setup_writer(C_WORD_EXPR_BUILDER* b, Extraction* x, Writer w, const Request& q, const char* op) {
  // Clears status, collected and join_split, so an Extraction must be set up anew before each
  // extract and join_split may be set only afterwards.
  memset(x, 0, sizeof *x);
  x->b = b;
  x->writer = w;
  x->field_no = q.field_no;
  x->op = op;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(b->table);
  x->how.op = op;
  // Without a search context the cut, the grading and the skipping of tagged terms are off.
  x->how.cut_off = c != nullptr ? c->level_cutoff : 0;
  x->how.grading = c != nullptr ? c->level_clamp : 0;
  x->how.skip_tagged = c != nullptr ? c->drop_predicate_terms : 0;
  x->how.stop_action = conf_live(ts_conf()->keyword_stop_action);
  x->how.stop_threshold = conf_live(ts_conf()->keyword_stop_threshold);
  x->how.relevant = b->table != nullptr && b->table->state != nullptr ? b->table->state->relevant[1] : nullptr;
}

// Runs the analysis of length bytes of text, which need not be zero-ended there: callers pass
// stretches from the middle of a value. Query-document extraction goes straight to the module, the
// rest through the builder's analysis memo.
int extract(Extraction* x, const char* text, int32_t length, const Request& q, int level, int document) {
  int st = document ? oplan_extract_keyword_from_query_document(x->b->msg, on_terms, x, text, length, q.language,
                                                                q.charset, level, OPLAN_FLAG_PLAIN)
                    : termmemo_extract(&x->b->analysis, oplan_extract_keyword_from_query_string, x->b->msg,
                                       on_terms, x, text, length, q.language, q.charset, level, OPLAN_FLAG_PLAIN);
  if (st < 0) return st;
  // The module can succeed although the callback failed, so the writer's status is checked as
  // well.
  return x->status < 0 ? -1 : 0;
}

// A block of the builder's pool, with the site's own failure text.
char* pool_block(C_WORD_EXPR_BUILDER* b, int64_t size, const char* site) {
  char* p = (char*)smem_alloc(&b->pool, size);
  if (p == nullptr) sy_msg(b->msg, "cannot allocate %d bytes (%s)", (int)size, site);
  return p;
}

// Room for size bytes in one of the builder's texts, with the site's own
// failure text: each preparation takes its buffers before it writes.
int reserve(C_WORD_EXPR_BUILDER* b, C_WORK_BUFFER* w, int64_t size, const char* site) {
  if (wmbuf_reserve(w, size) == 0) return 0;
  return sy_msg(b->msg, "cannot allocate %d bytes (%s)", (int)size, site);
}

int64_t twice(const char* value) { return 2 * (int64_t)strlen(value) + 1024; }

// For SELECT and EXACT the unescaped value serves unchanged as both expression and keywords.
int copy_both(C_WORD_EXPR_BUILDER* b, const char* value) {
  const int64_t size = (int64_t)strlen(value) + 1;
  if (reserve(b, &b->expression, size, "C57332") < 0 || reserve(b, &b->keywords, size, "C57333") < 0) return -1;
  if (wmbuf_set_text(&b->expression, value) < 0) return -1;
  return wmbuf_set_text(&b->keywords, value);
}

// The words of a stripped text one blank apart, none at either end: the
// operators and markers leave runs of blanks behind.
void squeeze_blanks(char* text) {
  // Works in place, since out never gets ahead of p. Only the blank character is squeezed: "  a
  // b " becomes "a b", while tabs stay.
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (*p == ' ' && (out == text || out[-1] == ' ')) continue;
    *out++ = *p;
  }
  if (out > text && out[-1] == ' ') out--;
  *out = 0;
}

// Has to run after the expression is complete. The keywords are what remains of it, so words left
// out of the expression are missing here too: "cat & dog" gives "cat dog".
int keywords_from_expression(C_WORD_EXPR_BUILDER* b) {
  if (wmbuf_set_text(&b->keywords, b->expression.data != nullptr ? b->expression.data : "") < 0) return -1;
  if (b->keywords.data != nullptr) {
    wexpr_strip_operators(b->keywords.data);
    squeeze_blanks(b->keywords.data);
    // Both steps above shorten the text behind the buffer's back, so its length is measured again.
    b->keywords.length = (int32_t)strlen(b->keywords.data);
  }
  return 0;
}

// The blank-separated words of `text` joined by the method's operator into
// the expression, stop keywords left out; unchanged for a method without
// an operator.
int join_words(C_WORD_EXPR_BUILDER* b, const char* text, int method, int32_t distance, int32_t field_no) {
  char op[WEXPR_OPERATOR_SIZE];
  int32_t op_len = 0;
  // For a method without an operator the text goes in as written, stop keywords included.
  if (wexpr_join_operator(method, distance, op, &op_len) < 0) return wmbuf_set_text(&b->expression, text);
  if (wmbuf_set_text(&b->expression, "") < 0) return -1;
  // Sized from the whole text, so even a text that is one single word fits.
  char* word = pool_block(b, (int64_t)strlen(text) + 1024, "C57321");
  if (word == nullptr) return -1;
  const char* cursor = text;
  int written = 0;
  while (qtok_next_word(&cursor, word)) {
    if (wexpr_is_stop_keyword(b, field_no, word)) continue;
    // The operator depends on words written, not words read. If b is a stop keyword, "a b c" with
    // " & " gives "a & c", and a leading stop keyword leaves no operator in front.
    if (written > 0 && wmbuf_append(&b->expression, op, op_len) < 0) return -1;
    if (wmbuf_append_text(&b->expression, word) < 0) return -1;
    written++;
  }
  return 0;
}

// The value already is a list of words, so no word analysis takes place. The keywords keep the
// value as written, while the expression leaves stop keywords out.
int prepare_keyword_list(C_WORD_EXPR_BUILDER* b, const Request& q) {
  if (reserve(b, &b->keywords, (int64_t)strlen(q.value) + 1, "C57323") < 0 ||
      reserve(b, &b->expression, twice(q.value), "C57324") < 0)
    return -1;
  if (wmbuf_set_text(&b->keywords, q.value) < 0) return -1;
  return join_words(b, q.value, q.method, q.distance, q.field_no);
}

// Everything outside quotes as written; each phrase replaced by its
// keywords joined by "&" (" ~1 " inside parentheses for UNIVERSAL fields).
int prepare_boolean(C_WORD_EXPR_BUILDER* b, const Request& q) {
  if (reserve(b, &b->keywords, (int64_t)strlen(q.value) + 1, "C57330") < 0) return -1;
  // Here the keywords come from the value and not from the finished expression, so they still hold
  // the stop keywords that the phrase writer leaves out.
  if (wmbuf_set_text(&b->keywords, q.value) < 0) return -1;
  wexpr_strip_operators(b->keywords.data);
  squeeze_blanks(b->keywords.data);
  b->keywords.length = (int32_t)strlen(b->keywords.data);
  if (reserve(b, &b->expression, twice(q.value), "C57331") < 0) return -1;
  if (wmbuf_set_text(&b->expression, "") < 0) return -1;
  for (const char* p = q.value; *p != 0;) {
    const char* quote = strchr(p, '"');
    // No quote is left, so the rest, operators included, is copied unchanged and the work is done.
    if (quote == nullptr) return wmbuf_append_text(&b->expression, p);
    if (wmbuf_append(&b->expression, p, (int32_t)(quote - p)) < 0) return -1;
    const char* close = strchr(quote + 1, '"');
    if (close == nullptr) {  // an unclosed quote is dropped
      p = quote + 1;
      continue;
    }
    // Moved past the phrase before it is handled, so each continue below resumes behind the
    // closing quote.
    p = close + 1;
    if (close == quote + 1) continue;  // an empty phrase vanishes
    const int64_t phrase = close - quote - 1;
    if (q.language == kUniversal) {
      char* copy = pool_block(b, phrase + 1, "C07322");
      if (copy == nullptr || reserve(b, &b->expression, b->expression.length + 2 * phrase + 1024, "C17322") < 0)
        return -1;
      memcpy(copy, quote + 1, (size_t)phrase);
      copy[phrase] = 0;
      const char* end = copy + phrase;
      // The parentheses keep the phrase one operand. Without them x ! "ab cd" would be read as (x
      // ! ab) ~1 cd, because "!" binds tighter than "~".
      if (wmbuf_append_text(&b->expression, "(") < 0) return -1;
      int words = 0;
      for (const char* w = copy; w < end;) {
        while (w < end && strchr(" \t\r\n", *w) != nullptr) w++;
        const char* e = w;
        while (e < end && strchr(" \t\r\n", *e) == nullptr) e++;
        // Only trailing blanks were left, so there is no further word.
        if (e == w) break;
        if (words++ > 0 && wmbuf_append_text(&b->expression, " ~1 ") < 0) return -1;
        if (wmbuf_append(&b->expression, w, (int32_t)(e - w)) < 0) return -1;
        w = e;
      }
      if (wmbuf_append_text(&b->expression, ")") < 0) return -1;
      continue;
    }
    // The phrase is added to what is already written, so the request counts the present length as
    // well.
    if (reserve(b, &b->expression, b->expression.length + 2 * phrase + 1024, "C57322") < 0) return -1;
    Extraction x;
    setup_writer(b, &x, kBooleanPhrase, q, "&");
    // The compound level is fixed at 2 here, whatever level the caller passed; prepare_norank does
    // the same.
    if (extract(&x, quote + 1, (int32_t)(close - quote - 1), q, 2, 0) < 0) return -1;
  }
  return 0;
}

// The replacement of one word by the method's key match.
int rewrite_word(C_WORD_EXPR_BUILDER* b, const Request& q, const char* word, const char** out) {
  C_KEY_MATCH_REWRITER* k = &b->kmr;
  switch (q.method) {
    case kSubKeyMatch:
      return kmr_subkey(k, out, q.field_no, word, q.charset);
    case kSuperKeyMatch:
      return kmr_superkey(k, out, q.field_no, word);
    case kProxKeyMatch:
      return kmr_same(k, out, q.field_no, word);
    case kBipartKeyMatch:
      return kmr_bipart(k, out, q.field_no, word, q.charset);
    case kTripartKeyMatch:
      return kmr_tripart(k, out, q.field_no, word, q.charset);
    // Only methods 20 to 25 reach this switch through wexpr_prepare, so the default stands for
    // kQuadraPartKeyMatch.
    default:
      return kmr_quadpart(k, out, q.field_no, word, q.charset);
  }
}

int prepare_key_match(C_WORD_EXPR_BUILDER* b, const Request& q) {
  const int64_t size = 2 * (int64_t)strlen(q.value) + 1024;
  if (reserve(b, &b->expression, size, "C57334") < 0) return -1;
  char* word = pool_block(b, size, "C57335");
  if (word == nullptr) return -1;
  if (reserve(b, &b->keywords, size, "C57421") < 0) return -1;
  const char* cursor = q.value;
  int written = 0;
  while (qtok_next_word(&cursor, word)) {
    // Starts as the word itself, which is what gets written if the rewriter leaves the pointer
    // alone.
    const char* replacement = word;
    if (rewrite_word(b, q, word, &replacement) < 0) return -1;
    // The expression is already empty at the first word because wexpr_prepare cleared it. Each
    // replacement is appended before the next word is rewritten, so it need not outlast that call.
    if (written++ > 0 && wmbuf_append_text(&b->expression, " & ") < 0) return -1;
    if (wmbuf_append_text(&b->expression, replacement) < 0) return -1;
  }
  return keywords_from_expression(b);
}

int prepare_norank(C_WORD_EXPR_BUILDER* b, const Request& q) {
  if (reserve(b, &b->keywords, twice(q.value), "C7132") < 0 ||
      reserve(b, &b->expression, twice(q.value), "C7133") < 0)
    return -1;
  if (wmbuf_set_text(&b->expression, "") < 0) return -1;
  Extraction x;
  // Whatever the operator table says for the method, terms are joined by " & ". join_split stays
  // 0, so the parts of a cut word are not grouped.
  setup_writer(b, &x, kTerms, q, " & ");
  if (extract(&x, q.value, (int32_t)strlen(q.value), q, 2, 0) < 0) return -1;
  return keywords_from_expression(b);
}

int long_query_method(int method) {
  return method == kNatural || method == kAnyWord || method == kSomeWord || method == kSomeWordThruIndex ||
         method == kNaturalThruIndex || (method >= kNatural1 && method <= kNatural321);
}

// Reduces a long value to a few words in two sorts: the first picks up to 40 terms by their weight
// in the value, the second orders those by rarity in the field. Only the second needs index
// lookups, so their number stays bounded however long the value is.
int prepare_long_query(C_WORD_EXPR_BUILDER* b, const Request& q) {
  if (reserve(b, &b->keywords, twice(q.value), "C57327") < 0 ||
      reserve(b, &b->expression, twice(q.value), "C57328") < 0)
    return -1;
  Extraction x;
  setup_writer(b, &x, kCollect, q, " | ");
  // The configured level is indexed by language, so a language outside that table falls back to 2.
  int level = q.language >= 0 && q.language < CONF_LANG_COUNT ? ts_conf()->lang[q.language].query_compound_level : 2;
  if (extract(&x, q.value, (int32_t)strlen(q.value), q, level, 1) < 0) return -1;
  int32_t n = x.collected;
  int32_t* order = (int32_t*)smem_alloc(&b->pool, 4 * (int64_t)n + 8);
  int32_t* group = (int32_t*)smem_alloc(&b->pool, 4 * (int64_t)n + 8);
  int32_t* key = (int32_t*)smem_alloc(&b->pool, 4 * (int64_t)n + 8);
  int32_t* kept = (int32_t*)smem_alloc(&b->pool, 4 * (int64_t)n + 8);
  if (order == nullptr || group == nullptr || key == nullptr || kept == nullptr) return -1;
  // Terms with "A" or "V" first, then the most frequent in the value.
  for (int32_t i = 0; i < n; i++) {
    group[i] = has_av(x.texts[i]) ? 0 : 1;
    // Negated so that the ascending sort puts frequent terms first: counts 1, 4, 2 become -1, -4,
    // -2 and give the order 1, 2, 0.
    key[i] = -x.counts[i];
  }
  if (stable_order(b, order, group, key, n) < 0) return -1;
  int32_t m = n < kLongQueryFirstCut ? n : kLongQueryFirstCut;
  // Saved because the second sort overwrites order. From here on order holds places in kept, not
  // term numbers, hence kept[order[i]] below.
  for (int32_t i = 0; i < m; i++) kept[i] = order[i];
  // Of those, terms without "A" or "V" first, then the rarest in the field.
  for (int32_t i = 0; i < m; i++) {
    const char* t = x.texts[kept[i]];
    // The groups are swapped against the first sort: terms with "A" or "V" were favoured for the
    // 40 places but are now the first to fall to the final limit.
    group[i] = has_av(t) ? 1 : 0;
    key[i] = second_counter(b, q.field_no, t);
  }
  if (stable_order(b, order, group, key, m) < 0) return -1;
  int32_t limit = conf_live(ts_conf()->long_query_max_keyword_count);
  // Fewer terms than the configured maximum may be left, and order is valid only up to m.
  if (limit > m) limit = m;
  if (wmbuf_set_text(&b->keywords, "") < 0) return -1;
  int written = 0;
  for (int32_t i = 0; i < limit; i++) {
    const char* t = x.texts[kept[order[i]]];
    // Stop keywords still use up places under the limit: with a limit of 10 and two of them among
    // the first ten, eight words are written.
    if (wexpr_is_stop_keyword(b, q.field_no, t)) continue;
    if (written++ > 0 && wmbuf_append_text(&b->keywords, " ") < 0) return -1;
    if (wmbuf_append_text(&b->keywords, t) < 0) return -1;
  }
  // Joined the way SIMILAR joins words, not by the query's own method. Reading from the keywords
  // while writing works because join_words changes only the expression.
  return join_words(b, b->keywords.data != nullptr ? b->keywords.data : "", kSimilar, -1, q.field_no);
}

// Runs and phrases of the value joined by the method's operator.
int prepare_general(C_WORD_EXPR_BUILDER* b, const Request& q) {
  char op[WEXPR_OPERATOR_SIZE];
  int32_t op_len = 0;
  // Unlike join_words, this path cannot do without an operator, so such a method ends here with an
  // error.
  if (wexpr_join_operator(q.method, q.distance, op, &op_len) < 0) return wexpr_unknown_method(b->msg, q.method);
  if (reserve(b, &b->keywords, twice(q.value), "C57325") < 0 ||
      reserve(b, &b->expression, twice(q.value), "C57326") < 0)
    return -1;
  if (wmbuf_set_text(&b->expression, "") < 0) return -1;
  int joined = 0;  // a segment before wrote a keyword
  // Each round handles one segment, either a quoted phrase or the run up to the next quote. The
  // value red "blue sky" car gives three: a run, a phrase and a run.
  for (const char* p = q.value; *p != 0;) {
    const char* start;
    const char* end;
    Writer w;
    const char* next;
    if (*p == '"') {
      const char* close = strchr(p + 1, '"');
      if (close == nullptr || close == p + 1) {
        // Only this one quote is passed over. After an unclosed quote the remaining text is then
        // read as an ordinary run.
        if (wmbuf_append_text(&b->expression, " ") < 0) return -1;
        p++;
        continue;
      }
      start = p + 1;
      end = close;
      w = kPhrase;
      next = close + 1;
    } else {
      const char* quote = strchr(p, '"');
      start = p;
      end = quote != nullptr ? quote : p + strlen(p);
      w = kTerms;
      next = end;
    }
    // The operator goes in front only when the segment writes a keyword
    // after it, so that no operator is ever left without its operand.
    const int32_t before = b->expression.length;
    if (joined && wmbuf_append(&b->expression, op, op_len) < 0) return -1;
    const int32_t after_op = b->expression.length;
    Extraction x;
    setup_writer(b, &x, w, q, op);
    // A word the module cuts into parts is found where its parts stand
    // together; the no-rank reads carry no locations to tell, and the
    // n-gram cut of UNIVERSAL fields has no such words.
    x.how.join_split = q.method != kAnyWordNoRank && q.language != kUniversal;
    if (extract(&x, start, (int32_t)(end - start), q, q.level, 0) < 0) return -1;
    // Nothing was written after the operator, for instance because the segment held only stop
    // keywords, so the operator is taken back. With "red" and " & " the length goes from 3 to 6
    // and returns to 3. The terminator is put back too, as later steps read the text as a string.
    if (b->expression.length == after_op) {
      b->expression.length = before;
      if (b->expression.data != nullptr) b->expression.data[before] = 0;
    } else {
      joined = 1;
    }
    p = next;
  }
  return keywords_from_expression(b);
}

}  // namespace

// The message buffer, table and reader are borrowed: wexpr_builder_free releases none of them, so
// they must outlive the builder's use.
void wexpr_builder_init(C_WORD_EXPR_BUILDER* b, char* msg, C_TABLE_HANDLE* h, C_POSTING_READER* reader) {
  b->msg = msg;
  b->table = h;
  b->reader = reader;
  smem_init(&b->pool, msg);
  wmbuf_init(&b->expression, msg);
  wmbuf_init(&b->keywords, msg);
  kmr_init(&b->kmr, msg, h);
  // Set after kmr_init, which is not given the reader.
  b->kmr.reader = reader;
  termmemo_init(&b->analysis);
}

void wexpr_builder_free(C_WORD_EXPR_BUILDER* b) {
  smem_free(&b->pool);
  wmbuf_free(&b->expression);
  wmbuf_free(&b->keywords);
  // A reset holds nothing afterwards: it is also the rewriter's release.
  kmr_reset(&b->kmr);
  termmemo_close(&b->analysis);
}

void wexpr_share_analysis(C_WORD_EXPR_BUILDER* b, int on) {
  if (on)
    termmemo_open(&b->analysis);
  else
    termmemo_close(&b->analysis);
}

// Never null. The text belongs to the builder and holds only until the next wexpr_prepare or
// wexpr_builder_free.
const char* wexpr_expression(const C_WORD_EXPR_BUILDER* b) {
  return b->expression.data != nullptr ? b->expression.data : "";
}

const char* wexpr_keyword_text(const C_WORD_EXPR_BUILDER* b) {
  return b->keywords.data != nullptr ? b->keywords.data : "";
}

// Applies only while the configured action is RDPT_STOP_EMPTY, and looks at the first counter, not
// the one used for rarity. A term that cannot be found is never a stop keyword.
int wexpr_is_stop_keyword(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* term) {
  if (conf_live(ts_conf()->keyword_stop_action) != RDPT_STOP_EMPTY) return 0;
  int32_t posts = 0, df = 0;
  if (key_counters(b, field_no, term, &posts, &df) < 0) return 0;
  // Strictly above: with a threshold of 1000, a key with 1000 postings is kept and one with 1001
  // is left out.
  return posts > stop_threshold() ? 1 : 0;
}

int wexpr_prepare(C_WORD_EXPR_BUILDER* b, const char* value, int method, int32_t distance, int32_t field_no,
                  int keyword_list, int language, int charset, int compound_level) {
  // Rewinds the pool before anything else, so blocks of the preceding preparation must no longer
  // be in use.
  smem_reset(&b->pool);
  wmbuf_set_text(&b->expression, "");
  wmbuf_set_text(&b->keywords, "");
  kmr_begin_value(&b->kmr);
  uint32_t flags = 0, second = 0;
  if (ts2ftbl_field_type(b->table, b->msg, field_no, &flags, &second) < 0) return -1;
  // The field's type overrides the caller's language. This must come before the Request is filled,
  // because the preparations test for kUniversal there.
  if (flags & FT_UNIVERSAL) language = kUniversal;
  if (value == nullptr) value = "";
  const int64_t size = (int64_t)strlen(value) + 1;
  // Unescaping only ever drops backslashes, so the length of the original is enough.
  char* plain = (char*)smem_alloc(&b->pool, size);
  if (plain == nullptr) return sy_msg(b->msg, "cannot allocate %d bytes (C84154)", (int)size);
  wexpr_unescape(plain, value);
  Request q = {plain, method, distance, field_no, language, charset, compound_level};
  int st;
  // The first match wins, so the keyword-list flag has no effect on BOOLEAN, SELECT, EXACT, the
  // key matches or the no-rank AND. The long-query test counts bytes of the unescaped value and
  // needs more than the configured length, not just as many.
  if (method == kBoolean)
    st = prepare_boolean(b, q);
  else if (method == kSelect || method == kExact)
    st = copy_both(b, plain);
  else if (method >= kSubKeyMatch && method <= kQuadraPartKeyMatch)
    st = prepare_key_match(b, q);
  else if (method == kAllWordNoRank)
    st = prepare_norank(b, q);
  else if (keyword_list == 1)
    st = prepare_keyword_list(b, q);
  else if ((int64_t)strlen(plain) > conf_live(ts_conf()->long_query_min_length) && long_query_method(method))
    st = prepare_long_query(b, q);
  else
    st = prepare_general(b, q);
  if (st < 0) {
    // Nothing half-built is handed on.
    char saved[SY_MSG_SIZE];
    // The message is set aside while the texts are cleared, so the caller still sees the cause
    // even if clearing writes a message of its own.
    snprintf(saved, sizeof saved, "%s", b->msg);
    wmbuf_set_text(&b->expression, "");
    wmbuf_set_text(&b->keywords, "");
    snprintf(b->msg, SY_MSG_SIZE, "%s", saved);
    return -1;
  }
  return 0;
}
