// The synonym adapter; see ts-mod-syn.h.
#include "src-ts/ts-mod-syn.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fs-syn-sep.h"
#include "sys/sy-clock.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// Looks up synonyms of a word in a per-language dictionary, with an optional expansion module as a
// second source. A dictionary is compiled from its configured source into a temporary file, loaded
// as a handle and installed in the language's record on the first search or on a reload. Searches
// use the handle under the record's shared lock, while load_compiled swaps it under the exclusive
// one. Results are placed in the caller's buffer, so they outlive the lock and the dictionary.
// mod_synonym_init has to come before all other calls, and mod_synonym_free after the last search
// has ended.
const T_MOD_TEXTS kRetrievalTexts = {"synonym retrieval module not installed.",
                                     "synonym retrieval module corrupted.",
                                     "synonym retrieval module not properly installed."};
const T_MOD_TEXTS kExpansionTexts = {"synonym expansion module not installed.",
                                     "synonym expansion module corrupted.",
                                     "synonym expansion module not properly installed."};

// Names tried for one compiled file before the compile gives up.
constexpr int kTempNameTries = 100;
// A search's pause while a change of dictionary waits to go in.
constexpr int64_t kChangePauseUs = 100;

// The record's lock for a search, taken after any change waiting for it.
int acquire_for_search(C_SYNONYM_LANGUAGE* l, char* msg) {
  while (l->replacing.load(std::memory_order_acquire) > 0) sy_sleep_us(kChangePauseUs);
  return rwlock_acquire(&l->lock, msg, 0);
}

// This module gives back no handle, so the slot's instance stays null and mod_synonym_free calls
// syn2_finalize on its own. A positive result counts as success.
int initialise_expansion(char* msg, void* adapter, void*) {
  C_SYNONYM_EXPANSION* x = (C_SYNONYM_EXPANSION*)adapter;
  int r = x->syn2_initialize(msg);
  return r < 0 ? r : 0;
}

// An empty path counts as none, so callers need to test only for null.
const char* source_of(int language) {
  const char* p = ts_conf()->lang[language].user_dic_synonym;
  return p && p[0] ? p : nullptr;
}

const char* temp_dir() {
  // One atomic read is kept in t, so that the test and the result use the same pointer.
  const char* t = __atomic_load_n(&ts_conf()->temp, __ATOMIC_RELAXED);
  return t && t[0] ? t : ".";
}

// A fresh "<TEMP>/syn%05d.tmp", made empty and exclusively so that no other
// compile takes the same name; the module writes the dictionary over it.
int reserve_temp(char* msg, char* path, size_t size) {
  for (int i = 0; i < kTempNameTries; i++) {
    uint32_t v = 0;
    // When no random number comes back whole, the process id and the attempt number make one; i
    // gives each attempt a different value.
    if (getrandom(&v, sizeof v, 0) != (ssize_t)sizeof v) v = (uint32_t)(getpid() * 7919 + i);
    // The remainder keeps the number to five digits: 1234567 gives syn34567.tmp and 42 gives
    // syn00042.tmp.
    int n = snprintf(path, size, "%s/syn%05u.tmp", temp_dir(), v % 100000u);
    // A path that does not fit ends the attempts, as another number would have the same length.
    if (n < 0 || (size_t)n >= size) break;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return 0;
    }
    // Only a name already taken is worth another try; an error such as a missing directory would
    // come back for the next name too.
    if (errno != EEXIST) break;
  }
  // The last name tried may be another compile's file, so it is cleared to keep the caller from
  // removing it.
  path[0] = 0;
  return sy_msg(msg, "cannot create a temporary synonym file in '%s' (C14861).", temp_dir());
}

// Compiles source into a reserved temporary file named in path (empty when
// none was made). The caller removes a named file in every case.
int compile_user_dic(char* msg, C_SYNONYM_LANGUAGE* l, const char* source, int charset, char* path,
                     size_t size) {
  // Cleared before the load, so that install_source finds an empty name and removes nothing when
  // the module cannot be loaded.
  path[0] = 0;
  int r = mod_synonym_load(msg, l->retrieval);
  if (r < 0) return r;
  if (reserve_temp(msg, path, size) < 0) return -1;
  const char* sources[1] = {source};
  const char* name = bop_charset_name(charset);
  r = l->retrieval->syn_compile(msg, sources, 1, nullptr, 0, path, l->label, name ? name : "");
  return r < 0 ? r : 0;
}

// Loads the compiled file as a new handle and installs it under the
// exclusive lock: replace says whether a dictionary already there gives
// way (a reload) or stays (two first uses raced; the later one is dropped).
int load_compiled(char* msg, C_SYNONYM_LANGUAGE* l, const char* path, bool replace) {
  // After a compile the module is already loaded and this returns at once. It has to stay ahead of
  // the block below, because a load takes the same slot lock, which is not recursive.
  int r = mod_synonym_load(msg, l->retrieval);
  if (r < 0) return r;
  void* fresh = nullptr;
  {
    // The slot's lock lets one syn_initialize run at a time for this module, whichever language it
    // is for.
    std::lock_guard<std::mutex> hold(l->retrieval->slot.lock);
    // Cleared so that the failure branch can tell whether the module left a message of its own; if
    // not, a general one is written.
    if (msg) msg[0] = 0;
    r = l->retrieval->syn_initialize(msg, path, &fresh);
  }
  // A result without a handle is a failure too, even when the module reports success.
  if (r < 0 || !fresh) {
    if (fresh) {
      char scratch[SY_MSG_SIZE];
      // The scratch buffer keeps the clean-up from overwriting the message that explains the
      // failure.
      l->retrieval->syn_finalize(scratch, fresh);
    }
    if (msg && !msg[0]) sy_msg(msg, "failed to load %s synonym data.", l->label);
    return -1;
  }
  l->replacing.fetch_add(1, std::memory_order_acq_rel);
  r = rwlock_acquire(&l->lock, msg, 1);
  // Lowered whether or not the lock was obtained; left raised, it would hold up later searches of
  // this language for good.
  l->replacing.fetch_sub(1, std::memory_order_acq_rel);
  if (r < 0) {
    char scratch[SY_MSG_SIZE];
    l->retrieval->syn_finalize(scratch, fresh);
    return -1;
  }
  void* old = l->dictionary.load(std::memory_order_relaxed);
  // With no old dictionary the new one goes in and nothing is dropped. With an old one, a reload
  // drops the old and a first use drops its own.
  void* dropped = fresh;
  if (!old || replace) {
    l->dictionary.store(fresh, std::memory_order_release);
    dropped = old;
  }
  rwlock_release(&l->lock);
  // The old handle can be finalised without the lock: searches read and use the pointer under the
  // shared lock, so those that had it ended before the exchange and later ones see the new one.
  if (dropped) {
    char scratch[SY_MSG_SIZE];
    l->retrieval->syn_finalize(scratch, dropped);
  }
  return 0;
}

// Compiles and loads source as the record's dictionary.
int install_source(char* msg, C_SYNONYM_LANGUAGE* l, const char* source, int charset, bool replace) {
  char path[MOD_PATH_SIZE];
  int r = compile_user_dic(msg, l, source, charset, path, sizeof path);
  if (r == 0) r = load_compiled(msg, l, path, replace);
  // The file is removed after a failed compile or load as well as after a success, since the name
  // is set once the file has been reserved.
  if (path[0]) unlink(path);
  return r;
}

// Several threads may get past this test together and each compile the source; load_compiled,
// called with replace false, keeps the first dictionary to go in.
int ensure_dic(char* msg, C_SYNONYM_LANGUAGE* l, int charset) {
  if (l->dictionary.load(std::memory_order_acquire)) return 0;
  const char* source = source_of(l->language);
  if (!source) return sy_msg(msg, "synonym dictionary not installed.");
  return install_source(msg, l, source, charset, false);
}

// The separator's look-up: the dictionary's synonyms of one text.
int dictionary_lookup(char* msg, void* user, const char* text, int32_t length, char** terms,
                      int32_t* lengths, int32_t capacity, int32_t* count) {
  C_SYNONYM_LANGUAGE* l = (C_SYNONYM_LANGUAGE*)user;
  *count = 0;
  // The module's count is brought into the range 0 to capacity before it is handed on: 12 found
  // with a capacity of 10 gives 10. Any nonzero result is passed on as a negative one.
  int n = 0;
  int r = l->retrieval->syn_search(msg, l->dictionary.load(std::memory_order_relaxed), text, length,
                                   (const char**)terms, lengths, capacity, &n);
  if (r != 0) return r < 0 ? r : -1;
  *count = n < 0 ? 0 : (n > capacity ? capacity : n);
  return 0;
}

// The dictionary's synonyms of a word, under the shared lock: the word
// expanded by the term separator over the loaded dictionary, its texts
// copied into the caller's buffer.
int dictionary_aliases(char* msg, C_SYNONYM_LANGUAGE* l, const char* word, int length, char* buffer,
                       int size, char** aliases, int* lengths, int max, int* count) {
  // The count is left as the caller set it, so it has to be 0 on entry; the loop below also adds
  // to it.
  if (length <= 0 || max <= 0) return 0;
  C_TERM_SEPARATOR sep;
  sep_init(&sep, msg, dictionary_lookup, l);
  int32_t n = 0;
  char** texts = nullptr;
  int r = sep_split_terms_n(&sep, msg, &n, &texts, word, length, SYNONYM_MAX_WORDS, max);
  if (r == 0) {
    C_ARENA a;
    arena_init(&a, buffer, size > 0 ? size : 0);
    for (int32_t i = 0; i < n && *count < max; i++) {
      const size_t k = strlen(texts[i]);
      char* c = (char*)arena_take(&a, (int64_t)k + 1);
      // A full buffer is no failure: the aliases copied so far are kept and the rest are left out.
      if (!c) break;
      memcpy(c, texts[i], k + 1);
      aliases[*count] = c;
      lengths[*count] = (int)k;
      (*count)++;
    }
  }
  // The reset comes after the copying, as the texts were handed out by the separator.
  sep_reset(&sep, msg);
  return r;
}

// Replaces earlier aliases and does not add to them: the count restarts at 0 and the module gets
// the whole buffer and both arrays from their start.
int expansion_aliases(char* msg, C_SYNONYM_LANGUAGE* l, const char* word, int length, int charset,
                      char* buffer, int size, char** aliases, int* lengths, int max, int* count) {
  *count = 0;
  if (length <= 0) return 0;
  int r = mod_synonym2_load(msg, l->expansion);
  if (r < 0) return r;
  const char* name = bop_charset_name(charset);
  int n = 0;
  r = l->expansion->syn2_search(msg, word, length, name ? name : "", buffer, size, aliases, lengths,
                                max, &n);
  if (r < 0) return r;
  *count = n < 0 ? 0 : (n > max ? max : n);
  return 0;
}

int synonym_list(char* msg, C_SYNONYM_LANGUAGE* l, int* count, char*** out, const char* word,
                 char* buffer, int size) {
  // The caller's buffer is carved into the pointer array, a working array of lengths and then the
  // texts. One too small for both arrays is an error, while one that runs out during the texts
  // just shortens the list.
  C_ARENA a;
  arena_init(&a, buffer, size > 0 ? size : 0);
  const int64_t texts_size = SYNONYM_LIST_TERMS * (int64_t)sizeof(char*);
  const int64_t lengths_size = SYNONYM_LIST_TERMS * (int64_t)sizeof(int);
  char** texts = (char**)arena_take(&a, texts_size, alignof(char*));
  if (!texts) return sy_msg(msg, "cannot allocate %d bytes (C841875)", (int)texts_size);
  int* lengths = (int*)arena_take(&a, lengths_size, alignof(int));
  if (!lengths) return sy_msg(msg, "cannot allocate %d bytes (C841876)", (int)lengths_size);
  int n = 0;
  int r = l->retrieval->syn_search(msg, l->dictionary.load(std::memory_order_relaxed), word,
                                   (int)strlen(word), (const char**)texts, lengths,
                                   SYNONYM_LIST_TERMS, &n);
  if (r != 0) return r;
  // A negative n needs no case of its own, since the loop then does not run and the count is 0.
  if (n > SYNONYM_LIST_TERMS) n = SYNONYM_LIST_TERMS;
  int copied = 0;
  for (; copied < n; copied++) {
    const char* t = texts[copied] ? texts[copied] : "";
    // The copy ends at the given length or at the first NUL, whichever comes first, and a negative
    // length gives an empty text. With length 10 and "abc", k is 3.
    const int k = lengths[copied] < 0 ? 0 : (int)strnlen(t, (size_t)lengths[copied]);
    char* c = (char*)arena_take(&a, (int64_t)k + 1);
    if (!c) break;
    memcpy(c, t, (size_t)k);
    c[k] = 0;
    // The module's pointer gives way to the copy, so the list stays valid after the lock is
    // released and the dictionary replaced.
    texts[copied] = c;
  }
  *count = copied;
  *out = texts;
  return 0;
}

}  // namespace

// A null buffer gets size 0, and arena_take then answers null.
void arena_init(C_ARENA* a, char* buffer, int64_t size) {
  a->base = buffer;
  a->size = buffer ? size : 0;
  a->used = 0;
}

// Takes the next piece of the buffer, or returns null and leaves the arena unchanged, so a smaller
// request may still succeed. The alignment has to be a power of two for the masks to work.
void* arena_take(C_ARENA* a, int64_t length, int64_t align) {
  if (length < 0 || !a->base) return nullptr;
  const uintptr_t at = (uintptr_t)(a->base + a->used);
  // The bytes up to the next multiple of align: for an address ending in 5 and align 8 it is 8 - 5
  // = 3. An aligned address gives 8, which the last mask turns into 0.
  const int64_t pad = (int64_t)((align - (int64_t)(at & (uintptr_t)(align - 1))) & (align - 1));
  if (a->size - a->used < pad + length) return nullptr;
  char* p = a->base + a->used + pad;
  a->used += pad + length;
  return p;
}

// Sets up the state without loading anything. The language records share the table's two adapters
// and point into it, so the table must stay where it is afterwards.
void mod_synonym_init(C_SYNONYM_TABLE* t, const char* data_location) {
  mod_slot_init(&t->retrieval.slot, data_location, SYNONYM_MODULE_FILE);
  t->retrieval.syn_initialize = nullptr;
  t->retrieval.syn_finalize = nullptr;
  t->retrieval.syn_search = nullptr;
  t->retrieval.syn_probe = nullptr;
  t->retrieval.syn_compile = nullptr;
  mod_slot_init(&t->expansion.slot, data_location, SYNONYM2_MODULE_FILE);
  t->expansion.syn2_initialize = nullptr;
  t->expansion.syn2_finalize = nullptr;
  t->expansion.syn2_search = nullptr;
  for (int i = 0; i < SYNONYM_LANGUAGES; i++) {
    C_SYNONYM_LANGUAGE* l = &t->languages[i];
    l->dictionary.store(nullptr, std::memory_order_relaxed);
    l->data_location = data_location;
    l->label = "Korean";
    l->language = i;
    l->retrieval = &t->retrieval;
    l->expansion = &t->expansion;
    rwlock_init(&l->lock);
    l->replacing.store(0, std::memory_order_relaxed);
  }
}

// Handles are finalised while the library that made them is still open. The records' locks are
// destroyed along the way, so no search or reload may still be running.
void mod_synonym_free(C_SYNONYM_TABLE* t) {
  char scratch[SY_MSG_SIZE];
  for (C_SYNONYM_LANGUAGE& l : t->languages) {
    void* d = l.dictionary.exchange(nullptr);
    if (d && t->retrieval.syn_finalize) t->retrieval.syn_finalize(scratch, d);
    rwlock_destroy(&l.lock);
  }
  mod_slot_free(&t->retrieval.slot);
  {
    std::lock_guard<std::mutex> hold(t->expansion.slot.lock);
    // The entry pointer alone proves nothing, because the binding sets it even when the
    // initialisation then fails and the library is closed; the loaded flag tells whether that step
    // succeeded.
    if (t->expansion.slot.loaded.load(std::memory_order_relaxed) && t->expansion.syn2_finalize)
      t->expansion.syn2_finalize(scratch);
  }
  mod_slot_free(&t->expansion.slot);
}

int mod_synonym_load(char* msg, C_SYNONYM_RETRIEVAL* r) {
  const T_MOD_ENTRY entries[] = {
      {"syn_initialize", (void**)&r->syn_initialize, true},
      {"syn_finalize", (void**)&r->syn_finalize, true},
      {"syn_search", (void**)&r->syn_search, true},
      {"syn_probe", &r->syn_probe, true},
      {"syn_compile", (void**)&r->syn_compile, true},
  };
  return mod_slot_load(msg, &r->slot, entries, 5, &kRetrievalTexts, nullptr, nullptr);
}

int mod_synonym2_load(char* msg, C_SYNONYM_EXPANSION* x) {
  const T_MOD_ENTRY entries[] = {
      {"syn2_initialize", (void**)&x->syn2_initialize, true},
      {"syn2_finalize", (void**)&x->syn2_finalize, true},
      {"syn2_search", (void**)&x->syn2_search, true},
  };
  return mod_slot_load(msg, &x->slot, entries, 3, &kExpansionTexts, initialise_expansion, x);
}

int mod_synonym_lang_slot(char* msg, int language, C_SYNONYM_LANGUAGE** out) {
  *out = nullptr;
  if (language < 0 || language >= SYNONYM_LANGUAGES)
    return sy_msg(msg, "unknown internal language code %d.", language);
  // Without a kernel no dictionary can be installed.
  C_MODULE_TABLE* t = mod_table();
  if (!t) return sy_msg(msg, "synonym dictionary not installed.");
  *out = &t->synonyms.languages[language];
  return 0;
}

int mod_synonym_aliases(char* msg, C_SYNONYM_LANGUAGE* l, const char* word, int length,
                        int charset, char* buffer, int size, char** aliases, int* lengths,
                        int max, int* count) {
  *count = 0;
  // An empty word has no synonyms: no module is asked, none is loaded.
  if (length <= 0 || !word) return 0;
  // The test may stand outside the lock because an installed dictionary is replaced by another and
  // goes back to null only in mod_synonym_free.
  if (!l->dictionary.load(std::memory_order_acquire)) {
    int r = ensure_dic(msg, l, charset);
    if (r < 0) return r;
  }
  int r = acquire_for_search(l, msg);
  if (r < 0) return r;
  r = dictionary_aliases(msg, l, word, length, buffer, size, aliases, lengths, max, count);
  // Released before the expansion is asked, as that module does not use the dictionary and the
  // aliases are already copied.
  rwlock_release(&l->lock);
  if (r < 0) {
    *count = 0;
    return r;
  }
  // Two or more aliases from the dictionary settle the answer. With 0 or 1 the expansion is asked
  // if the language allows it, and its result, even an empty one, takes their place.
  if (*count >= 2) return 0;
  if (ts_conf()->lang[l->language].use_string_synonym) {
    r = expansion_aliases(msg, l, word, length, charset, buffer, size, aliases, lengths, max, count);
    if (r < 0) {
      *count = 0;
      return r;
    }
  }
  return 0;
}

int mod_get_term_aliases(char* msg, const char* word, int length, int language, int charset,
                         char* buffer, int size, char** aliases, int* lengths, int max,
                         int* count) {
  *count = 0;
  C_SYNONYM_LANGUAGE* l;
  if (mod_synonym_lang_slot(msg, language, &l) < 0) return -1;
  return mod_synonym_aliases(msg, l, word, length, charset, buffer, size, aliases, lengths, max,
                             count);
}

// The list and its texts lie in the caller's buffer and last as long as it does. A null word is
// searched as an empty string, and any nonzero result clears both outputs.
int mod_synonym_list_by_language(char* msg, int* count, char*** texts, const char* word,
                                 int language, int charset, char* buffer, int size) {
  *count = 0;
  *texts = nullptr;
  C_SYNONYM_LANGUAGE* l;
  if (mod_synonym_lang_slot(msg, language, &l) < 0) return -1;
  if (!l->dictionary.load(std::memory_order_acquire)) {
    int r = ensure_dic(msg, l, charset);
    if (r < 0) return r;
  }
  int r = acquire_for_search(l, msg);
  if (r < 0) return r;
  r = synonym_list(msg, l, count, texts, word ? word : "", buffer, size);
  rwlock_release(&l->lock);
  if (r != 0) {
    *count = 0;
    *texts = nullptr;
  }
  return r;
}

int mod_reload_synonym_dic(char* msg, const char* source, int language, int charset) {
  C_SYNONYM_LANGUAGE* l;
  if (mod_synonym_lang_slot(msg, language, &l) < 0) return -1;
  if (!source || !source[0]) return sy_msg(msg, "synonym dictionary not installed.");
  // The new dictionary is compiled and loaded before the old one gives way, so a failed reload
  // leaves the old one in use.
  return install_source(msg, l, source, charset, true);
}

TS_EXPORT int ts_mod_get_term_aliases(char* msg, const char* word, int length, int language,
                                      int charset, char* buffer, int size, char** aliases,
                                      int* lengths, int max, int* count) {
  if (!msg) msg = wsp_current()->default_message;
  if (charset == 0) charset = ts_conf()->charset;
  // Zero means the configured language, so record 0 is reached only if the configuration itself
  // says 0.
  if (language == 0) language = ts_conf()->language;
  // Tested here because the functions below write the count before anything else.
  if (count == nullptr) return sy_msg(msg, "no place for the count.");
  if (max < 0) return sy_msg(msg, "alias count %d out of range.", max);
  if (length < 0) return sy_msg(msg, "word length %d out of range.", length);
  // With max 0 both arrays may be null, as nothing is stored in them; likewise the buffer may be
  // null when size is 0.
  if (max > 0 && (aliases == nullptr || lengths == nullptr)) return sy_msg(msg, "no place for the aliases.");
  if (size < 0 || (size > 0 && buffer == nullptr)) return sy_msg(msg, "no place for the alias texts.");
  return mod_get_term_aliases(msg, word, length, language, charset, buffer, size, aliases, lengths,
                              max, count);
}

TS_EXPORT int ts_mod_reload_synonym_dic(char* msg, const char* source, int language,
                                        int charset) {
  if (!msg) msg = wsp_current()->default_message;
  if (charset == 0) charset = ts_conf()->charset;
  if (language == 0) language = ts_conf()->language;
  return mod_reload_synonym_dic(msg, source, language, charset);
}
