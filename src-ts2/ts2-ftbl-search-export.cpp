// The exported search calls of a table handle: the table frame around the
// workers of ts2-ftbl-search.h, with the configured language and charset in
// place of 0.
//
// Each export's frame is its own, and callers tell failures apart by it:
// - the query-list calls (the adds and the run) and the walk refuse views
//   and hand the worker's result and text back unchanged;
// - the key listing and the two query-expression calls refuse views and
//   put the table name in front of a failure text;
// - the statement calls ts_table_select and ts_table_retrieve serve views
//   too and put the table name in front of a failure text;
// - nothing is clamped: a worker's positive answer (1 at the end of a walk,
//   1 for an absent keyword) is the caller's answer.
// Match numbers reach the caller as 0..254, 255 where no condition is
// recorded, the byte the evaluators keep.
#include <limits.h>
#include <string.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "sys/sy-msg.h"

namespace {

// The query list's calls: views refused, the worker's result unchanged.
template <class Op>
int on_query_list(char* err, int handle, Op op) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) { return op(f.table(), f.msg()); });
}

// Views refused, a failure text prefixed with the table name.
template <class Op>
int on_prefixed(char* err, int handle, Op op) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX,
                        [&](TsFrame& f) { return op(f.table(), f.msg()); });
}

// The paging arguments of a run: the places the page build writes its
// counts to, and a count whose arrays' byte sizes (ids, ranks and match
// numbers, 4 bytes each, and the evaluators' doubled work arrays) fit an
// int. 0, or -1 with the text.
const int kMostPerPage = INT_MAX / 16;
int check_page(char* msg, int count, const int* returned, const int* total) {
  if (returned == nullptr) return sy_msg(msg, "no place for the returned count.");
  if (total == nullptr) return sy_msg(msg, "no place for the total.");
  if (count < 0 || count > kMostPerPage) return sy_msg(msg, "record count %d out of range.", count);
  return 0;
}
// The room the caller gives the matched keywords: a negative size or count
// is no room the kernel could fill, and is refused rather than read as
// none.
int check_keyword_room(char* msg, int keyword_size, int keyword_limit = 0) {
  if (keyword_size < 0) return sy_msg(msg, "keyword size %d out of range.", keyword_size);
  if (keyword_limit < 0) return sy_msg(msg, "keyword count %d out of range.", keyword_limit);
  return 0;
}

}  // namespace

int ts2_table_add_search_query(char* err, int handle, char* index_name, char* value, char* value2, int method,
                               int rank_option, int verbatim, int verbatim2, int language, int charset) {
  return on_query_list(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    return ts2ftbl_add_search_query(h, msg, index_name, value, value2, method, rank_option, verbatim, verbatim2,
                                    api_default_language(language), api_default_charset(charset));
  });
}

int ts2_table_add_select_query(char* err, int handle, char* select_text, char* exclusion_text) {
  return on_query_list(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    return ts2ftbl_add_select_query(h, msg, select_text, exclusion_text);
  });
}

int ts2_table_add_search_query_by_record_no(char* err, int handle, char* index_name, char* field_name,
                                            int record_no, int unused, int language, int charset) {
  (void)unused;
  return on_query_list(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    return ts2ftbl_add_search_query_by_record_no(h, msg, index_name, field_name, record_no,
                                                 api_default_language(language), api_default_charset(charset));
  });
}

int ts2_table_add_search_query_by_record_value(char* err, int handle, char* index_name, char* field_name,
                                               char* value, int length, int language, int charset) {
  return on_query_list(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    return ts2ftbl_add_search_query_by_record_value(h, msg, index_name, field_name, value, length,
                                                    api_default_language(language), api_default_charset(charset));
  });
}

int ts2_table_search(char* err, int handle, int* ids, unsigned int* ranks, int start, int count, int* returned,
                     int* total, char* keyword_text, int* keyword_length, int keyword_size) {
  return on_query_list(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    if (check_page(msg, count, returned, total) < 0 || check_keyword_room(msg, keyword_size) < 0) return -1;
    return ts2ftbl_search(h, msg, ids, (int32_t*)ranks, start, count, returned, total, keyword_text, keyword_length,
                          keyword_size);
  });
}

int ts_table_qx_search(char* err, int handle, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                       int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                       int* keyword_count, int keyword_size) {
  return on_prefixed(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    if (check_page(msg, count, returned, total) < 0 || check_keyword_room(msg, keyword_size, keyword_limit) < 0)
      return -1;
    int r = ts2ftbl_qx_search(h, msg, ids, (int32_t*)ranks, match_numbers, returned, total, start, count,
                              keyword_limit, keywords, keyword_lengths, keyword_count, keyword_size);
    return r;
  });
}

int ts_table_retrieve(char* err, int handle, char* where_text, char* clause_text, int language, int charset,
                      int start, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                      char* keyword_text, int keyword_size) {
  return api_table_call(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f) {
    if (check_page(f.msg(), count, returned, total) < 0 || check_keyword_room(f.msg(), keyword_size) < 0) return -1;
    return ts2ftbl_retrieve(f.table(), f.msg(), where_text, clause_text, api_default_language(language),
                            api_default_charset(charset), start, ids, (int32_t*)ranks, count, returned, total, keyword_text,
                            keyword_size);
  });
}

int ts_table_get_document_frequency(char* err, int handle, char* index_name, char* keyword, int* posts,
                                    int* occurrences) {
  // Plain: the worker's 1 for an absent keyword is the caller's answer.
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    int32_t p = 0, o = 0;
    int r = ts2ftbl_get_document_frequency(f.table(), f.msg(), index_name, keyword, &p, &o);
    if (posts) *posts = p;
    if (occurrences) *occurrences = o;
    return r;
  });
}

int ts_table_select(char* err, int handle, char* where_text, char* clause_text, int language, int charset,
                    int start, int* ids, int count, int* returned, int* total, char* keyword_text, int keyword_size) {
  return api_table_call(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f) {
    if (check_page(f.msg(), count, returned, total) < 0 || check_keyword_room(f.msg(), keyword_size) < 0) return -1;
    bool no_where = where_text == nullptr || where_text[0] == 0;
    bool no_clause = clause_text == nullptr || clause_text[0] == 0;
    int n = 0, all = 0;
    if ((no_where && no_clause) || (where_text != nullptr && strcmp(where_text, "TRASHBOX") == 0)) {
      if (keyword_text != nullptr && keyword_size > 0) keyword_text[0] = 0;
      int r = no_where ? ftbl_select_all(f.session(), api_table(f), start, ids, ids ? count : 0, &n, &all)
                       : ftbl_select_trash_box(f.session(), api_table(f), start, ids, ids ? count : 0, &n, &all);
      if (r < 0) return r;
      if (returned) *returned = n;
      if (total) *total = all;
      return 0;
    }
    return ts2ftbl_select(f.table(), f.msg(), where_text, clause_text, api_default_language(language),
                          api_default_charset(charset), start, ids, count, returned, total, keyword_text,
                          keyword_size);
  });
}

int ts2_table_get_first_record(char* err, int handle, char* field_name, char** values, int* lengths, int* count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return ts2ftbl_get_first_record(f.table(), f.msg(), field_name, values, lengths, count);
  });
}

int ts2_table_get_next_record(char* err, int handle, char** values, int* lengths, int* count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return ts2ftbl_get_next_record(f.table(), f.msg(), values, lengths, count);
  });
}

int ts2_table_select_entry(char* err, int handle, int max_keys, int max_records, int key_size, char** keys,
                           int** record_lists, int* key_count, int* record_counts, int descending) {
  return on_prefixed(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    return ts2ftbl_select_entry(h, msg, max_keys, max_records, key_size, keys, (int32_t**)record_lists, key_count,
                                record_counts, descending);
  });
}

int ts_table_qx_retrieve(char* err, int handle, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                         int* total, int start, int count, int keyword_limit, char** const keywords,
                         int* const keyword_lengths, int* keyword_count, int keyword_size, char* const where_text,
                         char* const clause_text, int language, int charset) {
  return on_prefixed(err, handle, [&](C_TABLE_HANDLE* h, char* msg) {
    if (check_page(msg, count, returned, total) < 0 || check_keyword_room(msg, keyword_size, keyword_limit) < 0)
      return -1;
    int r = ts2ftbl_qx_retrieve(h, msg, ids, (int32_t*)ranks, match_numbers, returned, total, start, count,
                                keyword_limit, keywords, keyword_lengths, keyword_count, keyword_size, where_text,
                                clause_text, api_default_language(language), api_default_charset(charset));
    return r;
  });
}

int ts_table_cluster_record(char* err, int handle, int* out1, char** const out2, int** const out3, int* const out4,
                            int* const ids, int id_count, char** const in1, int in2, char** const field_names,
                            int field_count, char* const in3, int in4, int in5, int in6, int in7, int language,
                            int charset) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return ts2ftbl_cluster_record(f.table(), f.msg(), out1, out2, out3, out4, ids, id_count, in1, in2, field_names,
                                  field_count, in3, in4, in5, in6, in7, api_default_language(language),
                                  api_default_charset(charset));
  });
}

int ts_table_cluster_record2(char* err, int handle, char* const field_name, int* const ids, int id_count,
                             int language, int charset, char** const out1, int in1, int* const out2,
                             int* const out3, int in2, int* out4) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return ts2ftbl_cluster_record2(f.table(), f.msg(), field_name, ids, id_count, api_default_language(language),
                                   api_default_charset(charset), out1, in1, out2, out3, in2, out4);
  });
}
