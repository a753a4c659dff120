/*
 * Resolves order, grouping and distinct names into field numbers and order codes held in the table
 * handle's C_SEARCH_CONTEXT; no record is read or sorted. ts2ftbl_prepare_ordering parses a clause
 * text and hands its order part to ts2ftbl_sort_record_by_field, which can also be called directly
 * with key texts. Both drop the keys of an earlier call before they look at the new input and
 * clear again on failure, so a half-built set of order keys is not left behind. The integer lists
 * come from the search layer's heap and belong to the context once stored there.
 */
#include "src-ts2/ts2-ftbl-clause.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "src-ts/ts-ftbl0.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-clause.h"
#include "sys/sy-msg.h"

// A macro rather than a function, so that __LINE__ is the line of the failing step.
#define MARK(msg) pars_mark(msg, __LINE__)

static const char kTs2FtblClauseTag[] = "src-ts2/ts2-ftbl";

namespace {

// At least one element is requested, so null means only a failed allocation: a count of 3 asks for
// 12 bytes and a count of 0 for 4.
int32_t* new_ints(char* msg, int count, const char* site) {
  size_t bytes = (size_t)(count > 0 ? count : 1) * sizeof(int32_t);
  int32_t* p = (int32_t*)srch_heap_alloc(kTs2FtblClauseTag, __LINE__, (int64_t)bytes);
  if (p == nullptr) sy_msg(msg, "cannot allocate %d bytes (%s)", (int)bytes, site);
  return p;
}

void free_ints(int32_t** p, int32_t* count) {
  srch_heap_free(*p);
  *p = nullptr;
  *count = 0;
}

// The field of a name: any case or exactly; -1 when none.
int find_field(const C_TABLE_SCHEMA* s, const char* name, bool any_case) {
  // The first match wins, so with any_case set, names differing only in case resolve to the lower
  // field number.
  for (int f = 0; f < s->field_count; f++)
    if ((any_case ? strcasecmp(s->fields[f].name, name) : strcmp(s->fields[f].name, name)) == 0) return f;
  return -1;
}

int unknown_field(char* msg, const char* name, const char* site) {
  char quoted[64];
  snprintf(quoted, sizeof quoted, "%s", name);
  return sy_msg(msg, "unknown field name '%s'(%s)", quoted, site);
}

// The category fields and levels have no allocation of their own here, so resetting their count is
// enough. Group and distinct lists are left alone.
void free_order_keys(C_SEARCH_CONTEXT* c) {
  srch_heap_free(c->order_desc);
  c->order_desc = nullptr;
  free_ints(&c->order_codes, &c->order_count);
  free_ints(&c->match_fields, &c->match_field_count);
  srch_heap_free(c->category_text);
  c->category_text = nullptr;
  c->category_count = 0;
}

// The field names of "$MATCHFIELD(a, b)" into the context's match-field
// list.
int match_fields(C_SEARCH_CONTEXT* c, const C_TABLE_SCHEMA* s, char* msg, const char* text) {
  // The caller has already matched these 11 characters, so the pointer stays within the text.
  const char* p = text + strlen("$MATCHFIELD");
  int32_t* list = new_ints(msg, PARS_MAX_LIST, "C97889");
  if (list == nullptr) return -1;
  // The context takes the list before it is filled, so on a later error the caller's
  // free_order_keys releases it.
  c->match_fields = list;
  c->match_field_count = 0;
  for (;;) {
    while (*p == ' ' || *p == '(' || *p == ',' || *p == '\t') p++;
    // Runs of separators count as one, so "(a,,b)" gives a and b. Anything after the closing
    // parenthesis is ignored, and no names at all gives an empty list.
    if (*p == '\0' || *p == ')') return 0;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '(' && *p != ',' && *p != ')') p++;
    char name[FIELD_NAME_SIZE + 1];
    size_t n = (size_t)(p - start);
    // A name too long for any field is not copied and is reported as unknown.
    bool fits = n < sizeof name;
    if (fits) memcpy(name, start, n), name[n] = '\0';
    int f = fits ? find_field(s, name, true) : -1;
    if (f < 0) {
      // The site code tells which character ended the name: an unknown zz in "(zz, b)" reports
      // C9848.
      const char* site = *p == ' ' || *p == '\t' ? "C9847" : *p == ',' ? "C9848" : "C9849";
      std::string shown(start, n);
      return unknown_field(msg, shown.c_str(), site);
    }
    if (c->match_field_count >= PARS_MAX_LIST) return sy_msg(msg, "too many match fields (at most %d).", PARS_MAX_LIST);
    list[c->match_field_count++] = f;
  }
}

// Field numbers of the names (exact names) into *out.
int name_fields(const C_TABLE_SCHEMA* s, char* msg, int count, char* const* names, const char* site, int32_t** out,
                int32_t* out_count, const char* clause) {
  int32_t* list = new_ints(msg, count, site);
  if (list == nullptr) return MARK(msg);
  for (int i = 0; i < count; i++) {
    // Names must match exactly here, while order keys ignore case: a field Title is found by the
    // order key "title" but not by GROUP BY title.
    int f = find_field(s, names[i], false);
    if (f < 0) {
      srch_heap_free(list);
      char quoted[64];
      snprintf(quoted, sizeof quoted, "%s", names[i]);
      sy_msg(msg, "unknown field name '%s' in %s", quoted, clause);
      return MARK(msg);
    }
    list[i] = f;
  }
  *out = list;
  *out_count = count;
  return 0;
}

}  // namespace

int ts2ftbl_sort_record_by_field(C_TABLE_HANDLE* h, char* msg, int count, const char* const* key_texts,
                                 const int32_t* desc, int category_count, const char* const* category_names,
                                 const int32_t* category_levels, const char* category_text) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr) return sy_msg(msg, "table closed or not opened.");
  const C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  // Clearing comes before the argument checks, so a count of 0 serves to remove the ordering, and
  // a refused call leaves none either.
  free_order_keys(c);
  if (count <= 0) return 0;
  if (count > PARS_MAX_LIST) return sy_msg(msg, "too many sort keys (%d, at most %d).", count, PARS_MAX_LIST);
  if (key_texts == nullptr) return sy_msg(msg, "no sort keys given.");
  if (category_count < 0 || category_count > SCTX_MAX_CATEGORIES)
    return sy_msg(msg, "category match field count exceeded %d (C34268)", SCTX_MAX_CATEGORIES);
  int32_t* flags = new_ints(msg, count, "C3907");
  int32_t* codes = flags != nullptr ? new_ints(msg, count, "C3908") : nullptr;
  if (codes == nullptr) {
    srch_heap_free(flags);
    return -1;
  }
  // The context owns both arrays from here, but order_count stays 0 until every key is resolved. A
  // failure in the loop can therefore be undone by free_order_keys alone.
  c->order_desc = flags;
  c->order_codes = codes;
  int r = 0;
  for (int i = 0; r == 0 && i < count; i++) {
    const char* t = key_texts[i] != nullptr ? key_texts[i] : "";
    flags[i] = desc != nullptr && desc[i] != 0 ? 1 : 0;
    if (strcasecmp(t, "$ROWID") == 0) {
      codes[i] = ORDER_ROWID;
    } else if (strcasecmp(t, "$RANKVALUE") == 0) {
      codes[i] = ORDER_RANKVALUE;
    } else if (strcasecmp(t, "$RELEVANCE") == 0) {
      codes[i] = ORDER_RELEVANCE;
    } else if (strcasecmp(t, "$RANDOM") == 0) {
      // Only the prefix is compared, because the field list follows in the same text.
      codes[i] = ORDER_RANDOM;
    } else if (strncasecmp(t, "$MATCHFIELD", 11) == 0) {
      codes[i] = ORDER_MATCHFIELD;
      // A repeated $MATCHFIELD key replaces the earlier list, which would leak if it were not
      // freed first.
      srch_heap_free(c->match_fields);
      c->match_fields = nullptr;
      r = match_fields(c, s, msg, t);
    } else if (strcasecmp(t, "$CATEGORYFIELD") == 0) {
      codes[i] = ORDER_CATEGORYFIELD;
      c->category_count = 0;
      for (int k = 0; r == 0 && k < category_count; k++) {
        int f = category_names != nullptr && category_names[k] != nullptr ? find_field(s, category_names[k], true) : -1;
        if (f < 0) {
          r = unknown_field(msg, category_names != nullptr && category_names[k] ? category_names[k] : "", "C98510");
          break;
        }
        c->category_fields[k] = f;
        c->category_levels[k] = category_levels != nullptr ? category_levels[k] : 0;
        // The count rises only after the entry is filled, and the check of category_count above
        // bounds k.
        c->category_count = k + 1;
      }
      if (r == 0 && category_text != nullptr) {
        srch_heap_free(c->category_text);
        size_t n = strlen(category_text) + 1;
        // The text is copied because the caller's may not last: ts2ftbl_prepare_ordering passes
        // one held by its parser result, which it frees before returning.
        c->category_text = (char*)srch_heap_alloc(kTs2FtblClauseTag, __LINE__, (int64_t)n);
        if (c->category_text == nullptr)
          r = sy_msg(msg, "cannot allocate %d bytes (C97383)", (int)n);
        else
          memcpy(c->category_text, category_text, n);
      }
    } else {
      int f = find_field(s, t, true);
      if (f < 0)
        r = unknown_field(msg, t, "C9850");
      else
        codes[i] = f;
    }
  }
  if (r < 0) {
    free_order_keys(c);
    return -1;
  }
  c->order_count = count;
  return 0;
}

int ts2ftbl_prepare_ordering(C_TABLE_HANDLE* h, char* msg, const char* clause_text) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr) return sy_msg(msg, "table closed or not opened.");
  // An empty clause text thus removes the keys set before and succeeds.
  ts2ftbl_clear_clause_keys(c);
  if (clause_text == nullptr || clause_text[0] == '\0') return 0;
  const C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  C_QUERY_CLAUSES q;
  pars_init(&q, msg);
  int r = pars_parse_clauses(&q, msg, clause_text);
  if (r == 0 && q.absolute) c->result_flags = RESULT_ABSOLUTE;
  if (r == 0)
    r = ts2ftbl_sort_record_by_field(h, msg, q.order_count, q.order_keys, q.order_desc, q.category_count,
                                     q.category_names, q.category_levels, q.category_text);
  // The group directions are taken over only when all group names resolve.
  if (r == 0 && q.group_count > 0 &&
      (r = name_fields(s, msg, q.group_count, q.group_names, "C13919", &c->group_fields, &c->group_count,
                       "GROUP BY")) == 0)
    c->group_desc = q.group_desc;
  if (r == 0 && q.distinct_count > 0)
    r = name_fields(s, msg, q.distinct_count, q.distinct_names, "C13908", &c->distinct_fields, &c->distinct_count,
                    "DISTINCT BY");
  // The names passed above belong to q, so it is freed only after the last lookup. No step returns
  // early between pars_init and here.
  pars_free(&q);
  if (r < 0) {
    ts2ftbl_clear_clause_keys(c);
    return -1;
  }
  return 0;
}
