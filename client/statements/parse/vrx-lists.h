// List clauses of the statement grammars: names with or without a
// separator, and joined texts. The lists are gathered by the caller and
// copied into the node pool as arrays when the statement is whole.
#ifndef CLIENT_STATEMENTS_PARSE_VRX_LISTS_H
#define CLIENT_STATEMENTS_PARSE_VRX_LISTS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "client/statements/parse/vrx-parser.h"

// name { separator name }, separator null: the names follow one another.
// The list ends at the first token that is no word (left unread) or, with
// a separator, at a token other than it (left unread); a word copied into
// the pool is appended to names. -16 at the end of the input.
int vrx_parse_name_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names);

// The texts joined with the separator (null: nothing) between them, in the
// pool; -1 with "too many args %d (C287)." when it does not fit.
int vrx_parse_join(char* err, T_VRX_PARSER* p, const char* separator, const std::vector<char*>& texts, char** out);

// n bytes of the pool aligned for pointers; null when there is no room.
void* vrx_parse_alloc(T_VRX_PARSER* p, size_t n);

// The entries as an array of the pool, for a node; -1 with "too many args
// %d (<site>)." when it does not fit.
template <class T>
int vrx_parse_array(char* err, T_VRX_PARSER* p, const std::vector<T>& items, const char* site, T** out) {
  size_t bytes = (items.empty() ? 1 : items.size()) * sizeof(T);
  T* a = (T*)vrx_parse_alloc(p, bytes);
  if (a == nullptr) return vrx_parse_message(err, p, "too many args %d (%s).", (int)bytes, site);
  for (size_t i = 0; i < items.size(); i++) a[i] = items[i];
  *out = a;
  return 0;
}

#endif
