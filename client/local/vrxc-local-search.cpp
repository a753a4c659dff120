// In-process search operations: selections, retrievals, added queries and
// search options, each one kernel call inside a read transaction of the
// table's volume. An aggregated table's selection, retrieval and search
// condition go to its members; its other search operations are refused
// ("not supported for aggregated volumes.").
#include "client/local/vrxc-local-bracket.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"

namespace {
// The kernel calls take plain char pointers, so the cast only drops const. No copy is made: the
// kernel works on the caller's own bytes, and a null pointer stays null.
char* text(const char* s) { return (char*)s; }

// Shared by the operations that have no road for an aggregated table. The bracket hands the
// callable a message buffer and the kernel table number, which may differ from the caller's
// handle, so the lambdas must use msg and kt and not the err and table of the outer function. They
// capture by reference, which holds because the callable is used up before this function returns.
template <class Call>
int read_bracket(char* err, int table, Call&& call) {
  return vrxc_table_bracket(err, table, VRXC_READ, 0, call);
}
}  // namespace

int vrxc_local_select(char* err, int table, const char* where_text, const char* clause_text, int language,
                      int charset, int start, int* ids, int count, int* returned, int* total, char* keyword_text,
                      int keyword_size) {
  // Two callables, of which the table's kind selects one: the first gets the aggregated table
  // object, the second a kernel table number. Both write straight into the caller's ids, returned,
  // total and keyword_text, so a change to the argument list has to be made in both.
  return vrxc_table_bracket_or_members(
      err, table, VRXC_READ,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_select(msg, a, where_text, clause_text, language, charset, start, ids, count, returned,
                                total, keyword_text, keyword_size);
      },
      [&](char* msg, int kt) {
        return ts_table_select(msg, kt, text(where_text), text(clause_text), language, charset, start, ids, count,
                               returned, total, keyword_text, keyword_size);
      });
}

int vrxc_local_retrieve(char* err, int table, const char* where_text, const char* clause_text, int language,
                        int charset, int start, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                        char* keyword_text, int keyword_size) {
  // Forks as the selection does, with one more output: ranks, passed next to ids. Both roads need
  // the same arguments in the same order, or a plain and an aggregated table would answer
  // differently.
  return vrxc_table_bracket_or_members(
      err, table, VRXC_READ,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) {
        return vrxc_vvol_retrieve(msg, a, where_text, clause_text, language, charset, start, ids, ranks, count,
                                  returned, total, keyword_text, keyword_size);
      },
      [&](char* msg, int kt) {
        return ts_table_retrieve(msg, kt, text(where_text), text(clause_text), language, charset, start, ids, ranks,
                                 count, returned, total, keyword_text, keyword_size);
      });
}

// No query text passes here, unlike select and retrieve. The add operations below hand query parts
// to the kernel table in brackets of their own, so they are separate calls on the same table
// handle. The keyword output also differs: its length comes back through keyword_length, while
// keyword_size is passed by value.
int vrxc_local_search(char* err, int table, int* ids, unsigned int* ranks, int start, int count, int* returned,
                      int* total, char* keyword_text, int* keyword_length, int keyword_size) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts2_table_search(msg, kt, ids, ranks, start, count, returned, total, keyword_text, keyword_length,
                            keyword_size);
  });
}

// The order differs from vrxc_local_search: returned and total come before start and count here.
// Keywords come as an array of pointers with a parallel array of lengths, not as one text.
int vrxc_local_qx_search(char* err, int table, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                         int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                         int* keyword_count, int keyword_size) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts_table_qx_search(msg, kt, ids, ranks, match_numbers, returned, total, start, count, keyword_limit,
                              keywords, keyword_lengths, keyword_count, keyword_size);
  });
}

// Takes the arguments of vrxc_local_qx_search in the same order and appends the where and clause
// texts with their language and charset, so the condition travels with the call.
int vrxc_local_qx_retrieve(char* err, int table, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                           int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                           int* keyword_count, int keyword_size, const char* where_text, const char* clause_text,
                           int language, int charset) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts_table_qx_retrieve(msg, kt, ids, ranks, match_numbers, returned, total, start, count, keyword_limit,
                                keywords, keyword_lengths, keyword_count, keyword_size, text(where_text),
                                text(clause_text), language, charset);
  });
}

// max_keys, max_records and key_size are adjacent ints, so a swapped pair would still compile;
// keep the order equal to the kernel's. The lists are filled in the arrays the caller passes, and
// nothing is allocated here.
int vrxc_local_select_entry(char* err, int table, int max_keys, int max_records, int key_size, char** keys,
                            int** record_lists, int* key_count, int* record_counts, int descending) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts2_table_select_entry(msg, kt, max_keys, max_records, key_size, keys, record_lists, key_count,
                                  record_counts, descending);
  });
}

// Adding a query runs in the read bracket although it hands something to the table, so it does not
// take the volume's write transaction and does not queue behind writers. The two values each have
// their own verbatim switch.
int vrxc_local_add_search_query(char* err, int table, const char* index_name, const char* value, const char* value2,
                                int method, int rank_option, int verbatim, int verbatim2, int language, int charset) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts2_table_add_search_query(msg, kt, text(index_name), text(value), text(value2), method, rank_option,
                                      verbatim, verbatim2, language, charset);
  });
}

int vrxc_local_add_select_query(char* err, int table, const char* select_text, const char* exclusion_text) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts2_table_add_select_query(msg, kt, text(select_text), text(exclusion_text));
  });
}

// The parameter called unused is still passed to the kernel in its place; dropping it would shift
// language and charset.
int vrxc_local_add_search_query_by_record_no(char* err, int table, const char* index_name, const char* field_name,
                                             int record_no, int unused, int language, int charset) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts2_table_add_search_query_by_record_no(msg, kt, text(index_name), text(field_name), record_no, unused,
                                                   language, charset);
  });
}

// The value goes with an explicit length, which is passed on as given; it is not measured here.
int vrxc_local_add_search_query_by_record_value(char* err, int table, const char* index_name,
                                                const char* field_name, const char* value, int length, int language,
                                                int charset) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts2_table_add_search_query_by_record_value(msg, kt, text(index_name), text(field_name), text(value),
                                                      length, language, charset);
  });
}

// Has a road for each kind of table, as select and retrieve do. The type and value reach both
// roads unchanged, so judging their range is left to the called functions.
int vrxc_local_set_search_condition(char* err, int table, int type, int value) {
  return vrxc_table_bracket_or_members(
      err, table, VRXC_READ,
      [&](char* msg, T_VRXC_VVOL_TABLE* a) { return vrxc_vvol_set_search_condition(msg, a, type, value); },
      [&](char* msg, int kt) { return ts2_table_set_search_condition(msg, kt, type, value); });
}

int vrxc_local_cluster_record(char* err, int table, int* out1, char** out2, int** out3, int* out4, int* ids,
                              int id_count, const VrxcClusterOptions* o, int in4, int in5, int in6, int in7,
                              int language, int charset) {
  // The record is read, counts included, before anything else.
  char** in1 = o->in1;
  // The counts are pointers in the record, and a null one counts as 0: in2 pointing at 3 gives 3,
  // a null in2 gives 0. The record pointer itself is dereferenced at once and must not be null.
  int in2 = o->in2 ? *o->in2 : 0;
  char** field_names = o->field_names;
  int field_count = o->field_count ? *o->field_count : 0;
  char* in3 = text(o->in3);
  // The lambda captures the locals above, so the kernel call gets the counts as they stood on
  // entry, even if the ints behind the record change meanwhile. The lists themselves are not
  // copied and must stay valid until the call returns.
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts_table_cluster_record(msg, kt, out1, out2, out3, out4, ids, id_count, in1, in2, field_names,
                                   field_count, in3, in4, in5, in6, in7, language, charset);
  });
}

int vrxc_local_control_relevant_keyword_count(char* err, int table, int* values, int count, int which) {
  return read_bracket(err, table, [&](char* msg, int kt) {
    return ts_table_control_relevant_keyword_count(msg, kt, values, count, which);
  });
}
