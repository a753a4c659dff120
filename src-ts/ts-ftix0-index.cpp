// The field indexer: what one value yields by its field's type, handed to
// the sinks; with the list, paragraph and link procedures.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kFtix0IndexTag[] = "src-ts/ts-ftix0";
const int kStackItems = 64;
const int kLanguageUniversal = 5;

// Null selects the cutter of ts-oplan, a choice cut_words makes anew at each call. The release
// stores in the setters pair with the acquire loads here and below.
std::atomic<ftix_word_cutter> g_whole{nullptr};
std::atomic<ftix_word_cutter> g_lines{nullptr};
// The media pointers have no fallback: ftix_index_field turns a null one into an error message.
std::atomic<ftix_media_indexer> g_image{nullptr};
std::atomic<ftix_media_indexer> g_audio{nullptr};

// The arguments of one ftix_index_field call, bundled for the procedures below. It lives on that
// call's stack and owns none of what it points to.
struct T_INDEXING {
  int session;
  char* msg;
  const T_FIELD_INFO* field;
  uint32_t flags;
  int language;
  int charset;
  const T_TERM_SINKS* sinks;
};

// Returns 0 once the sink has been called, whatever the sink met: a posting sink keeps its failure
// in its T_POSTING, where run_set picks it up afterwards.
int key_sink(const T_INDEXING& x, const char* key, int length, const char* source) {
  ftix_key_sink sink = (x.flags & FT_UNIQUE) ? x.sinks->unique_key : x.sinks->key;
  if (sink == nullptr) return sy_msg(x.msg, "no key sink for field %s.", x.field->name);
  sink(key, length, source, x.sinks->user);
  return 0;
}

// The terms a line-by-line cut hands over, each with its places as far as
// they ascend, passed on in batches.
struct T_ASCENDING {
  term_callback callback;
  void* user;
};

// Works on copies in batches of 64, so the cutter's own array keeps its counts. Each copy's count
// shrinks to the leading run of places that do not fall: 3, 7, 7, 2, 9 keeps three, as 2 is below
// 7. Terms without places are cut to a count of at most 1.
void ascending_places(_term_data* terms, int count, void* user) {
  const T_ASCENDING* a = (const T_ASCENDING*)user;
  _term_data batch[kStackItems];
  for (int from = 0; from < count; from += kStackItems) {
    const int n = count - from < kStackItems ? count - from : kStackItems;
    for (int i = 0; i < n; i++) {
      batch[i] = terms[from + i];
      const uint16_t* at = (const uint16_t*)batch[i].positions;
      int kept = 1;
      while (at != nullptr && kept < batch[i].count && at[kept - 1] <= at[kept]) kept++;
      if (batch[i].count > kept) batch[i].count = kept;
    }
    a->callback(batch, n, a->user);
  }
}

// Words of a text through the language seam.
int cut_words(char* msg, uint32_t field_flags, term_callback callback, void* user, const char* text, int length,
              int language, int charset, int flags, bool lines) {
  // This must come before the lookup below, so that the compound level is the one set for the
  // language really used.
  if (field_flags & FT_UNIVERSAL) language = kLanguageUniversal;
  int compound = 0;
  // A language code outside the table must not index it; such a text is cut with compound level 0.
  if (language >= 0 && language < CONF_LANG_COUNT) compound = ts_conf()->lang[language].document_compound_level;
  ftix_word_cutter cut = (lines ? g_lines : g_whole).load(std::memory_order_acquire);
  if (cut == nullptr) cut = lines ? oplan_index_document_string_lines : oplan_index_document_string;
  if (!lines) return cut(msg, callback, user, text, length, language, charset, compound, flags);
  // The adapter sits in this frame, so the cutter may use it only until it returns.
  T_ASCENDING a = {callback, user};
  return cut(msg, ascending_places, &a, text, length, language, charset, compound, flags);
}

int cut_words(const T_INDEXING& x, const char* text, int length, int flags, bool lines) {
  if (x.sinks->term == nullptr) return sy_msg(x.msg, "no term sink for field %s.", x.field->name);
  return cut_words(x.msg, x.flags, x.sinks->term, x.sinks->user, text, length, x.language, x.charset, flags, lines);
}

int text_mode(uint32_t field_flags) {
  int flags = (field_flags & FT_NAME) ? OPLAN_FLAG_PLAIN | OPLAN_FLAG_NER : OPLAN_FLAG_PLAIN;
  if (field_flags & FT_INITIAL) flags |= OPLAN_FLAG_INITIAL;
  return flags;
}

// Checks and encodes one text, then hands its key over.
int encode_and_post(const T_INDEXING& x, C_WORD_TOKENIZER* t, const char* text, int length, const char* source) {
  // The tokenizer only lends its key buffer here, so callers may pass one that never went through
  // tok_init. A nonzero result of the check is passed on unchanged, and 1 means an empty key in a
  // field that allows null, with nothing handed to the sink.
  const char* key = nullptr;
  int key_length = 0;
  int r = fval_validate_and_encode(x.msg, x.field->name, x.flags, text, length, t->key, &key, &key_length);
  if (r != 0) return r;
  if (key_length == 0 && (x.flags & FT_NULL)) return 1;
  return key_sink(x, key, key_length, source);
}

// Runs over the value twice: the first pass counts the items to size the arrays, the second hands
// each distinct item to the sink. Keys point straight into value, which must outlive the sink
// call.
int index_list(const T_INDEXING& x, const char* value, int length) {
  C_WORD_TOKENIZER t;
  tok_init(&t, value, length, TOK_CASE_NONE);
  const char* item;
  int n = 0, start = 0, count = 0;
  while (tok_next_list_item(&t, &item, &n, &start) == 0) count++;
  if (count == 0) {
    if (x.flags & FT_NULL) return 1;
    return sy_msg(x.msg, "null value not allowed for field '%s'(STRING LIST).", x.field->name);
  }
  int32_t stack_starts[kStackItems], stack_lengths[kStackItems];
  int32_t *starts = stack_starts, *lengths = stack_lengths;
  // Up to 64 items need no heap; 65 take two arrays of 260 bytes each.
  if (count > kStackItems) {
    size_t bytes = sizeof(int32_t) * (size_t)count;
    starts = (int32_t*)sfile_mem_alloc(wsp_heap(), kFtix0IndexTag, __LINE__, bytes);
    if (starts == nullptr) return sy_msg(x.msg, "cannot allocate %d byte (C5624).", 4 * count);
    lengths = (int32_t*)sfile_mem_alloc(wsp_heap(), kFtix0IndexTag, __LINE__, bytes);
    if (lengths == nullptr) {
      sfile_mem_free(wsp_heap(), starts);
      return sy_msg(x.msg, "cannot allocate %d byte (C5625).", 4 * count);
    }
  }
  // The counting pass used the tokenizer up, so it is set to the start of the value again.
  tok_init(&t, value, length, TOK_CASE_NONE);
  int k = 0, r = 0;
  while (r == 0 && tok_next_list_item(&t, &item, &n, &start) == 0 && k < count) {
    bool seen = false;
    // Items x, y, x yield the keys x and y: the third equals the first and is skipped. Without
    // this a unique field would be offered the same key twice for one record. Lengths are compared
    // first, so memcmp only sees items of equal size.
    for (int j = 0; j < k && !seen; j++)
      seen = lengths[j] == n && memcmp(value + starts[j], value + start, (size_t)n) == 0;
    starts[k] = start;
    lengths[k] = n;
    k++;
    if (!seen) r = key_sink(x, value + start, n, value + start);
  }
  // Both arrays are on the heap or neither is, so one test covers the two.
  if (starts != stack_starts) {
    sfile_mem_free(wsp_heap(), starts);
    sfile_mem_free(wsp_heap(), lengths);
  }
  return r;
}

int index_para(const T_INDEXING& x, const char* value, int length) {
  C_WORD_TOKENIZER t;
  tok_init(&t, value, length, TOK_CASE_NONE);
  // Allows for half as many bytes again plus one, 151 for a length of 100. The sum is made in 64
  // bits because it can exceed int for a long value.
  int64_t room = (int64_t)length + length / 2 + 1;
  char* work = t.word;
  if (room > TOK_WORD_SIZE) {
    work = (char*)sfile_mem_alloc(wsp_heap(), kFtix0IndexTag, __LINE__, (size_t)room);
    if (work == nullptr) return sy_msg(x.msg, "cannot allocate %d byte (C5623).", (int)room);
  }
  int n = fval_compact_text(value, length, work);
  int r = encode_and_post(x, &t, work, n, value);
  // The text in work is read by encode_and_post, so it can only go after that call.
  if (work != t.word) sfile_mem_free(wsp_heap(), work);
  return r;
}

// One distinct link text and the number of lines that carry it. The text points into the field's
// value and is not NUL-terminated.
struct T_LINK_ENTRY {
  const char* text;
  int32_t length;
  int32_t count;
};

// Orders link texts over both lengths, so that a text and its prefix are
// two texts.
int link_order(const char* a, int la, const char* b, int lb) {
  int c = memcmp(a, b, (size_t)(la < lb ? la : lb));
  if (c != 0) return c;
  // Equal over the shorter length, the shorter text comes first: "ab" sorts before "abc".
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// Reads a signed decimal number ended by "/"; false when there is none.
bool link_number(const char*& p, const char* end, long* v) {
  bool negative = p < end && *p == '-';
  if (negative) p++;
  const char* digits = p;
  long n = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (n < 1000000000L) n = n * 10 + (*p - '0');
    p++;
  }
  if (p == digits || p >= end || *p != '/') return false;
  // Leaving p behind the slash lets calls follow each other: "-12/5/3/home" gives -12, 5 and 3,
  // with "home" left over. After a false result p may have moved, so the caller drops the line.
  p++;
  *v = negative ? -n : n;
  return true;
}

int index_link(const T_INDEXING& x, const char* value, int length) {
  T_LINK_ENTRY* entries =
      (T_LINK_ENTRY*)sfile_mem_alloc(wsp_heap(), kFtix0IndexTag, __LINE__, sizeof(T_LINK_ENTRY) * FTIX_LINK_ENTRIES);
  if (entries == nullptr) return sy_msg(x.msg, "error 181");
  char* joined = (char*)sfile_mem_alloc(wsp_heap(), kFtix0IndexTag, __LINE__, FTIX_LINK_JOINED);
  if (joined == nullptr) {
    sfile_mem_free(wsp_heap(), entries);
    return sy_msg(x.msg, "error 182");
  }
  int count = 0;
  const char* end = value + length;
  // Gathers distinct link texts in text order, then ranks them by count and cuts the leading ones
  // as one text. Reading stops once the table is full, so later lines do not count even if they
  // repeat a known text.
  for (const char* line = value; line < end && count < FTIX_LINK_ENTRIES;) {
    const char* nl = (const char*)memchr(line, '\n', (size_t)(end - line));
    const char* line_end = nl ? nl : end;
    const char* p = line;
    long a, b, c;
    // Advanced before the checks, since their continue would otherwise stay on the same line for
    // ever.
    line = nl ? nl + 1 : end;
    // A line without its three numbers is no link line.
    if (!link_number(p, line_end, &a) || !link_number(p, line_end, &b) || !link_number(p, line_end, &c) || c <= 0)
      continue;
    int n = (int)(line_end - p);
    // Texts that agree in their first FTIX_LINK_TEXT bytes become one entry.
    if (n > FTIX_LINK_TEXT) n = FTIX_LINK_TEXT;
    // Finds the first entry not below the text, which is either its equal or the place where it
    // must go in to keep the order.
    int lo = 0, hi = count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (link_order(entries[mid].text, entries[mid].length, p, n) < 0) lo = mid + 1;
      else hi = mid;
    }
    if (lo < count && link_order(entries[lo].text, entries[lo].length, p, n) == 0) {
      entries[lo].count++;
    } else {
      memmove(entries + lo + 1, entries + lo, sizeof(T_LINK_ENTRY) * (size_t)(count - lo));
      entries[lo] = {p, n, 1};
      count++;
    }
  }
  int r = 0;
  if (count > 0) {
    // Stable, so equal counts stay in text order and the same links always give the same joined
    // text: a once, b three times and c once become b, a, c.
    std::stable_sort(entries, entries + count,
                     [](const T_LINK_ENTRY& l, const T_LINK_ENTRY& m) { return l.count > m.count; });
    int used = 0;
    for (int i = 0; i < count && i < FTIX_LINK_KEPT; i++) {
      // Keeps room for the newline and one byte more. The first text that does not fit ends the
      // list, even if a shorter one follows.
      if (used + entries[i].length + 2 >= FTIX_LINK_JOINED) break;
      memcpy(joined + used, entries[i].text, (size_t)entries[i].length);
      used += entries[i].length;
      joined[used++] = '\n';
    }
    // The cutter sees only the joined list, so the places of the terms count within it and not
    // within the field's value.
    r = cut_words(x, joined, used, OPLAN_FLAG_PLAIN, false);
  }
  sfile_mem_free(wsp_heap(), joined);
  sfile_mem_free(wsp_heap(), entries);
  return r;
}

int index_text(const T_INDEXING& x, const char* value, int length) {
  if (length == 0) {
    if (x.flags & FT_NULL) return 1;
    const char* replacement = nullptr;
    int r = fval_handle_invalid(x.msg, x.field->name, x.flags, "", 0, &replacement);
    if (r != 0) return r;
    value = replacement;
    length = (int)strlen(replacement);
    // An empty replacement leaves nothing to cut and ends like a permitted null.
    if (length == 0) return 1;
  }
  // Tested first, so the name, initial and line flags have no effect on a link field.
  if (x.flags & FT_LINK) return index_link(x, value, length);
  return cut_words(x, value, length, text_mode(x.flags), (x.flags & FT_LINE) != 0);
}

int index_first_word(const T_INDEXING& x, const char* value, int length) {
  if ((x.flags & FT_STRING) && length == 0 && (x.flags & FT_NULL)) return 1;
  C_WORD_TOKENIZER t;
  tok_init(&t, value, length, TOK_CASE_NONE);
  const char* word = "";
  int n = 0;
  // A value without a word goes on as the empty text, which leaves the decision on null to
  // encode_and_post.
  if (tok_next_word(&t, &word, &n) != 0) {
    word = "";
    n = 0;
  }
  // The word is passed as the source too, because unique_key_sink names a non-text key by the word
  // it was made from.
  return encode_and_post(x, &t, word, n, word);
}

}  // namespace

// Cuts with the same mode and line choice as index_text, but takes the text as it is: no null
// handling and no link gathering.
int ftix_cut_text(char* msg, uint32_t flags, const char* text, int length, int language, int charset,
                  term_callback callback, void* user) {
  return cut_words(msg, flags, callback, user, text, length, language, charset, text_mode(flags),
                   (flags & FT_LINE) != 0);
}

// A null argument brings back the ts-oplan cutter for that kind.
void ftix_set_word_cutters(ftix_word_cutter whole, ftix_word_cutter lines) {
  g_whole.store(whole, std::memory_order_release);
  g_lines.store(lines, std::memory_order_release);
}

void ftix_set_media_indexers(ftix_media_indexer image, ftix_media_indexer audio) {
  g_image.store(image, std::memory_order_release);
  g_audio.store(audio, std::memory_order_release);
}

void ftix_set_audio_indexer(ftix_media_indexer audio) { g_audio.store(audio, std::memory_order_release); }

// The flags are tested in a fixed order, text, string, media, blob, and the first match decides. A
// null value that the field allows gives 1, which run_set does not count as a failure.
int ftix_index_field(int session, const T_FIELD_INFO* field, const char* value, int length, int language,
                     int charset, const T_TERM_SINKS* sinks) {
  T_INDEXING x = {session, session_message_buffer(session), field, field->type.flags, language, charset, sinks};
  // From here on value is never null and length never negative, which the memchr and tokenizer
  // calls rely on.
  if (value == nullptr || length < 0) {
    value = "";
    length = 0;
  }
  uint32_t f = x.flags;
  if (f & FT_TEXT) return index_text(x, value, length);
  if (f & FT_STRING) {
    if ((f & (FT_LIST | FT_PARA | FT_VERBATIM)) && length == 0 && (f & FT_NULL)) return 1;
    if (f & FT_LIST) return index_list(x, value, length);
    if (f & FT_PARA) return index_para(x, value, length);
    if (f & FT_VERBATIM) {
      // Left without tok_init, as only its key buffer is used.
      C_WORD_TOKENIZER t;
      return encode_and_post(x, &t, value, length, value);
    }
    return index_first_word(x, value, length);
  }
  if (f & (FT_IMAGE | FT_AUDIO)) {
    bool image = (f & FT_IMAGE) != 0;
    ftix_media_indexer media = (image ? g_image : g_audio).load(std::memory_order_acquire);
    if (media == nullptr) return sy_msg(x.msg, image ? "image module not installed." : "audio module not installed.");
    return media(x.msg, field, value, length, sinks);
  }
  if (f & FT_BLOB) return 0;
  // Any type not matched above is indexed by its first word alone.
  return index_first_word(x, value, length);
}
