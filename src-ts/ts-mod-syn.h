// The synonym adapter: per language code (0 to 26) a synonym dictionary,
// compiled from the language's user synonym source (USER_DIC_FOR_SYNONYM)
// by the synonym retrieval module ("vrx018.mod") and searched through it;
// for a word the dictionary knows too little of, the synonym expansion
// module ("vrx061.mod") when the language's USE_STRING_SYNONYM is on.
//
// Invariants:
// - a record's dictionary handle is replaced only under the record's wait
//   lock held exclusive; searches hold it shared, so a handle is never
//   finalised while a search reads it;
// - a change of dictionary waits only for the searches already inside:
//   searches that start meanwhile wait for it;
// - a new dictionary is loaded before the old one goes: a reload that fails
//   (compile or load) keeps the dictionary the record had;
// - the compiled file lives only between compiling and loading: its name,
//   "<TEMP>/syn%05d.tmp", is reserved by creating the file exclusively, so
//   two compiles never share one, and it is removed on every path;
// - a word is read by its length alone, never up to a NUL it may not have;
// - every text handed out is a NUL-ended copy inside the caller's buffer:
//   copying stops at the first one that does not fit, never past the end.
#ifndef SRC_TS_TS_MOD_SYN_H
#define SRC_TS_TS_MOD_SYN_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-lock.h"
#include "src-ts/ts-mod.h"
#include "src-ts/ts-visibility.h"

#define SYNONYM_MODULE_FILE "vrx018.mod"
#define SYNONYM2_MODULE_FILE "vrx061.mod"
#define SYNONYM_LANGUAGES 27
// The words a text is cut into at most when its parts are looked up.
#define SYNONYM_MAX_WORDS 5
// The texts of one synonym list at most.
#define SYNONYM_LIST_TERMS 100

typedef int (*T_SYN_COMPILE)(char* msg, const char** sources, int source_count,
                             const char** dictionaries, int dictionary_count, const char* output,
                             const char* language, const char* charset);
typedef int (*T_SYN_INITIALIZE)(char* msg, const char* path, void** handle);
typedef int (*T_SYN_FINALIZE)(char* msg, void* handle);
typedef int (*T_SYN_SEARCH)(char* msg, void* handle, const char* word, int length,
                            const char** words, int* lengths, int max, int* count);
typedef int (*T_SYN2_INITIALIZE)(char* msg);
typedef int (*T_SYN2_FINALIZE)(char* msg);
typedef int (*T_SYN2_SEARCH)(char* msg, const char* word, int length, const char* charset_name,
                             char* buffer, int size, char** words, int* lengths, int max,
                             int* count);

struct C_SYNONYM_RETRIEVAL {
  C_MODULE_SLOT slot;
  T_SYN_INITIALIZE syn_initialize;
  T_SYN_FINALIZE syn_finalize;
  T_SYN_SEARCH syn_search;
  void* syn_probe;  // required at load, never called
  T_SYN_COMPILE syn_compile;
};

struct C_SYNONYM_EXPANSION {
  C_MODULE_SLOT slot;
  T_SYN2_INITIALIZE syn2_initialize;
  T_SYN2_FINALIZE syn2_finalize;
  T_SYN2_SEARCH syn2_search;
};

struct C_SYNONYM_LANGUAGE {
  std::atomic<void*> dictionary;  // syn_initialize's handle, or null
  const char* data_location;
  const char* label;  // "Korean"
  int language;
  C_SYNONYM_RETRIEVAL* retrieval;
  C_SYNONYM_EXPANSION* expansion;
  C_WAIT_LOCK lock;  // shared for searches, exclusive to change the dictionary
  // Changes waiting for the exclusive hold: new searches let them in first,
  // so a steady stream of searches never keeps a reload waiting.
  std::atomic<int> replacing;
};

struct C_SYNONYM_TABLE {
  C_SYNONYM_RETRIEVAL retrieval;
  C_SYNONYM_EXPANSION expansion;
  C_SYNONYM_LANGUAGE languages[SYNONYM_LANGUAGES];
};

// A caller's buffer handed out from its start onwards.
struct C_ARENA {
  char* base;
  int64_t size;
  int64_t used;
};
void arena_init(C_ARENA* a, char* buffer, int64_t size);
// length bytes at the next multiple of align (a power of two), or null
// when fewer are left.
void* arena_take(C_ARENA* a, int64_t length, int64_t align = 1);

void mod_synonym_init(C_SYNONYM_TABLE* t, const char* data_location);
void mod_synonym_free(C_SYNONYM_TABLE* t);
int mod_synonym_load(char* msg, C_SYNONYM_RETRIEVAL* r);
int mod_synonym2_load(char* msg, C_SYNONYM_EXPANSION* x);

// The record of a language code: 0, or -1 with "unknown internal language
// code %d." ("synonym dictionary not installed." while the kernel has no
// module table).
int mod_synonym_lang_slot(char* msg, int language, C_SYNONYM_LANGUAGE** out);

// The synonym texts of a word (length bytes), at most max, copied into
// buffer: the dictionary's expansion of the word (the word whole, else
// every combination of its words' synonyms), replaced by the expansion
// module's answer when fewer than two were found and USE_STRING_SYNONYM is
// on. 0, or negative with the message; *count 0 on failure.
int mod_synonym_aliases(char* msg, C_SYNONYM_LANGUAGE* l, const char* word, int length,
                        int charset, char* buffer, int size, char** aliases, int* lengths,
                        int max, int* count);
int mod_get_term_aliases(char* msg, const char* word, int length, int language, int charset,
                         char* buffer, int size, char** aliases, int* lengths, int max,
                         int* count);
// The dictionary's synonym list of one word (at most SYNONYM_LIST_TERMS):
// *texts is an array inside buffer, as are the texts. 0 or negative.
int mod_synonym_list_by_language(char* msg, int* count, char*** texts, const char* word,
                                 int language, int charset, char* buffer, int size);
// Compiles source and makes it the language's dictionary; a failure keeps
// the dictionary the language had. 0 or negative.
int mod_reload_synonym_dic(char* msg, const char* source, int language, int charset);

// Language 0 means LANGUAGE, charset 0 CHARSET; a null msg the default
// buffer.
TS_EXPORT int ts_mod_get_term_aliases(char* msg, const char* word, int length, int language,
                                      int charset, char* buffer, int size, char** aliases,
                                      int* lengths, int max, int* count);
TS_EXPORT int ts_mod_reload_synonym_dic(char* msg, const char* source, int language,
                                        int charset);

#endif
