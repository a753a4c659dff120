// The options of a table handle's search: the option codes, the
// rank-value field and the relevant-keyword-count tables.
#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "sys/sy-msg.h"

namespace {

// Callers test for a negative result before they touch the context, because out holds null when
// the table is closed.
int need_context(C_TABLE_HANDLE* h, char* msg, C_SEARCH_CONTEXT** out) {
  *out = ts2ftbl_context(h);
  if (*out == nullptr) return sy_msg(msg, "table closed or not opened.");
  return 0;
}

// Rank bits add up across calls: code 2 followed by 4 leaves both RANK_MODE_VALUE and
// RANK_MODE_UNSORTED set, and only 1 or 5 clears them here. A code without a case changes nothing
// and still returns 0.
int apply_option(C_SEARCH_CONTEXT* c, char* msg, int code) {
  switch (code) {
    case 1:
    case 5:
      c->rank_mode = 0;
      break;
    case 2:
      // A negative rank_field means that no field was chosen through ts2ftbl_load_page_rank_field.
      // The test comes before the mode is touched, so a refused code leaves the ranking as it was.
      if (c->rank_field < 0) return sy_msg(msg, "rankvalue not loaded (C8531)");
      c->rank_mode |= RANK_MODE_VALUE;
      break;
    case 3:
      if (c->rank_field < 0) return sy_msg(msg, "rankvalue not loaded (C8532)");
      c->rank_mode |= RANK_MODE_VALUE | RANK_MODE_WHOLE;
      break;
    case 4:
      c->rank_mode |= RANK_MODE_UNSORTED;
      break;
    case 6:
      c->absolute_ranks = 1;
      break;
    case 7:
      c->drop_predicate_terms = 1;
      break;
    case 8:
      // Cutoff and clamp exclude each other: 8 and 11 each set one and clear the other, while 9
      // and 12 only switch their own off.
      c->level_cutoff = 1;
      c->level_clamp = 0;
      break;
    case 9:
      c->level_cutoff = 0;
      break;
    case 10:
      c->cook_synonym_values = 1;
      break;
    case 11:
      c->level_clamp = 1;
      c->level_cutoff = 0;
      break;
    case 12:
      c->level_clamp = 0;
      break;
    case 16:
      // These codes are matched whole and not as bits: 16 gives level 1 and 256 gives level 5, but
      // 48 matches no case and changes nothing.
      c->compound_level = 1;
      break;
    case 32:
      c->compound_level = 2;
      break;
    case 64:
      c->compound_level = 3;
      break;
    case 128:
      c->compound_level = 4;
      break;
    case 256:
      c->compound_level = 5;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
      // Codes 21 to 24 map to 0 to 3, so 23 stores 2.
      c->tf_scale = code - 21;
      break;
    case 27:
      c->expand_synonyms_again = 1;
      break;
    case 30:
      c->same_position = 1;
      break;
    case 31:
      c->same_position = 0;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

// The type decides how value is read: an option code for -1, ignored for 0, stored as given for 1
// and 2. Other types are accepted without effect.
int ts2ftbl_set_search_condition(C_TABLE_HANDLE* h, char* msg, int type, int value) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  switch (type) {
    case -1:
      return apply_option(c, msg, value);
    case 0:
      ts2ftbl_reset_options(c);
      return 0;
    case 1:
      c->synonym_dictionary = value;
      return 0;
    case 2:
      c->group_representative = value;
      return 0;
    default:
      return 0;
  }
}

int ts2ftbl_load_page_rank_field(C_TABLE_HANDLE* h, char* msg, const char* field_name) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  int no = schema_find_field(msg, s, field_name != nullptr ? field_name : "");
  if (no < 0) return -1;
  // Only the field's number is kept here, and it is what lets option codes 2 and 3 pass. A failed
  // lookup returns earlier and keeps the previous field.
  c->rank_field = no;
  return 0;
}

int ts2ftbl_control_relevant_keyword_count(C_TABLE_HANDLE* h, char* msg, const int32_t* values, int count,
                                           int which) {
  if (h == nullptr || h->state == nullptr) return sy_msg(msg, "table closed or not opened.");
  if (which != 0 && which != 1) return 0;
  if (count < 0) count = 0;
  if (count > 0 && values == nullptr) return sy_msg(msg, "no relevant keyword counts given.");
  int n = count > RELEVANT_KEYWORD_ENTRIES ? RELEVANT_KEYWORD_ENTRIES : count;
  int32_t* table = h->state->relevant[which];
  // The last given value fills the rest of the table: values 3 and 5 give 3, 5, 5 and so on, while
  // a count of 0 sets every entry to 1. Values beyond the table size are ignored.
  for (int i = 0; i < RELEVANT_KEYWORD_ENTRIES; i++) table[i] = i < n ? values[i] : n > 0 ? values[n - 1] : 1;
  h->state->relevant_count[which] = n;
  return 0;
}
