// The term suggestion adapters: terms associated with a query, through the
// suggestion modules of Chinese ("vrx017.mod", letter C), Japanese
// ("vrx016.mod", J) and Korean and English ("vrx015.mod", K). The modules are
// not among the product's files; the adapters fix only the entries (named
// "VRS_<letter>_..."), the order of the arguments and the results.
//
// A member's initialise entry writes into a buffer of the adapter's own, so
// that its text can be wrapped into the load failure. Calls take instance
// indexes, as the clustering adapters' do.
#ifndef SRC_TS_TS_MOD_SUGGEST_H
#define SRC_TS_TS_MOD_SUGGEST_H

#include "src-ts/ts-mod.h"
#include "src-ts/ts-visibility.h"

#define SUGGEST_MEMBERS 3
// Keywords a query passes to a member: at most ten, below 1024 bytes.
#define SUGGEST_MAX_KEYWORDS 10
#define SUGGEST_KEYWORD_BYTES 1024

typedef int (*T_VRS_INITIALIZE)(char* msg, const char* data_location, int instances,
                                void** handle);
typedef void (*T_VRS_FINALIZE)(void* handle);
typedef int (*T_VRS_ASSOCIATE)(char* msg, int index, void* handle, char* out, int out_size,
                               int* out_count, char** keywords, int keyword_count,
                               const char* text, int number, int charset);

struct C_SUGGEST_MODULE {
  C_MODULE_SLOT slot;
  char letter;
  T_VRS_INITIALIZE initialize;
  T_VRS_FINALIZE finalize;
  T_VRS_ASSOCIATE get_term_associate;
  C_SLOT_POOL pool;
};

// The three members in the order C, J, K.
void mod_suggest_init(C_SUGGEST_MODULE* members, const char* data_location, int instances);
void mod_suggest_free(C_SUGGEST_MODULE* members);
int mod_suggest_load(char* msg, C_SUGGEST_MODULE* m);
// Loads when needed, then the member's answer: 0, or its negative result.
int mod_suggest_get_term_associate(char* msg, C_SUGGEST_MODULE* m, char* out, int out_size,
                                   int* out_count, char** keywords, int keyword_count,
                                   const char* text, int number, int charset);
// The member serving a language code, null for a language without one.
C_SUGGEST_MODULE* mod_suggest_member(C_SUGGEST_MODULE* members, int language);

// The query's keywords through the language module, then the language's
// member; messages go to the session's buffer.
int mod_get_term_associate(int session, char* out, int out_size, int* out_count,
                           const char* query, const char* text, int number, int language,
                           int charset);

TS_EXPORT int ts_mod_get_term_associate(char* msg, int session, char* out, int out_size,
                                        int* out_count, const char* query, const char* text,
                                        int number, int language, int charset);

#endif
