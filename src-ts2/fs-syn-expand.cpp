// The synonym expander; see fs-syn-expand.h.
#include "src-ts2/fs-syn-expand.h"

#include <string.h>

#include "src-ts/ts-mod-syn.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-daemon.h"
#include "sys/sy-msg.h"

namespace {

// The kernel's synonym adapter (ts-mod-syn.h) in the source's forms.
int kernel_list(char* msg, int32_t* count, char** terms, int32_t capacity, const char* term, int language,
                int charset, char* arena, int32_t arena_size) {
  *count = 0;
  char** texts = nullptr;
  int n = 0;
  int st = mod_synonym_list_by_language(msg, &n, &texts, term, language, charset, arena, arena_size);
  if (st != 0) return st;
  // Only pointers are copied here, not characters. Texts beyond capacity are dropped without an
  // error: 5 texts with capacity 3 give a count of 3 and a result of 0.
  for (int i = 0; i < n && *count < capacity; i++) terms[(*count)++] = texts[i];
  return 0;
}

// Reorders the arguments for the adapter; the unnamed last one, the option, is not passed on.
int kernel_aliases(char* msg, const char* text, int32_t length, int language, int charset, char* arena,
                   int32_t arena_size, char** terms, int32_t* lengths, int32_t capacity, int32_t* count, int) {
  return mod_get_term_aliases(msg, text, length, language, charset, arena, arena_size, terms, lengths, capacity,
                              count);
}

const T_SYNX_MODULE_SOURCE kKernelSource = {kernel_list, kernel_aliases};

// Written only while no search runs (start-up, a test's set-up).
const T_SYNX_MODULE_SOURCE* g_source = &kKernelSource;

// Without a table or a search context the answer is -1, which sends both look-ups to the module
// source.
int32_t dictionary_of(const C_SYNONYM_EXPANDER* x) {
  C_SEARCH_CONTEXT* c = x->table != nullptr ? ts2ftbl_context(x->table) : nullptr;
  return c != nullptr ? c->synonym_dictionary : -1;
}

// The daemon function's texts, copied into the arena from a scratch area.
int daemon_texts(char* msg, int32_t dictionary, int32_t mode, const char* text, int32_t* count, char** terms,
                 int32_t* lengths, int32_t capacity, char* arena, int32_t arena_size) {
  *count = 0;
  // With no room for any text the daemon is not called, and the result is success with a count of
  // 0.
  if (arena == nullptr || arena_size <= 0 || capacity <= 0) return 0;
  char* scratch = (char*)srch_heap_alloc("src-ts2/ts2-synx.cpp", __LINE__, arena_size);
  if (scratch == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C38156)", arena_size);
  memset(scratch, 0, (size_t)arena_size);
  T_SYNONYM_REQUEST q = {dictionary, text, mode, scratch, arena_size};
  T_SYNONYM_RESULT r = {0, nullptr};
  int st = ts2_daemon_synonym_call(msg, &r, &q);
  // The result's texts may lie in the scratch area, so they are copied out before it is freed.
  // After a failure nothing is copied and the count stays 0.
  if (st == 0 && r.texts != nullptr) {
    int64_t used = 0;
    for (int32_t i = 0; i < r.count && *count < capacity; i++) {
      // A null entry becomes an empty text, taking one byte, so the texts after it keep their
      // positions.
      const char* t = r.texts[i] != nullptr ? r.texts[i] : "";
      const int64_t n = (int64_t)strlen(t);
      // The NUL is counted too: in an arena of 10 bytes "abc" takes 4 and "defg" 5, which leaves
      // room for an empty text only.
      if (used + n + 1 > arena_size) break;
      memcpy(arena + used, t, (size_t)n + 1);
      terms[*count] = arena + used;
      // synx_term_synonyms passes null here, as it has no lengths to hand out.
      if (lengths != nullptr) lengths[*count] = (int32_t)n;
      (*count)++;
      used += n + 1;
    }
  }
  srch_heap_free(scratch);
  return st;
}

}  // namespace

void synx_set_module_source(const T_SYNX_MODULE_SOURCE* source) {
  // The pointer itself is kept, not a copy, so the source must live as long as it is in place.
  g_source = source != nullptr ? source : &kKernelSource;
}

void synx_init(C_SYNONYM_EXPANDER* x, char*, C_TABLE_HANDLE* h) { x->table = h; }
// Nothing to do: the expander owns no memory, and the table handle belongs to the caller.
void synx_reset(C_SYNONYM_EXPANDER*, char*) {}

int synx_term_synonyms(C_SYNONYM_EXPANDER* x, char* msg, int32_t* count, char** terms, int32_t capacity,
                       const char* term, int language, int charset, char* arena, int32_t arena_size) {
  *count = 0;
  if (term == nullptr) term = "";
  // Read afresh on each call, so a changed dictionary number in the context takes effect at the
  // next look-up.
  const int32_t dictionary = dictionary_of(x);
  if (dictionary >= 0) return daemon_texts(msg, dictionary, 0, term, count, terms, nullptr, capacity, arena, arena_size);
  if (g_source == nullptr || g_source->synonym_list == nullptr) return sy_msg(msg, "synonym dictionary not installed.");
  // The limit holds for the module source only: a capacity of 500 becomes 100 here, while the
  // daemon path above keeps 500.
  if (capacity > SYNX_MODULE_TERMS) capacity = SYNX_MODULE_TERMS;
  int st = g_source->synonym_list(msg, count, terms, capacity, term, language, charset, arena, arena_size);
  // The source is replaceable, so its count is not relied on: too high is cut to capacity, and
  // negative or failed becomes 0. A positive st keeps the texts and is returned as it is.
  if (*count > capacity) *count = capacity;
  if (*count < 0 || st < 0) *count = 0;
  return st;
}

int synx_text_synonyms(C_SYNONYM_EXPANDER* x, char* msg, int32_t* count, char** terms, int32_t* lengths,
                       int32_t capacity, const char* text, int language, int charset, int option, char* arena,
                       int32_t arena_size) {
  *count = 0;
  if (text == nullptr) text = "";
  const int32_t dictionary = dictionary_of(x);
  // Mode 1 marks a whole text, where the term look-up sends 0. The option, language and charset do
  // not reach the daemon.
  if (dictionary >= 0) return daemon_texts(msg, dictionary, 1, text, count, terms, lengths, capacity, arena, arena_size);
  if (g_source == nullptr || g_source->term_aliases == nullptr) return sy_msg(msg, "synonym dictionary not installed.");
  const size_t n = strlen(text);
  // Checked before the cast below: the bound lies under the int32_t maximum of 0x7fffffff, so the
  // length cannot turn negative.
  if (n > 0x7fffff00u) return sy_msg(msg, "text of %zu bytes too long (C38157)", n);
  int st = g_source->term_aliases(msg, text, (int32_t)n, language, charset, arena, arena_size, terms, lengths,
                                  capacity, count, option);
  if (*count > capacity) *count = capacity;
  if (*count < 0 || st < 0) *count = 0;
  return st;
}
