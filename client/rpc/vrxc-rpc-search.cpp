// The stubs of search and selection (opcodes 5020, 5022 to 5031, 5034 to
// 5038, 5043). Texts the daemon copies into buffers of a fixed size are
// refused here when they would not fit, before anything is sent.
#include <string.h>

#include "client/rpc/vrxc-rpc-decode.h"
#include "client/rpc/vrxc-rpc-stub.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

// Length in bytes without the NUL; a null text counts as 0, so it can be announced like an empty
// one.
int32_t length_of(const char* text) { return text != nullptr ? static_cast<int32_t>(strlen(text)) : 0; }

// Receiving side of a split call whose request went out through vrxc_rpc_table_send. As in the
// one-piece calls, a nonzero code returns before decode runs, leaving the outputs alone, and a
// decoding failure becomes -1.
template <class Decode>
int recv_half(T_VRXC_TABLE* t, Decode&& decode) {
  char* err = t->session->error_buffer;
  err[0] = '\0';
  RpcReader r;
  int code = vrxc_rpc_recv_half(err, t, &r);
  if (code != 0) return code;
  return decode(&r) < 0 ? -1 : 0;
}

// Refusal for output arrays the decoder cannot do without. Callers return it before building a
// request, so the daemon sees nothing and no reply is left to collect.
int missing_array(T_VRXC_TABLE* t) { return rpc_message(t->session->error_buffer, "input argument value error."); }

}  // namespace

// A refused text returns before the send, so the receive half must be called only after this has
// succeeded.
int vrxc_rpc_table_select_send(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language,
                               int charset, int start, int count, int text_size) {
  char* err = t->session->error_buffer;
  // Cleared here too because the text check can return before vrxc_rpc_table_send does its own
  // clearing, and an older message should not remain in front of it.
  err[0] = '\0';
  if (vrxc_rpc_check_texts(err, RPC_CONDITION_SIZE, {where_text, clause_text}) < 0) return -1;
  // The daemon is told count and text_size here, while the decoder is held to the ones given to
  // the receive half. Pass the same figures to both, or a reply valid for this request can be
  // refused there.
  return vrxc_rpc_table_send(t, _OP_API_TABLE_SELECT, [&](RpcWriter* w) {
    rpc_put_int(w, start);
    rpc_put_int(w, count);
    rpc_put_int(w, text_size);
    rpc_put_text(w, where_text);
    rpc_put_text(w, clause_text);
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
  });
}

// Must follow a successful vrxc_rpc_table_select_send on the same table. ids needs room for count
// entries, and text for text_size bytes when it is given.
int vrxc_rpc_table_select_recv(T_VRXC_TABLE* t, int* ids, int count, int* returned, int* total, char* text,
                               int text_size) {
  return recv_half(t, [&](RpcReader* r) {
    return vrxc_decode_selection(t->session->error_buffer, r, ids, count, returned, total, text, text_size);
  });
}

// Differs from the select request in that the two texts are announced by their lengths and are not
// held to RPC_CONDITION_SIZE here.
int vrxc_rpc_table_retrieve_send(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language,
                                 int charset, int start, int count, int text_size) {
  t->session->error_buffer[0] = '\0';
  return vrxc_rpc_table_send(t, _OP_API_TABLE_RETRIEVE, [&](RpcWriter* w) {
    rpc_put_int(w, start);
    rpc_put_int(w, count);
    rpc_put_int(w, text_size);
    // Both lengths come before both texts, so the order is length, length, text, text. With "a =
    // 1" and a null clause the lengths are 5 and 0.
    rpc_put_int(w, length_of(where_text));
    rpc_put_int(w, length_of(clause_text));
    rpc_put_text(w, where_text);
    rpc_put_text(w, clause_text);
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
  });
}

// ranks may be null: the decoder then reads past the rank of each pair, so the ids after it are
// still found at the right place.
int vrxc_rpc_table_retrieve_recv(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                                 char* text, int text_size) {
  return recv_half(t, [&](RpcReader* r) {
    return vrxc_decode_ranked(t->session->error_buffer, r, ids, ranks, count, returned, total, text, text_size);
  });
}

// Runs the two halves back to back with the same count and text_size. If the send fails there is
// no reply to wait for, so the receive half is skipped.
int vrxc_rpc_table_select(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language, int charset,
                          int start, int* ids, int count, int* returned, int* total, char* text, int text_size) {
  int rc = vrxc_rpc_table_select_send(t, where_text, clause_text, language, charset, start, count, text_size);
  if (rc < 0) return rc;
  return vrxc_rpc_table_select_recv(t, ids, count, returned, total, text, text_size);
}

// The same pairing for the ranked form. The halves stay separate functions so that a caller can do
// other work between sending and receiving.
int vrxc_rpc_table_retrieve(T_VRXC_TABLE* t, const char* where_text, const char* clause_text, int language, int charset,
                            int start, int* ids, unsigned int* ranks, int count, int* returned, int* total, char* text,
                            int text_size) {
  int rc = vrxc_rpc_table_retrieve_send(t, where_text, clause_text, language, charset, start, count, text_size);
  if (rc < 0) return rc;
  return vrxc_rpc_table_retrieve_recv(t, ids, ranks, count, returned, total, text, text_size);
}

// The request names only the window wanted and the room for the keyword text; no query text is
// among its fields. Without ids or ranks the call is refused before anything is sent.
int vrxc_rpc_table_search(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int start, int count, int* returned,
                          int* total, char* keyword_text, int* keyword_length, int keyword_size) {
  if (ids == nullptr || ranks == nullptr) return missing_array(t);
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_SEARCH,
      [&](RpcWriter* w) {
        rpc_put_int(w, start);
        rpc_put_int(w, count);
        // A null keyword_text asks for zero bytes of it, whatever keyword_size says.
        rpc_put_int(w, keyword_text != nullptr ? keyword_size : 0);
      },
      [&](RpcReader* r) {
        return vrxc_decode_search(t->session->error_buffer, r, ids, ranks, count, returned, total, keyword_text,
                                  keyword_length, keyword_size);
      });
}

namespace {

// Checks the five arrays that the decoder fills by index. The pointers for the counts (returned,
// total, keyword_count) are not looked at here, so the caller answers for those.
bool qx_arrays(const VrxcQxOutputs& o) {
  return o.ids && o.ranks && o.match_numbers && o.keywords && o.keyword_lengths;
}

}  // namespace

int vrxc_rpc_table_qx_search(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                             int* total, int start, int count, int keyword_limit, char** keywords, int* keyword_lengths,
                             int* keyword_count, int keyword_size) {
  // The values are matched to the struct by position. Several neighbours have the same type, so a
  // swapped pair such as returned and total would still compile; keep this list in the order of
  // the struct's fields.
  VrxcQxOutputs o = {ids,           ranks,    match_numbers,   returned,      total,       count,
                     keyword_limit, keywords, keyword_lengths, keyword_count, keyword_size};
  if (!qx_arrays(o)) return missing_array(t);
  // The last argument of the decoder is false here because this reply gives the hits first and the
  // keyword slots after them. o is a local held by reference, which is sound because the call has
  // finished decoding when it returns.
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_QX_SEARCH,
      [&](RpcWriter* w) {
        rpc_put_int(w, start);
        rpc_put_int(w, count);
        rpc_put_int(w, keyword_limit);
        rpc_put_int(w, keyword_size);
      },
      [&](RpcReader* r) { return vrxc_decode_qx(t->session->error_buffer, r, &o, false); });
}

// Combines the window and keyword limits of vrxc_rpc_table_qx_search with the condition texts of
// the retrieve request, so the search condition travels with the call itself.
int vrxc_rpc_table_qx_retrieve(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                               int* total, int start, int count, int keyword_limit, char** keywords,
                               int* keyword_lengths, int* keyword_count, int keyword_size, const char* where_text,
                               const char* clause_text, int language, int charset) {
  VrxcQxOutputs o = {ids,           ranks,    match_numbers,   returned,      total,       count,
                     keyword_limit, keywords, keyword_lengths, keyword_count, keyword_size};
  if (!qx_arrays(o)) return missing_array(t);
  // The reply has its keyword slots in front of the hits, so the decoder is given true. With the
  // other order it would read hit fields as keywords.
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_QX_RETRIEVE,
      [&](RpcWriter* w) {
        rpc_put_int(w, start);
        rpc_put_int(w, count);
        rpc_put_int(w, keyword_limit);
        rpc_put_int(w, keyword_size);
        // As in the retrieve request, both lengths go ahead of the texts, and a null text is
        // announced as 0.
        rpc_put_int(w, length_of(where_text));
        rpc_put_int(w, length_of(clause_text));
        rpc_put_text(w, where_text);
        rpc_put_text(w, clause_text);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
      },
      [&](RpcReader* r) { return vrxc_decode_qx(t->session->error_buffer, r, &o, true); });
}

// The three limits are used twice: the daemon is asked to stay within them, and the decoder checks
// the reply against them before storing. The caller's arrays must therefore be sized by the same
// three numbers.
int vrxc_rpc_table_select_entry(T_VRXC_TABLE* t, int max_keys, int max_records, int key_size, char** keys,
                                int** record_lists, int* key_count, int* record_counts, int descending) {
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_SELECT_ENTRY,
      [&](RpcWriter* w) {
        rpc_put_int(w, max_keys);
        rpc_put_int(w, max_records);
        rpc_put_int(w, key_size);
        rpc_put_int(w, descending);
      },
      [&](RpcReader* r) {
        return vrxc_decode_entries(t->session->error_buffer, r, max_keys, max_records, key_size, keys, record_lists,
                                   key_count, record_counts);
      });
}

int vrxc_rpc_table_add_search_query(T_VRXC_TABLE* t, const char* index_name, const char* value, const char* value2,
                                    int method, int rank_option, int verbatim, int verbatim2, int language,
                                    int charset) {
  char* err = t->session->error_buffer;
  // The index name and the two values have different limits, hence two checks. The first refusal
  // ends the test and its message is the one left in the error buffer; no request has been built
  // by then.
  if (vrxc_rpc_check_texts(err, RPC_NAME_SIZE, {index_name}) < 0 ||
      vrxc_rpc_check_texts(err, RPC_CONDITION_SIZE, {value, value2}) < 0) {
    return -1;
  }
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_ADD_SEARCH_QUERY,
      [&](RpcWriter* w) {
        rpc_put_text(w, index_name);
        rpc_put_text(w, value);
        rpc_put_text(w, value2);
        rpc_put_int(w, method);
        rpc_put_int(w, rank_option);
        rpc_put_int(w, verbatim);
        rpc_put_int(w, verbatim2);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
      },
      vrxc_rpc_no_results);
}

// Both texts are held to RPC_CONDITION_SIZE before the request is begun, so an oversized one costs
// no exchange.
int vrxc_rpc_table_add_select_query(T_VRXC_TABLE* t, const char* select_text, const char* exclusion_text) {
  char* err = t->session->error_buffer;
  if (vrxc_rpc_check_texts(err, RPC_CONDITION_SIZE, {select_text, exclusion_text}) < 0) return -1;
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_ADD_SELECT_QUERY,
      [&](RpcWriter* w) {
        rpc_put_text(w, select_text);
        rpc_put_text(w, exclusion_text);
      },
      vrxc_rpc_no_results);
}

// The parameter called unused is still put on the wire, between the record number and the
// language. Leaving it out would shift the two ints behind it.
int vrxc_rpc_table_add_search_query_by_record_no(T_VRXC_TABLE* t, const char* index_name, const char* field_name,
                                                 int record_no, int unused, int language, int charset) {
  char* err = t->session->error_buffer;
  if (vrxc_rpc_check_texts(err, RPC_NAME_SIZE, {index_name, field_name}) < 0) return -1;
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_NO,
      [&](RpcWriter* w) {
        rpc_put_text(w, index_name);
        rpc_put_text(w, field_name);
        rpc_put_int(w, record_no);
        rpc_put_int(w, unused);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
      },
      vrxc_rpc_no_results);
}

// The two names must fit RPC_NAME_SIZE, but the value goes by its length and is not measured
// against a fixed size here.
int vrxc_rpc_table_add_search_query_by_record_value(T_VRXC_TABLE* t, const char* index_name, const char* field_name,
                                                    const char* value, int length, int language, int charset) {
  char* err = t->session->error_buffer;
  if (vrxc_rpc_check_texts(err, RPC_NAME_SIZE, {index_name, field_name}) < 0) return -1;
  // A null value or a length that is not positive becomes 0. The same n is used for the announced
  // length and for the bytes put, so a length of -1 sends 0 and an empty text.
  int32_t n = value != nullptr && length > 0 ? length : 0;
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_VALUE,
      [&](RpcWriter* w) {
        rpc_put_text(w, index_name);
        rpc_put_text(w, field_name);
        rpc_put_int(w, n);
        rpc_put_text_n(w, value, n);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
      },
      vrxc_rpc_no_results);
}

// Both outputs are handed straight to the decoder, with no local copy between: the first int of
// the reply is posts and the second occurrences. A reply cut off after the first can leave posts
// written although the call returns -1.
int vrxc_rpc_table_get_document_frequency(T_VRXC_TABLE* t, const char* index_name, const char* keyword, int* posts,
                                          int* occurrences) {
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_GET_DOCUMENT_FREQUENCY,
      [&](RpcWriter* w) {
        rpc_put_text(w, index_name);
        rpc_put_text(w, keyword);
      },
      [&](RpcReader* r) { return vrxc_decode_two_ints(t->session->error_buffer, r, posts, occurrences); });
}

// The caller supplies the opcode, so the operations whose request is a field name and whose reply
// is a bare code can share this stub.
int vrxc_rpc_table_load_field(T_VRXC_TABLE* t, int opcode, const char* field_name) {
  return vrxc_rpc_table_call(
      t, opcode, [&](RpcWriter* w) { rpc_put_text(w, field_name); }, vrxc_rpc_no_results);
}

// type and value are sent as they come, with no range check on this side; a refusal is the
// daemon's nonzero code.
int vrxc_rpc_table_set_search_condition(T_VRXC_TABLE* t, int type, int value) {
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_SET_SEARCH_CONDITION,
      [&](RpcWriter* w) {
        rpc_put_int(w, type);
        rpc_put_int(w, value);
      },
      vrxc_rpc_no_results);
}

// The sizes do double duty. in4 limits the in1 texts sent and is also the room of each returned
// label, in5 caps the clusters, and in6 caps the members of each list. The decoder takes in5
// before in4, which is not their order in the request.
int vrxc_rpc_table_cluster_record(T_VRXC_TABLE* t, int* out1, char** out2, int** out3, int* out4, int* ids,
                                  int id_count, const VrxcClusterOptions* o, int in4, int in5, int in6, int in7,
                                  int language, int charset) {
  char* err = t->session->error_buffer;
  // The options hold pointers to their counts; a null pointer means none, and that list then goes
  // as a bare 0.
  int first = o->in2 ? *o->in2 : 0, second = o->field_count ? *o->field_count : 0;
  for (int i = 0; i < first; i++) {
    if (vrxc_rpc_check_text(err, o->in1 ? o->in1[i] : nullptr, in4) < 0) return -1;
  }
  // The field names have their own limit, RPC_CLUSTER_NAME_SIZE, and do not follow in4.
  for (int i = 0; i < second; i++) {
    if (vrxc_rpc_check_text(err, o->field_names ? o->field_names[i] : nullptr, RPC_CLUSTER_NAME_SIZE) < 0) return -1;
  }
  if (vrxc_rpc_check_text(err, o->in3, RPC_CLUSTER_PARAMETER_SIZE) < 0) return -1;
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_CLUSTER_RECORD,
      [&](RpcWriter* w) {
        rpc_put_int(w, in4);
        rpc_put_int(w, in5);
        rpc_put_int(w, in6);
        rpc_put_int(w, in7);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
        // Each of the three lists is preceded by its count, which is how the next field is found.
        // Two ids 7 and 9 go as 2, 7, 9, and an empty list as a single 0.
        rpc_put_int(w, id_count);
        for (int i = 0; i < id_count; i++) rpc_put_int(w, ids[i]);
        rpc_put_int(w, first);
        for (int i = 0; i < first; i++) rpc_put_text(w, o->in1[i]);
        rpc_put_int(w, second);
        for (int i = 0; i < second; i++) rpc_put_text(w, o->field_names[i]);
        rpc_put_text(w, o->in3);
      },
      [&](RpcReader* r) { return vrxc_decode_clusters(err, r, in5, in4, in6, out1, out2, out3, out4); });
}

// The count is followed by that many ints even when values is null, so the request keeps its
// shape: count 3 with no array sends 3, 0, 0, 0.
int vrxc_rpc_table_control_relevant_keyword_count(T_VRXC_TABLE* t, int* values, int count, int which) {
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_CONTROL_RELEVANT_KEYWORD_COUNT,
      [&](RpcWriter* w) {
        rpc_put_int(w, which);
        rpc_put_int(w, count);
        for (int i = 0; i < count; i++) rpc_put_int(w, values != nullptr ? values[i] : 0);
      },
      vrxc_rpc_no_results);
}
