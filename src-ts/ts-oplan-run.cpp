// A language slot's runs: the settings handed to the extractor, the charset
// mapping, the five extraction variants, the text collector and the
// dictionary reloads.
#include <string.h>

#include <mutex>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-oplan.h"
#include "sys/sy-msg.h"

namespace {

// Runs text through a module's extractors and reloads its dictionaries. A run starts in begin_run,
// which loads the module, maps the charset and takes an index from the slot's pool; the run then
// sets options on that index's extractor, calls the module and gives the index back in finish_run.
// A held index keeps the module loaded, because an unload drains the pool, so each way out after
// begin_run has to release it. A reload drains the same pool under the slot lock, which keeps runs
// out of the module while its dictionary changes.
#define CS_BIG5 6
#define CS_SJIS 7

// One row per extraction variant, picked by the variant number, so the rows must stay in the order
// of the OPLAN_ variant constants.
struct T_VARIANT {
  bool options;     // hands the configured options over first
  // Option 1 holds the document level and option 0 the query level, as in the Korean list of
  // options_of. Slots of other languages do not use this field.
  int level_option; // the Korean compound-level option
  // A format with one %s for the module name, used only when the module failed without leaving a
  // text.
  const char* failure;
};
const T_VARIANT kVariants[OPLAN_VARIANT_COUNT] = {
    {true, 1, "failed to run %s module (C2711)."},
    {true, 1, "failed to run %s module (C2712)."},
    {true, 0, "failed to run %s module (C2713)."},
    {false, 0, "failed to run %s module (C2716)."},
    {false, 0, "failed to run %s module (C2714)."},
};

// The number has meaning only together with the effective language: 0 is the query compound level
// for Korean but the n-gram level for Universal.
struct T_OPTION {
  int number;
  int value;
};

bool in(int code, int lo, int hi) { return code >= lo && code <= hi; }

// The option row of an effective language, from the slot's own settings.
int options_of(const C_LANGUAGE_MODULE* m, int flags, T_OPTION* o) {
  // The values come from the row of the slot's own language, the numbering from the effective one.
  // A user slot with code 6 that is effectively Korean sends the values of row 6 under the Korean
  // numbers.
  const T_LANG_CONF* c = &ts_conf()->lang[m->language];
  int effective = oplan_effective_language(m->language, m->alias);
  int n = 0;
  // Appends without a bound check, so the caller's array must hold the longest list. That is
  // Korean with 19 entries; oplan_set_options gives 24.
  auto add = [&](int number, int value) { o[n++] = {number, value}; };
  if (effective == LC_KOREAN) {
    add(0, c->query_compound_level);
    add(1, c->document_compound_level);
    add(2, c->use_stem_keyword_en);
    add(3, c->use_word_keyword_en);
    add(17, c->use_symbol_keyword);
    add(4, c->use_tagged_keyword);
    add(5, c->prefer_noun_query);
    add(6, c->allow_query_escaping);
    add(7, c->keyword_case);
    add(8, c->use_han_sound_keyword);
    add(15, c->use_initial_sound_keyword);
    add(9, c->stop_knx);
    add(10, c->stop_kad);
    add(11, c->stop_kvv);
    add(12, c->stop_enn);
    add(13, c->stop_nud);
    add(14, c->max_keyword_occurrence);
    // Sent as 0 too when the flag is off, because extractors are reused and this one may have had
    // it on in an earlier run.
    add(16, (flags & OPLAN_FLAG_NER) ? 1 : 0);
    add(15, (flags & OPLAN_FLAG_INITIAL) ? 1 : 0);
  } else if (effective == LC_CHINESE) {
    add(0, c->query_compound_level);
    add(1, c->use_stem_keyword_en);
    add(2, c->prefer_noun_query);
    add(3, c->allow_query_escaping);
    add(5, c->keyword_case);
  } else if (effective == LC_JAPANESE) {
    add(0, c->query_compound_level);
    add(1, c->use_stem_keyword_en);
    add(2, c->use_tagged_keyword);
    add(3, c->prefer_noun_query);
    add(4, c->allow_query_escaping);
    add(5, c->keyword_case);
  } else if (effective == LC_UNIVERSAL) {
    add(0, c->ngram_level);
    add(3, c->use_space_insensitive_keyword_query);
    add(4, c->use_space_insensitive_keyword_document);
    add(9, c->use_syllable_based_word_no);
    add(12, c->use_symbol_normalize);
    add(13, c->sbcs_stop_level);
    add(14, c->mbcs_stop_level);
  } else if (effective == LC_ENGLISH || in(effective, LC_DANISH, LC_RUSSIAN)) {
    // Relies on the language codes from Danish to Russian being contiguous. An effective language
    // that matches no branch gets no options at all.
    add(1, c->use_stem_keyword);
    add(2, c->use_word_keyword);
    add(3, c->use_morph_keyword);
    add(4, c->use_tagged_keyword);
    add(5, c->keyword_case);
    add(6, c->max_keyword_occurrence);
  }
  return n;
}

// Runs steps common to every variant up to the module call: load, named
// entities, charset, index. 0 with the index held, else the failure.
int begin_run(char* msg, C_LANGUAGE_MODULE* m, int charset, int flags, int* mapped, int* index) {
  // Goes round again only when an unload came between the load and taking the index; an error
  // leaves at once.
  for (;;) {
    int r = oplan_load(msg, m);
    if (r < 0) return r;
    if ((flags & OPLAN_FLAG_NER) && !m->ner_library.load(std::memory_order_acquire)) {
      r = oplan_load_ner(msg, m);
      if (r < 0) return r;
    }
    // Done before an index is taken, so an unsupported charset can return without releasing
    // anything.
    r = oplan_convert_charset(msg, m, charset, mapped);
    if (r < 0) return r;
    slot_pool_acquire(&m->pool, index);
    // An unload drains the pool, so while the index is held the module
    // stays as it is now; one that went between the load and the index is
    // loaded again.
    if (m->slot.loaded.load(std::memory_order_acquire) &&
        (!(flags & OPLAN_FLAG_NER) || m->ner_library.load(std::memory_order_acquire)))
      break;
    // The index must go back before the next try, or this run would keep one for each round and a
    // drain would wait for it.
    slot_pool_release(&m->pool, *index);
  }
  // Extractors are made on the first use of their index and kept for later runs. Holding the index
  // gives this run sole use of the entry.
  if (!m->extractors[*index]) {
    int r = oplan_create_extractor(msg, m, *index);
    if (r < 0) {
      slot_pool_release(&m->pool, *index);
      return r;
    }
  }
  return 0;
}

// Releases the index whatever the result was, and turns a positive module result into 0.
int finish_run(char* msg, C_LANGUAGE_MODULE* m, int index, int r, const char* failure) {
  slot_pool_release(&m->pool, index);
  if (r < 0) {
    // A text from the module wins over the general one. This works only because the callers empty
    // msg just before the module calls.
    if (msg && !msg[0]) sy_msg(msg, failure, m->name);
    return r;
  }
  return 0;
}

}  // namespace

// Translates the kernel's charset code into the module's own number, which differs by effective
// language: UTF-8 is 2 for Korean and English, 3 for Chinese and Japanese, and 6 for Universal.
int oplan_convert_charset(char* msg, const C_LANGUAGE_MODULE* m, int charset, int* out) {
  int effective = oplan_effective_language(m->language, m->alias);
  int n = -1;
  if (effective == LC_KOREAN) {
    n = charset == CS_EUCKR || charset == CS_USASCII ? 1 : charset == CS_UTF8 ? 2 : -1;
  } else if (effective == LC_CHINESE) {
    n = charset == CS_EUCCN || charset == CS_USASCII ? 1 : charset == CS_BIG5 ? 2
        : charset == CS_UTF8                          ? 3
                                                      : -1;
  } else if (effective == LC_JAPANESE) {
    n = charset == CS_EUCJP || charset == CS_USASCII ? 1 : charset == CS_SJIS ? 2
        : charset == CS_UTF8                          ? 3
                                                      : -1;
  } else if (effective == LC_ENGLISH) {
    n = charset == CS_USASCII ? 1 : charset == CS_UTF8 ? 2 : -1;
  } else if (effective == LC_UNIVERSAL) {
    static const int kUniversal[][2] = {{CS_EUCKR, 1}, {CS_EUCJP, 2}, {CS_SJIS, 3}, {CS_EUCCN, 4},
                                        {CS_BIG5, 5},  {CS_UTF8, 6},  {CS_USASCII, 7}};
    for (auto& u : kUniversal)
      if (u[0] == charset) n = u[1];
  } else if (in(effective, LC_DANISH, LC_SWEDISH)) {
    // US-ASCII has no number for these languages or for Russian, so it is refused.
    n = charset == CS_LATIN1 ? 1 : charset == CS_UTF8 ? 2 : -1;
  } else if (effective == LC_RUSSIAN) {
    n = charset == CS_CYRILLIC ? 1 : charset == CS_UTF8 ? 2 : -1;
  } else {
    n = charset;  // a user language of its own: passed as it is
  }
  // Also catches a negative code passed through for a user language. *out is written only on
  // success.
  if (n < 0) return sy_msg(msg, "unsupported charset code %d for %s.", charset, m->name);
  *out = n;
  return 0;
}

// Stops at the first option the module refuses, so the options after it are not sent.
int oplan_set_options(char* msg, C_LANGUAGE_MODULE* m, void* extractor, int flags) {
  T_OPTION o[24];
  int n = options_of(m, flags, o);
  for (int i = 0; i < n; i++) {
    int r = m->set_option(msg, extractor, o[i].number, o[i].value);
    if (r < 0) return r;
  }
  return 0;
}

int oplan_run(char* msg, C_LANGUAGE_MODULE* m, int variant, term_callback callback, void* user,
              const char* text, int length, int charset, int level, int flags) {
  // Must come first, since the number indexes both kVariants and the module's extract table.
  if (variant < 0 || variant >= OPLAN_VARIANT_COUNT) return sy_msg(msg, "unknown extraction %d.", variant);
  const T_VARIANT& v = kVariants[variant];
  int mapped, index;
  int r = begin_run(msg, m, charset, flags, &mapped, &index);
  if (r < 0) return r;
  const int32_t max_text = conf_live(ts_conf()->lang_max_text_size);
  // A limit of 0 or less means no limit. With a limit of 4096, a length of 5000 becomes 4096 and a
  // length of 4000 stays.
  if (variant == OPLAN_INDEX_DOCUMENT && length > max_text && max_text > 0) length = max_text;
  void* extractor = m->extractors[index];
  if (v.options) {
    // Texts go to a scratch buffer and the result is ignored, so a refused option does not fail
    // the run.
    char scratch[SY_MSG_SIZE];
    oplan_set_options(scratch, m, extractor, flags);
  }
  // Clears what the steps before may have left, so finish_run can tell whether the module wrote a
  // text.
  if (msg) msg[0] = 0;
  if (oplan_effective_language(m->language, m->alias) == LC_KOREAN) {
    // Has to follow the configured options, which set the same number: with a configured document
    // level of 3 and a level argument of 5, a document run uses 5. Unlike those options, a refusal
    // here ends the run.
    r = m->set_option(msg, extractor, v.level_option, level);
    if (r < 0) {
      slot_pool_release(&m->pool, index);
      return r;
    }
  }
  r = m->extract[variant](msg, extractor, callback, user, text, length, mapped, m->module_charset);
  return finish_run(msg, m, index, r, v.failure);
}

int oplan_run_query_string_text(char* msg, C_LANGUAGE_MODULE* m, const char* text, int length,
                                int charset, int level, int flags, char* out, int out_size) {
  (void)level;
  int mapped, index;
  int r = begin_run(msg, m, charset, flags, &mapped, &index);
  if (r < 0) return r;
  void* extractor = m->extractors[index];
  // Fixed settings take the place of the configured ones, so for Korean the collected text does
  // not depend on the slot's compound level or keyword switches.
  if (oplan_effective_language(m->language, m->alias) == LC_KOREAN) {
    static const T_OPTION kText[] = {{0, 5}, {2, 0},  {3, 1},  {4, 0},  {5, 0},  {6, 0}, {7, 0},
                                     {8, 0}, {9, 1}, {10, 1}, {11, 1}, {12, 0}, {13, 1}};
    char scratch[SY_MSG_SIZE];
    for (const T_OPTION& o : kText) m->set_option(scratch, extractor, o.number, o.value);
  }
  // Lives on this stack frame, so the module may use it only until extract returns.
  T_OPLAN_TEXT sink = {out, out_size};
  // Leaves an empty string when the run fails or the collector is never called.
  if (out && out_size > 0) out[0] = 0;
  if (msg) msg[0] = 0;
  r = m->extract[OPLAN_QUERY_STRING](msg, extractor, oplan_collect_text, &sink, text, length,
                                     mapped, m->module_charset);
  return finish_run(msg, m, index, r, kVariants[OPLAN_QUERY_STRING].failure);
}

// The callback behind the text run. It writes from the start of the buffer and keeps the result
// zero-terminated, adding whole terms until one does not fit.
void oplan_collect_text(_term_data* terms, int count, void* out_buffer) {
  auto* sink = static_cast<T_OPLAN_TEXT*>(out_buffer);
  if (!sink->out || sink->size < 1) return;
  int pos = 0;
  sink->out[0] = 0;
  for (int i = 0; i < count; i++) {
    const _term_data& t = terms[i];
    if (i > 0) {
      // Room for the separator and the closing zero.
      if (pos + 2 > sink->size) break;
      // A gap in the source text gives '/', while adjoining or overlapping terms give a space.
      // With "ab" at offset 0, the end is 2: "cd" at offset 3 gives "ab/cd", and at offset 2 it
      // gives "ab cd".
      int prev_end =
          sy_term_slot_value(terms[i - 1].offsets) + terms[i - 1].length;
      sink->out[pos++] = prev_end < sy_term_slot_value(t.offsets) ? '/' : ' ';
    }
    // The extra 1 is the closing zero. With size 6 and pos 3, a term of length 2 just fits and one
    // of length 3 ends the loop.
    if (t.length < 0 || pos + t.length + 1 > sink->size) break;
    memcpy(sink->out + pos, t.text, (size_t)t.length);
    pos += t.length;
  }
  sink->out[pos] = 0;
}

namespace {

// The reload holds the slot lock, as an unload does: two reloads never load
// into the module's data at once, and the module cannot be unloaded (by a
// reclaim) between the check that it is loaded and the end of the load.
// A module unloaded after oplan_load is loaded again.
int reload(char* msg, C_LANGUAGE_MODULE* m, const char* path, bool coined) {
  for (;;) {
    int r = oplan_load(msg, m);
    if (r < 0) return r;
    std::lock_guard<std::mutex> hold(m->slot.lock);
    // Leaving the loop body also drops the lock, so oplan_load runs without it on the next round.
    if (!m->slot.loaded.load(std::memory_order_relaxed)) continue;
    T_LANG_LOAD_DIC load = coined ? m->load_coined_word_dic : m->load_stop_word_dic;
    // Checked before the drain, so a module without this loader returns without disturbing its
    // runs.
    if (!load)
      return coined ? sy_msg(msg, "coined-word user dic not supported (%s).", m->name)
                    : sy_msg(msg, "stop-word user dictionary not supported (%s).", m->name);
    // Waits for the runs that hold an index and keeps new ones out while the module's data
    // changes.
    slot_pool_drain(&m->pool);
    r = load(msg, m->data, path);
    // Has to run after a failed load as well, or later runs would find the pool still drained; the
    // result is looked at only afterwards.
    slot_pool_undrain(&m->pool);
    return r < 0 ? r : 0;
  }
}

}  // namespace

int oplan_reload_coined_word_dic(char* msg, C_LANGUAGE_MODULE* m, const char* path) {
  return reload(msg, m, path, true);
}

int oplan_reload_stop_word_dic(char* msg, C_LANGUAGE_MODULE* m, const char* path) {
  return reload(msg, m, path, false);
}
