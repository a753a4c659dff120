// The search context's life, its clause keys, field weights and the time
// limit of a running search.
#include "src-ts2/ts2-ftbl-context.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl7.h"
#include "src-ts/ts-log.h"
#include "src-ts2/ts2-gneva.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// Holds what one table handle's searches share between calls: rank and term options, clause key
// arrays, field weights, the start time and the partial flag. The context is made into the
// handle's state first, and every other function then works on that one object. A search records
// its start, its loops ask whether the time limit has passed, and the first yes sets partial,
// which later calls read before using the list.
const char kTs2FtblContextTag[] = "src-ts2/ts2-ftbl";

// Takes addresses so that pointer and count drop together. A fresh context passes null arrays
// here, so srch_heap_free has to accept null.
void free_array(int32_t** a, int32_t* count) {
  srch_heap_free(*a);
  *a = nullptr;
  *count = 0;
}

void reset_options(C_SEARCH_CONTEXT* c) {
  c->rank_mode = 0;
  c->absolute_ranks = 0;
  c->compound_level = 0;
  c->same_position = 0;
  c->drop_predicate_terms = 0;
  c->level_cutoff = 0;
  c->level_clamp = 0;
  c->cook_synonym_values = 0;
  c->expand_synonyms_again = 0;
  // Zero also suspends the time limit: ts2ftbl_search_timed_out_at returns 0 until
  // ts2ftbl_start_search stores a new start.
  c->start_time = 0;
  c->tf_scale = 3;
  c->synonym_dictionary = -1;
  c->group_representative = 0;
}

}  // namespace

C_SEARCH_CONTEXT* ts2ftbl_context(C_TABLE_HANDLE* h) {
  return h != nullptr && h->state != nullptr ? h->state->search : nullptr;
}

void ts2ftbl_reset_options(C_SEARCH_CONTEXT* c) { reset_options(c); }

void ts2ftbl_bind_query_messages(C_SEARCH_CONTEXT* c, char* msg) { c->queries.msg = msg; }

int ts2ftbl_init_search_context(C_HANDLE_STATE* st, char* msg) {
  C_SEARCH_CONTEXT* c = (C_SEARCH_CONTEXT*)srch_heap_alloc(kTs2FtblContextTag, __LINE__, sizeof(C_SEARCH_CONTEXT));
  if (c == nullptr) return sy_msg(msg, "insufficient working memory (C1560)");
  // Has to come before the list and buffer set-up, which it would wipe. It leaves the array
  // pointers null and their counts 0, so they can be freed before any clause has set them.
  memset(c, 0, sizeof *c);
  kwbuf_init(&c->keyword_list);
  qlist_construct(&c->queries, msg);
  c->walk_field = -1;
  c->rank_field = -1;
  reset_options(c);
  if (qlist_init(&c->queries) < 0) {
    srch_heap_free(c);
    return -1;
  }
  // Stored only once the query list is ready, so a failed call leaves the state's pointer as it
  // was.
  st->search = c;
  // A change by selection always comes through a bound handle, so the
  // selection search is in place before the first one.
  ftbl_set_selection_search(gneva_selection_ids);
  return 0;
}

void ts2ftbl_free_search_context(C_HANDLE_STATE* st) {
  C_SEARCH_CONTEXT* c = st->search;
  if (c == nullptr) return;
  qlist_release(&c->queries);
  kwbuf_free(&c->keyword_list);
  free_array(&c->weights, &c->weight_count);
  ts2ftbl_clear_clause_keys(c);
  free(c->walk_key);
  srch_heap_free(c);
  // With the pointer null, a second call returns early and ts2ftbl_context gives null.
  st->search = nullptr;
}

int ts2ftbl_set_field_weights(C_SEARCH_CONTEXT* c, char* msg, const int32_t* weights, int count) {
  int32_t* copy = nullptr;
  if (weights != nullptr && count > 0) {
    // The copy is made before the old array is freed, so a failed allocation keeps the old
    // weights, and the input may be the context's own array.
    copy = srch_alloc_int32(kTs2FtblContextTag, __LINE__, count);
    if (copy == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C1566)", count * 4);
    memcpy(copy, weights, (size_t)count * 4);
  } else {
    count = 0;
  }
  free_array(&c->weights, &c->weight_count);
  c->weights = copy;
  c->weight_count = count;
  return 0;
}

int ts2ftbl_has_field_weights(const C_SEARCH_CONTEXT* c) { return c->weights != nullptr && c->weight_count > 0; }

int32_t ts2ftbl_field_weight(const C_SEARCH_CONTEXT* c, int field_no) {
  // With weight_count 3, fields 0 to 2 read the array, while 3 and -1 give 0.
  if (c->weights == nullptr || field_no < 0 || field_no >= c->weight_count) return 0;
  return c->weights[field_no];
}

void ts2ftbl_clear_clause_keys(C_SEARCH_CONTEXT* c) {
  free_array(&c->distinct_fields, &c->distinct_count);
  free_array(&c->group_fields, &c->group_count);
  c->group_desc = 0;
  free_array(&c->order_codes, &c->order_count);
  // order_desc has no count of its own; it runs parallel to order_codes under order_count, so both
  // must go together.
  srch_heap_free(c->order_desc);
  c->order_desc = nullptr;
  free_array(&c->match_fields, &c->match_field_count);
  // The category field and level arrays lie inside the context, so resetting the count is enough.
  c->category_count = 0;
  srch_heap_free(c->category_text);
  c->category_text = nullptr;
  c->result_flags = 0;
}

int32_t ts2ftbl_relevant_entry(C_TABLE_HANDLE* h, int which, int word_count) {
  if (h == nullptr || h->state == nullptr || which < 0 || which > 1) return 1;
  // A word_count of 0 becomes 1 and reads index 0; one above the table size reads the last index.
  int n = word_count < 1 ? 1 : word_count > RELEVANT_KEYWORD_ENTRIES ? RELEVANT_KEYWORD_ENTRIES : word_count;
  return h->state->relevant[which][n - 1];
}

void ts2ftbl_start_search(C_SEARCH_CONTEXT* c) {
  c->start_time = (int64_t)time(nullptr);
  c->partial = 0;
}

// With a limit of 30 and a start at 1000, 1030 still gives 0 and 1031 gives 1. The answer is
// worked out afresh from the clock and limit; partial only keeps the warning to one line per
// search.
int ts2ftbl_search_timed_out_at(C_SEARCH_CONTEXT* c, int64_t now) {
  C_CONF* conf = ts_conf();
  int32_t limit = conf != nullptr ? conf_live(conf->retrieval_time_out) : 0;
  // A context no search has started on (the handle of a chain's target,
  // say) has no start to count from.
  if (limit <= 0 || c->start_time == 0 || now - c->start_time <= limit) return 0;
  if (!c->partial) {
    c->partial = 1;
    write_log_line_tagged(LOG_WARNING,
                          "search cut short by RETRIEVAL_TIME_OUT (%d s): the result holds what was found so far.\n",
                          (int)limit);
  }
  return 1;
}

int ts2ftbl_search_timed_out(C_SEARCH_CONTEXT* c) { return ts2ftbl_search_timed_out_at(c, (int64_t)time(nullptr)); }

int ts2ftbl_search_partial(const C_SEARCH_CONTEXT* c) { return c->partial; }

int ts2ftbl_check_subtrahend(C_TABLE_HANDLE* h, char* msg) {
  const C_SEARCH_CONTEXT* c = h != nullptr ? ts2ftbl_context(h) : nullptr;
  // The flag outlasts the search loop, so this check must run before the next ts2ftbl_start_search
  // clears it.
  if (c == nullptr || !c->partial) return 0;
  return sy_msg(msg, "retrieval timed out (C814916)");
}

int32_t ts2ftbl_rank_field(const C_SEARCH_CONTEXT* c) { return c->rank_field; }
int32_t ts2ftbl_rank_mode(const C_SEARCH_CONTEXT* c) { return c->rank_mode; }
int32_t ts2ftbl_result_flags(const C_SEARCH_CONTEXT* c) { return c->result_flags; }

void ts2ftbl_print_field_weights(const C_SEARCH_CONTEXT* c, FILE* out) {
  fputs("FIELD WEIGHT: (", out);
  for (int i = 0; i < c->weight_count; i++) fprintf(out, i ? ", %d" : "%d", c->weights[i]);
  fputs(")\n", out);
}

// Special codes print as their negative numbers, and a null order_desc prints as DESC:0. Codes -2
// and 4 with flags 1 and 0 give "[fieldno:-2 DESC:1], [fieldno:4 DESC:0]".
void ts2ftbl_print_order_keys(const C_SEARCH_CONTEXT* c, FILE* out) {
  fputs("ORDER BY: ", out);
  for (int i = 0; i < c->order_count; i++)
    fprintf(out, "%s[fieldno:%d DESC:%d]", i ? ", " : "", c->order_codes[i], c->order_desc ? c->order_desc[i] : 0);
  fputs("\n", out);
}
