// The language table: one adapter per language code for the language
// module that cuts that language's text into keywords.
//
// Slots follow the table of languages (Chinese, Japanese, Korean, English,
// Universal, Danish .. Russian, then USER0 .. USER9). A user language whose
// LANGUAGE_ALIAS names a built-in language takes that language's entry
// prefix, lent conversions, option and charset mappings (its effective
// language) while its settings stay its own.
//
// A slot loads its module on first use (its data once per load) and keeps
// one extractor per instance index, created when the index first serves a
// call; a run holds its index for the whole call, so the options set on the
// extractor before the call belong to that call alone. Runs take no lock.
// Reloading a user dictionary drains the slot's pool, waiting until no run
// is inside the module and keeping new runs out meanwhile. Unloading (at
// reclaim and finalisation) waits the same way, so a module is never let go
// while an extraction is inside it.
#ifndef SRC_TS_TS_OPLAN_H
#define SRC_TS_TS_OPLAN_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-mod.h"
#include "src-ts/ts-visibility.h"
#include "sys/sy-heap.h"
#include "sys/sy-term-data.h"

#define OPLAN_SLOT_COUNT 26

// Call flags: every caller passes 1; 2 asks for named entities, 4 for
// initial-sound keywords.
#define OPLAN_FLAG_PLAIN 1
#define OPLAN_FLAG_NER 2
#define OPLAN_FLAG_INITIAL 4

typedef int (*T_LANG_LOAD_DATA)(char* msg, const char* data_location, void** data);
typedef int (*T_LANG_UNLOAD_DATA)(char* msg, void* data);
typedef int (*T_LANG_LOAD_DIC)(char* msg, void* data, const char* path);
typedef const char* (*T_LANG_VERSION)(const char* data_location);
typedef void (*T_NER_EXTRACT)(void);
typedef void (*T_LANG_SET_NER)(T_NER_EXTRACT ner);
typedef int (*T_LANG_CREATE)(char* msg, void* data, void** extractor);
typedef int (*T_LANG_DESTROY)(char* msg, void* extractor);
typedef int (*T_LANG_SET_OPTION)(char* msg, void* extractor, int option, int value);
typedef int (*T_LANG_EXTRACT)(char* msg, void* extractor, term_callback callback, void* user,
                              const char* text, int length, int charset, int out_charset);
typedef int (*T_NER_LOAD)(char* msg, const char* data_location);
typedef int (*T_NER_UNLOAD)(char* msg);
typedef int (*T_CONVERTER)(char* msg, const char* source, int source_len, char* target,
                           int target_size, int* out_len);
// A module's converter setter hands back the converter it held before.
typedef T_CONVERTER (*T_SET_CONVERTER)(T_CONVERTER converter);

// The five extraction variants, in entry order.
enum {
  OPLAN_INDEX_DOCUMENT,
  OPLAN_INDEX_LINES,
  OPLAN_QUERY_STRING,
  OPLAN_QUERY_DOCUMENT,
  OPLAN_HIGHLIGHTING,
  OPLAN_VARIANT_COUNT
};

struct C_LANGUAGE_MODULE {
  C_MODULE_SLOT slot;
  C_SLOT_POOL pool;
  char file_name[36];
  int language;
  char name[16];
  int alias;
  T_LANG_LOAD_DATA load_data;
  T_LANG_UNLOAD_DATA unload_data;
  T_LANG_LOAD_DIC load_coined_word_dic;  // optional
  T_LANG_LOAD_DIC load_stop_word_dic;    // optional
  T_LANG_CREATE create_extractor;
  T_LANG_DESTROY destroy_extractor;
  T_LANG_SET_OPTION set_option;
  T_LANG_EXTRACT extract[OPLAN_VARIANT_COUNT];
  T_LANG_VERSION get_module_version;  // optional
  T_LANG_SET_NER set_ner_callback;    // optional
  T_NER_LOAD ner_load_data;
  T_NER_UNLOAD ner_unload_data;
  T_NER_EXTRACT ner_extract;
  std::atomic<void*> ner_library;  // tested by runs without the lock
  void* data;
  void** extractors;  // one per instance index, from the working memory
  int extractor_count;
  int module_charset;
  C_PAGE_HEAP* heap;
};

struct C_LANGUAGE_TABLE {
  C_LANGUAGE_MODULE slots[OPLAN_SLOT_COUNT];
};

// The table: all 26 slots at start-up (a failure frees them all), and their
// release.
int oplan_init_languages(char* msg, C_LANGUAGE_TABLE* t, const char* data_location,
                         int instance_count, C_PAGE_HEAP* heap);
void oplan_free_languages(C_LANGUAGE_TABLE* t);
// Unloads every slot, waiting for the runs inside each.
void oplan_reclaim(C_LANGUAGE_TABLE* t);
// The slot of a language code: 0, or -1 with "unknown internal language
// code %d. (C49851)".
int oplan_get_module(char* msg, C_LANGUAGE_TABLE* t, int language, C_LANGUAGE_MODULE** out);

// One slot.
int oplan_init_slot(char* msg, C_LANGUAGE_MODULE* m, const char* data_location, const char* file,
                    const char* name, int instance_count, int language, C_PAGE_HEAP* heap);
void oplan_free_slot(C_LANGUAGE_MODULE* m);
int oplan_load(char* msg, C_LANGUAGE_MODULE* m);
int oplan_load_ner(char* msg, C_LANGUAGE_MODULE* m);
int oplan_load_user_dics(char* msg, C_LANGUAGE_MODULE* m);
void oplan_unload(char* scratch, C_LANGUAGE_MODULE* m);
int oplan_create_extractor(char* msg, C_LANGUAGE_MODULE* m, int index);
int oplan_set_options(char* msg, C_LANGUAGE_MODULE* m, void* extractor, int flags);
int oplan_convert_charset(char* msg, const C_LANGUAGE_MODULE* m, int charset, int* out);
int oplan_effective_language(int language, int alias);

// The runs of one slot (variant as above); the terms go to the callback.
int oplan_run(char* msg, C_LANGUAGE_MODULE* m, int variant, term_callback callback, void* user,
              const char* text, int length, int charset, int level, int flags);
// The query-string run that writes the keywords as one text into out.
int oplan_run_query_string_text(char* msg, C_LANGUAGE_MODULE* m, const char* text, int length,
                                int charset, int level, int flags, char* out, int out_size);
int oplan_reload_coined_word_dic(char* msg, C_LANGUAGE_MODULE* m, const char* path);
int oplan_reload_stop_word_dic(char* msg, C_LANGUAGE_MODULE* m, const char* path);

// The kernel's text collector: terms into out, "/" between terms with a gap
// in the input, one blank between adjacent ones; always zero-ended.
void oplan_collect_text(_term_data* terms, int count, void* out_buffer);
struct T_OPLAN_TEXT {
  char* out;
  int size;
};

// The per-language operations of the other layers, through the current
// workspace's table.
int oplan_index_document_string(char* msg, term_callback callback, void* user, const char* text,
                                int length, int language, int charset, int level, int flags);
int oplan_index_document_string_lines(char* msg, term_callback callback, void* user,
                                      const char* text, int length, int language, int charset,
                                      int level, int flags);
int oplan_extract_keyword_from_query_string(char* msg, term_callback callback, void* user,
                                            const char* text, int length, int language,
                                            int charset, int level, int flags);
int oplan_extract_keyword_from_query_document(char* msg, term_callback callback, void* user,
                                              const char* text, int length, int language,
                                              int charset, int level, int flags);
int oplan_extract_keyword_for_highlighting(char* msg, term_callback callback, void* user,
                                           const char* text, int length, int language,
                                           int charset, int level, int flags);
int oplan_extract_keyword_from_query_string_text(char* msg, const char* text, int length,
                                                 int language, int charset, int level, int flags,
                                                 char* out, int out_size);
int oplan_reload_coined_word_dic_by_code(char* msg, const char* path, int language, int charset);
int oplan_reload_stop_word_dic_by_code(char* msg, const char* path, int language, int charset);

// The exports of these operations are declared in the public header
// (src-ts/hwzl.h).

#endif
