// The word weight adapter: one record per language code (0 to 26), each
// loading the word weight module ("vrx062.mod") with that language's weight
// dictionary (USER_DIC_FOR_WORD_WEIGHT) on its first search, for the
// posting readers of the search.
//
// Searches run with instance indexes and no lock; a reload drains the
// record's pool, so it waits for the searches inside the module and keeps
// new ones waiting until the new dictionary stands. A reload whose new
// dictionary fails to load keeps the one loaded before.
#ifndef SRC_TS_TS_MOD_WEIGHT_H
#define SRC_TS_TS_MOD_WEIGHT_H

#include "src-ts/ts-mod.h"
#include "src-ts/ts-visibility.h"

#define WORD_WEIGHT_MODULE_FILE "vrx062.mod"
#define WORD_WEIGHT_LANGUAGES 27

typedef int (*T_WEI_INITIALIZE)(char* msg, const char* path, int instances, void** handle);
typedef int (*T_WEI_FINALIZE)(char* msg, void* handle);
typedef int (*T_WEI_SEARCH)(char* msg, void* handle, int index, const char* word, int* weight);

struct C_WORD_WEIGHT_MODULE {
  C_MODULE_SLOT slot;  // the instance handle is the weight dictionary's
  T_WEI_INITIALIZE wei_initialize;
  T_WEI_FINALIZE wei_finalize;
  T_WEI_SEARCH wei_search;
  C_SLOT_POOL pool;
  int language;
};

void mod_word_weight_init(C_WORD_WEIGHT_MODULE* w, const char* data_location, int instances,
                          int language);
void mod_word_weight_free(C_WORD_WEIGHT_MODULE* w);
// Loads the module with a dictionary: 0 or -1.
int mod_word_weight_load(char* msg, C_WORD_WEIGHT_MODULE* w, const char* path);
// Loads with the language's dictionary when needed, then the module's
// answer for the word.
int mod_word_weight_search(char* msg, C_WORD_WEIGHT_MODULE* w, const char* word, int* weight);
int mod_word_weight_reload(char* msg, C_WORD_WEIGHT_MODULE* w, const char* path);

// By language code, through the current workspace's table.
int mod_word_weight_by_language(char* msg, const char* word, int* weight, int language);
int mod_reload_word_weight_dic(char* msg, const char* path, int language);

TS_EXPORT int ts_mod_reload_word_weight_dic(char* msg, const char* path, int language,
                                            int charset);

#endif
