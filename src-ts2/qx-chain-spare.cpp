// Spare operations of the chain code; see qx-chain-spare.h.
#include "src-ts2/qx-chain-spare.h"

#include <string.h>

namespace {

// Holds helpers for inspecting and combining chain data: printing a parsed list, writing key
// values as conditions, and merging id lists. The joiner measures its text before writing it, and
// both list merges walk their inputs once, comparing with the last id written to leave out
// repeats.
const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// The bytes of the escaped value: a quote or a backslash takes two.
int64_t escaped_length(const char* v) {
  int64_t n = 0;
  for (; *v != 0; v++) n += (*v == '\'' || *v == '\\') ? 2 : 1;
  return n;
}

}  // namespace

void cneva_print_chain(const T_CHAIN_NODE* head, FILE* out) {
  if (out == nullptr) out = stdout;
  int level = 0;
  // The level test also bounds the walk, so at most CHAIN_MAX_PARTS lines are printed.
  for (const T_CHAIN_NODE* n = head; n != nullptr && level < CHAIN_MAX_PARTS; n = n->next, level++)
    fprintf(out, "%*s+-- select [%s] from [%s] where [%s] (%d) [%s] IN SET\n", 2 * level, "",
            or_empty(n->select_list), or_empty(n->table), or_empty(n->where), (int)n->op, or_empty(n->keys));
}

int cneva_join_key_values(C_SEARCH_MEMORY* pool, const char* const* names, const char* const* values, int32_t count,
                          char** text) {
  *text = nullptr;
  // This sum must agree with the writing loop below: 1 for the NUL, 5 for " AND ", 3 for the
  // equals sign and two quotes. Name a with value x'y needs 1 + 1 + 3 + 4 = 9 bytes.
  int64_t size = 1;
  for (int32_t i = 0; i < count; i++)
    size += (i > 0 ? 5 : 0) + (int64_t)strlen(or_empty(names[i])) + 3 + escaped_length(or_empty(values[i]));
  char* out = (char*)smem_alloc(pool, size);
  if (out == nullptr) return -1;
  char* w = out;
  for (int32_t i = 0; i < count; i++) {
    if (i > 0) w = (char*)memcpy(w, " AND ", 5) + 5;
    const char* name = or_empty(names[i]);
    const size_t n = strlen(name);
    w = (char*)memcpy(w, name, n) + n;
    *w++ = '=';
    *w++ = '\'';
    for (const char* v = or_empty(values[i]); *v != 0; v++) {
      if (*v == '\'' || *v == '\\') *w++ = '\\';
      *w++ = *v;
    }
    *w++ = '\'';
  }
  *w = 0;
  *text = out;
  return 0;
}

int32_t cneva_intersect_ids(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, int32_t* out) {
  int32_t i = 0, j = 0, k = 0;
  while (i < na && j < nb) {
    if (a[i] < b[j]) {
      i++;
    } else if (b[j] < a[i]) {
      j++;
    } else {
      // Covers repeats within the inputs: 1, 3, 3 with 3, 3 gives a single 3.
      if (k == 0 || out[k - 1] != a[i]) out[k++] = a[i];
      i++;
      j++;
    }
  }
  return k;
}

int32_t cneva_unite_ids(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, int32_t* out) {
  int32_t i = 0, j = 0, k = 0;
  while (i < na || j < nb) {
    int32_t v;
    if (j >= nb || (i < na && a[i] < b[j])) {
      v = a[i++];
    } else if (i >= na || b[j] < a[i]) {
      v = b[j++];
    } else {
      // An id in both lists advances both: 1, 3 with 3, 4 gives 1, 3, 4.
      v = a[i++];
      j++;
    }
    if (k == 0 || out[k - 1] != v) out[k++] = v;
  }
  return k;
}

void cneva_release_result(C_CHAIN_EVA* e) { rset_free(&e->result); }

// The innermost part has no chain, and split_head gives such a part an expression, so after a
// successful parse this is non-null, though it may be empty.
const char* cneva_innermost_where(const C_CHAIN_PARSER* p) { return p->head != nullptr ? p->head->where : nullptr; }
