// The daemon module functions: a host registers, by name, a function that
// the search calls back for synonyms ("MOD_SYN::GetSynonymList") and for
// category hypernyms ("MOD_CTR::GetCategoryHypernym").
//
// A function takes the message buffer, a result record and a request
// record and answers 0 on success; its result record is read only then,
// and a failure's answer is handed back unchanged.
//
// The records hold 32-bit numbers and, where they name memory, pointers of
// the platform's width.
//
// Concurrency: the two registrations are process-wide pointers, written by
// the host before it starts searching and only read by searches.
#ifndef SRC_TS2_TS2_PARS_DAEMON_H
#define SRC_TS2_TS2_PARS_DAEMON_H

#include <stdint.h>

typedef int (*TS2_DAEMON_FUNC)(char* msg, void* result, void* request);

#define DAEMON_SYNONYM_NAME "MOD_SYN::GetSynonymList"
#define DAEMON_CATEGORY_NAME "MOD_CTR::GetCategoryHypernym"
#define DAEMON_CATEGORY_KEY_SIZE 2048

struct T_SYNONYM_REQUEST {
  int32_t dictionary;  // synonym dictionary number
  const char* text;    // the term or the text
  int32_t mode;        // 0 a term, 1 a text
  char* arena;         // where the function may put its result texts
  int32_t arena_size;
};
struct T_SYNONYM_RESULT {
  int32_t count;
  char** texts;
};
struct T_CATEGORY_REQUEST {
  int32_t level;
  const char* text;  // the category text
  char* keys;        // key buffer of key_size bytes
  int32_t key_size;  // DAEMON_CATEGORY_KEY_SIZE
};
struct T_CATEGORY_RESULT {
  int32_t count;
  char** keys;
};

// Registers (replacing an earlier one) or, with a null function, forgets
// the named function; "unsupported daemon function '%s' (C841522)" for any
// other name.
int pars_register_daemon_function(char* msg, const char* name, TS2_DAEMON_FUNC func);

// The registered function's answer; "daemon module function not
// registered (C841523)" / "(C841524)" and -1 without one. The result is
// cleared before the call.
int ts2_daemon_synonym_call(char* msg, T_SYNONYM_RESULT* result, T_SYNONYM_REQUEST* request);
int ts2_daemon_category_call(char* msg, T_CATEGORY_RESULT* result, T_CATEGORY_REQUEST* request);

#endif
