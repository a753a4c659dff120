// The exports of tables: schema, record writes with their value check,
// reads and searches. Each checks the chain, runs the in-process operation
// on a local link and writes the failure line of its API name.
#include "client/api/vrxc-dispatch.h"
#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

// A record write: the values are checked against the table's field count
// before anything is sent.
template <class Local, class Remote>
int write_call(T_VRXC_TABLE* t, const char* api, char** values, int* lengths, int record_count, Local&& local,
               Remote&& remote) {
  // The first lambda serves a local link and the second a remote one; vrxc_table_call runs just
  // one of them. Both capture by reference, so the caller's arrays and the lambdas passed in need
  // to live only for the length of this call.
  return vrxc_table_call(
      t, api,
      [&](char* err, int h) {
        // The check sits inside the lambda so that t->field_count is read only once
        // vrxc_table_call has accepted the table. It covers all record_count records before
        // local() starts, so one bad value in a bulk write means that none of its records is
        // passed on.
        if (vrxc_check_values(err, values, lengths, t->field_count, record_count) < 0) return -1;
        return local(err, h);
      },
      [&](char* err) {
        // The same check comes before remote(err) because the callers build and send their request
        // inside that lambda. A refused value therefore returns -1 with the message in err and no
        // request sent.
        if (vrxc_check_values(err, values, lengths, t->field_count, record_count) < 0) return -1;
        return remote(err);
      });
}

// The reads that only a local link offers.
bool remote(T_VRXC_TABLE* t) { return t->volume->link->kind != VRXC_LINK_LOCAL; }

}  // namespace

// Closes the table without vrxc_table_call, because the local path frees t, and the failure line
// must still be written afterwards without touching it.
int VRXC_CloseTable(T_VRXC_TABLE* t) {
  // This has to come first: the next lines follow t->volume->link and t->session, which only a
  // sound chain allows.
  if (!vrxc_table_chain_ok(t)) return VRXC_INVALID_HANDLE;
  // The link and the error buffer are fetched now because t can't be read once vrxc_free_table has
  // run. Keep later code in this function on these two variables.
  T_VRXC_LINK* link = t->volume->link;
  char* err = t->session->error_buffer;
  // The buffer is shared by the calls of the session. Emptying it keeps the failure line below
  // from showing the text of an earlier call when this close fails without writing one.
  err[0] = '\0';
  int rc;
  if (link->kind == VRXC_LINK_LOCAL) {
    // t->handle is read here, so this must stay ahead of the free.
    rc = vrxc_local_close_table(err, t->handle);
    // The free doesn't depend on rc: on a local link the caller's T_VRXC_TABLE is gone even when
    // the close failed, so the close can't be retried with the same pointer.
    vrxc_free_table(t);
  } else {
    // Takes t itself and no error buffer, so what becomes of t on this path is decided inside the
    // rpc function.
    rc = vrxc_rpc_table_close(t);
  }
  // Uses the saved link and err, never t.
  if (rc < 0) vrxc_log_error(link, err, "VRXC_CloseTable()");
  return rc;
}

// All results go out through the caller's pointers, which are gathered in one VrxcTableDescription
// so that the local and the rpc function receive the same set.
int VRXC_DescribeTable(T_VRXC_TABLE* t, int* record_count, int* record_count_hwm, int* field_count, char** field_names,
                       char** field_types, char** field_stats, int* constraint_count, char** constraint_names,
                       char** constraint_texts, int* index_count, char** index_names, char** index_fields,
                       int* gateway_count, char** gateway_names, char** gateway_texts) {
  // The fields are filled by position, and many neighbours share a type (int* beside int*, char**
  // beside char**). Swapping two of them would compile and put results in the wrong arrays, so the
  // order must match the struct.
  VrxcTableDescription d = {record_count, record_count_hwm, field_count,      field_names,      field_types,
                            field_stats,  constraint_count, constraint_names, constraint_texts, index_count,
                            index_names,  index_fields,     gateway_count,    gateway_names,    gateway_texts};
  return vrxc_table_call(
      t, "VRXC_DescribeTable()",
      [&](char* err, int h) {
        // The pool belongs to the session, not the table. Describing a second table of the same
        // session resets it too, so callers should copy whatever they want to keep from an earlier
        // describe.
        sy_mbl_reset(&t->session->describe_pool);
        return vrxc_local_describe_table(err, h, &t->session->describe_pool, &d);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_describe(t, &d);
      });
}

// Binding decides how many values a record has from here on: the field_count set at the end is
// what the writes check against and pass down.
int VRXC_BindField(T_VRXC_TABLE* t, const char* field_list) {
  // Checked here as well as in vrxc_table_call, since the null test on the next line already needs
  // t->session for its message.
  if (!vrxc_table_chain_ok(t)) return VRXC_INVALID_HANDLE;
  // A null list is refused before either kind of link is used, and t->field_count keeps its value.
  if (field_list == nullptr) return vrxc_set_message(t->session->error_buffer, "input argument value error.");
  int count = 0;
  int rc = vrxc_table_call(
      t, "VRXC_BindField()", [&](char* err, int h) { return vrxc_local_bind_field(err, h, field_list, &count); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_bind_field(t, field_list, &count);
      });
  // Only a successful bind changes the width. If it reports 3 fields, VRXC_Insert then reads 3
  // values and VRXC_BulkInsert with 2 records reads 6; after a failed bind the earlier width still
  // holds.
  if (rc >= 0) t->field_count = count;
  return rc;
}

// Writes one record: values and lengths must each hold t->field_count entries, in step with each
// other.
int VRXC_Insert(T_VRXC_TABLE* t, char** values, int* lengths, int language, int charset) {
  return write_call(
      t, "VRXC_Insert()", values, lengths, 1,
      [&](char* err, int h) { return vrxc_local_insert(err, h, values, lengths, t->field_count, language, charset); },
      [&](char* err) {
        (void)err;
        // The rpc writer is shared with _VRXC_StoreForBulkInsert; only the opcode tells the two
        // requests apart.
        return vrxc_rpc_table_write_record(t, _OP_API_TABLE_INSERT_RECORD, values, lengths, t->field_count, language,
                                           charset);
      });
}

// The records lie one after another in a single flat array of record_count * t->field_count
// entries. With 3 fields, field 2 of record 1 is entry 1 * 3 + 2 = 5, both counted from 0.
int VRXC_BulkInsert(T_VRXC_TABLE* t, char** values, int* lengths, int record_count, int language, int charset) {
  return write_call(
      t, "VRXC_BulkInsert()", values, lengths, record_count,
      [&](char* err, int h) {
        return vrxc_local_bulk_insert(err, h, values, lengths, t->field_count, record_count, language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_write_bulk(t, _OP_API_TABLE_INSERT_RECORD_BULK, values, lengths, t->field_count,
                                         record_count, language, charset);
      });
}

int VRXC_Update(T_VRXC_TABLE* t, char** values, int* lengths, int language, int charset) {
  return write_call(
      t, "VRXC_Update()", values, lengths, 1,
      [&](char* err, int h) { return vrxc_local_update(err, h, values, lengths, t->field_count, language, charset); },
      [&](char* err) {
        (void)err;
        // The send is an argument, so it runs first and its result is handed to
        // vrxc_rpc_table_whole, which finishes the exchange. The last argument receives a count;
        // nullptr means that this call has none to return.
        return vrxc_rpc_table_whole(
            t, vrxc_rpc_table_update_record_send(t, values, lengths, t->field_count, language, charset), nullptr);
      });
}

int VRXC_UpdateByKey(T_VRXC_TABLE* t, char** keys, int key_count, char** values, int* lengths, int language,
                     int charset) {
  // The value check covers values and lengths only. keys and key_count are passed on as the caller
  // gave them.
  return write_call(
      t, "VRXC_UpdateByKey()", values, lengths, 1,
      [&](char* err, int h) {
        return vrxc_local_update_by_key(err, h, keys, key_count, values, lengths, t->field_count, language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_whole(t,
                                    vrxc_rpc_table_update_record_by_key_send(t, keys, key_count, values, lengths,
                                                                             t->field_count, language, charset),
                                    nullptr);
      });
}

// Differs from VRXC_UpdateByKey only in how the record is named: by row_id instead of by key
// values.
int VRXC_UpdateByID(T_VRXC_TABLE* t, int row_id, char** values, int* lengths, int language, int charset) {
  return write_call(
      t, "VRXC_UpdateByID()", values, lengths, 1,
      [&](char* err, int h) {
        return vrxc_local_update_by_id(err, h, row_id, values, lengths, t->field_count, language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_whole(
            t, vrxc_rpc_table_update_record_by_id_send(t, row_id, values, lengths, t->field_count, language, charset),
            nullptr);
      });
}

// One set of t->field_count values is given for the whole selection, hence the record count of 1
// in the check, however many records the condition matches.
int VRXC_UpdateSelection(T_VRXC_TABLE* t, const char* condition, char** values, int* lengths, int language, int charset,
                         int* count) {
  return write_call(
      t, "VRXC_UpdateSelection()", values, lengths, 1,
      [&](char* err, int h) {
        // Here the local function fills count itself, while on the remote path count goes to
        // vrxc_rpc_table_whole and not to the send.
        return vrxc_local_update_selection(err, h, condition, values, lengths, t->field_count, language, charset,
                                           count);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_whole(t,
                                    vrxc_rpc_table_update_record_selection_send(t, condition, values, lengths,
                                                                                t->field_count, language, charset),
                                    count);
      });
}

// A delete carries no field values, so it goes straight to vrxc_table_call instead of through
// write_call.
int VRXC_DeleteByKey(T_VRXC_TABLE* t, char** keys, int key_count, int to_trash) {
  return vrxc_table_call(
      t, "VRXC_DeleteByKey()",
      [&](char* err, int h) { return vrxc_local_delete_by_key(err, h, keys, key_count, to_trash); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_whole(t, vrxc_rpc_table_delete_record_by_key_send(t, keys, key_count, to_trash), nullptr);
      });
}

int VRXC_DeleteByID(T_VRXC_TABLE* t, int row_id, int to_trash) {
  // The one-element array lives on this stack frame, which is enough because VRXC_DeleteByIDs has
  // finished with it when it returns. A failure is logged under the name of VRXC_DeleteByIDs.
  int ids[1] = {row_id};
  return VRXC_DeleteByIDs(t, ids, 1, to_trash);
}

int VRXC_DeleteByIDs(T_VRXC_TABLE* t, int* row_ids, int count, int to_trash) {
  return vrxc_table_call(
      t, "VRXC_DeleteByIDs()",
      [&](char* err, int h) { return vrxc_local_delete_by_id(err, h, row_ids, count, to_trash); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_whole(t, vrxc_rpc_table_delete_record_by_id_send(t, row_ids, count, to_trash), nullptr);
      });
}

// As in VRXC_UpdateSelection, count is filled by the local function directly, but by
// vrxc_rpc_table_whole on a remote link.
int VRXC_DeleteSelection(T_VRXC_TABLE* t, const char* condition, int language, int charset, int to_trash, int* count) {
  return vrxc_table_call(
      t, "VRXC_DeleteSelection()",
      [&](char* err, int h) {
        return vrxc_local_delete_selection(err, h, condition, language, charset, to_trash, count);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_whole(
            t, vrxc_rpc_table_delete_record_selection_send(t, condition, language, charset, to_trash), count);
      });
}

int VRXC_AgeTable(T_VRXC_TABLE* t) {
  return vrxc_table_call(
      t, "VRXC_AgeTable()", [&](char* err, int h) { return vrxc_local_age_table(err, h); },
      [&](char* err) {
        (void)err;
        // The ageing request needs nothing beyond the table and its opcode, so it uses the bare
        // sender that _VRXC_BuildIndexForBulkInsert uses too.
        return vrxc_rpc_table_only(t, _OP_API_TABLE_AGE);
      });
}

// Takes one record per call under the same value check as VRXC_Insert. It reaches a different
// local function and opcode, and the index has its own call, _VRXC_BuildIndexForBulkInsert.
int _VRXC_StoreForBulkInsert(T_VRXC_TABLE* t, char** values, int* lengths, int language, int charset) {
  return write_call(
      t, "_VRXC_StoreForBulkInsert()", values, lengths, 1,
      [&](char* err, int h) {
        return vrxc_local_store_record(err, h, values, lengths, t->field_count, language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_write_record(t, _OP_API_TABLE_STORE_RECORD, values, lengths, t->field_count, language,
                                           charset);
      });
}

int _VRXC_BuildIndexForBulkInsert(T_VRXC_TABLE* t) {
  return vrxc_table_call(
      t, "_VRXC_BuildIndexForBulkInsert()", [&](char* err, int h) { return vrxc_local_build_index(err, h); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_only(t, _OP_API_TABLE_BUILD_INDEX);
      });
}

// The two paths differ in what they are told: the rpc reader gets t->field_count, the local one
// doesn't. The caller's values and lengths should have room for the bound fields in both cases.
int VRXC_GetByID(T_VRXC_TABLE* t, int row_id, char** values, int* lengths) {
  return vrxc_table_call(
      t, "VRXC_GetByID()",
      [&](char* err, int h) {
        // The local reader also returns these two numbers, which this API has no parameters for,
        // so they are received and dropped.
        int member = 0, member_id = 0;
        return vrxc_local_read_record(err, h, row_id, values, lengths, &member, &member_id);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_read_record(t, row_id, values, lengths, t->field_count);
      });
}

// Finds the record by its key values and returns its row_id along with the fields, which saves a
// separate VRXC_GetROWID.
int VRXC_Get(T_VRXC_TABLE* t, char** keys, int key_count, char** values, int* lengths, int* row_id) {
  return vrxc_table_call(
      t, "VRXC_Get()",
      [&](char* err, int h) {
        return vrxc_local_read_record_by_key(err, h, keys, key_count, t->field_count, values, lengths, row_id);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_read_record_by_primary_key(t, keys, key_count, t->field_count, values, lengths, row_id);
      });
}

// Looks up the row number alone, without reading field values. The result can be given to the
// calls that take a row_id, such as VRXC_GetByID.
int VRXC_GetROWID(T_VRXC_TABLE* t, char** keys, int key_count, int* row_id) {
  return vrxc_table_call(
      t, "VRXC_GetROWID()", [&](char* err, int h) { return vrxc_local_get_record_no(err, h, keys, key_count, row_id); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_get_record_no(t, keys, key_count, row_id);
      });
}

// The item is chosen by its text, "LAST ROWID", which must be spelled alike on the local and the
// remote path. VRXC_GetRecordCount uses the same two getters with another text.
int VRXC_GetLastROWID(T_VRXC_TABLE* t, int* row_id) {
  return vrxc_table_call(
      t, "VRXC_GetLastROWID()",
      [&](char* err, int h) { return vrxc_local_get_info_int32(err, h, "LAST ROWID", row_id); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_get_info_int32(t, "LAST ROWID", row_id);
      });
}

int VRXC_GetRecordCount(T_VRXC_TABLE* t, int* count) {
  return vrxc_table_call(
      t, "VRXC_GetRecordCount()",
      [&](char* err, int h) { return vrxc_local_get_info_int32(err, h, "RECORD COUNT", count); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_get_info_int32(t, "RECORD COUNT", count);
      });
}

// Both results come from one lookup of keyword in the named index. posts and occurrences have the
// same type, so keep their order when changing these calls.
int VRXC_GetDocumentFrequency(T_VRXC_TABLE* t, const char* index_name, const char* keyword, int* posts,
                              int* occurrences) {
  return vrxc_table_call(
      t, "VRXC_GetDocumentFrequency()",
      [&](char* err, int h) {
        return vrxc_local_get_document_frequency(err, h, index_name, keyword, posts, occurrences);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_get_document_frequency(t, index_name, keyword, posts, occurrences);
      });
}

int VRXC_GetFirstRecord(T_VRXC_TABLE* t, const char* field_name, char** values, int* lengths) {
  // The chain test must come first, because remote() follows t->volume->link. With a broken chain
  // the && stops there and vrxc_table_call below deals with the table; with a sound chain on a
  // link that isn't local, the call ends here with -1.
  if (vrxc_table_chain_ok(t) && remote(t)) return -1;
  return vrxc_table_call(
      t, "VRXC_GetFirstRecord()",
      [&](char* err, int h) { return vrxc_local_get_first_record(err, h, field_name, values, lengths); },
      [&](char* err) { return vrxc_remote_unsupported(err); });
}

// Takes no position or field name: where to go on from is known only to the local side, so
// VRXC_GetFirstRecord has to be called before it.
int VRXC_GetNextRecord(T_VRXC_TABLE* t, char** values, int* lengths) {
  if (vrxc_table_chain_ok(t) && remote(t)) return -1;
  return vrxc_table_call(
      t, "VRXC_GetNextRecord()", [&](char* err, int h) { return vrxc_local_get_next_record(err, h, values, lengths); },
      [&](char* err) { return vrxc_remote_unsupported(err); });
}

// Shares its rpc sender with VRXC_LoadMetaField; the opcode alone says which kind of load is
// meant.
int VRXC_LoadPageRankField(T_VRXC_TABLE* t, const char* field_name) {
  return vrxc_table_call(
      t, "VRXC_LoadPageRankField()",
      [&](char* err, int h) { return vrxc_local_load_page_rank_field(err, h, field_name); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_load_field(t, _OP_API_TABLE_LOAD_PAGE_RANK_FIELD, field_name);
      });
}

int VRXC_LoadMetaField(T_VRXC_TABLE* t, const char* field_name) {
  return vrxc_table_call(
      t, "VRXC_LoadMetaField()", [&](char* err, int h) { return vrxc_local_load_meta_field(err, h, field_name); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_load_field(t, _OP_API_TABLE_LOAD_META_FIELD, field_name);
      });
}

int VRXC_ReadMetaField(T_VRXC_TABLE* t, const char* field_name, int first_record, int record_count, void* buffer,
                       int buffer_size, int* bytes, int* width) {
  // A link that isn't local is turned away with a message in the session's buffer, returned
  // directly, so vrxc_table_call doesn't run. As in VRXC_GetFirstRecord, the chain is tested
  // before remote() may follow it.
  if (vrxc_table_chain_ok(t) && remote(t))
    return vrxc_set_message(t->session->error_buffer, "remoate call not supported.");
  return vrxc_table_call(
      t, "VRXC_ReadMetaField()",
      [&](char* err, int h) {
        return vrxc_local_read_meta_field(err, h, field_name, first_record, record_count, buffer, buffer_size, bytes,
                                          width);
      },
      [&](char* err) { return vrxc_remote_unsupported(err); });
}

// text comes without a size, so the caller must provide enough room for the printed value.
int VRXC_PrintMetaValue(T_VRXC_TABLE* t, const char* field_name, void* value, char* text) {
  if (vrxc_table_chain_ok(t) && remote(t))
    return vrxc_set_message(t->session->error_buffer, "remoate call not supported.");
  return vrxc_table_call(
      t, "VRXC_PrintMetaValue()",
      [&](char* err, int h) { return vrxc_local_print_meta_value(err, h, field_name, value, text); },
      [&](char* err) { return vrxc_remote_unsupported(err); });
}

// start and count pick the window of results, and ids needs room for count entries.
int VRXC_Select(T_VRXC_TABLE* t, int* ids, int* returned, int* total, int start, int count, const char* where_text,
                const char* clause_text, int language, int charset) {
  return vrxc_table_call(
      t, "VRXC_Select()",
      [&](char* err, int h) {
        // The order changes on the way down: the API takes ids, returned, total, start, count,
        // while the local and rpc functions take start, ids, count, returned, total. returned and
        // total are both int*, so the compiler wouldn't notice them swapped.
        return vrxc_local_select(err, h, where_text, clause_text, language, charset, start, ids, count, returned, total,
                                 nullptr, 0);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_select(t, where_text, clause_text, language, charset, start, ids, count, returned, total,
                                     nullptr, 0);
      });
}

// VRXC_Select with a ranks array beside ids; both are indexed alike and need room for count
// entries.
int VRXC_Retrieve(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* returned, int* total, int start, int count,
                  const char* where_text, const char* clause_text, int language, int charset) {
  return vrxc_table_call(
      t, "VRXC_Retrieve()",
      [&](char* err, int h) {
        return vrxc_local_retrieve(err, h, where_text, clause_text, language, charset, start, ids, ranks, count,
                                   returned, total, nullptr, 0);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_retrieve(t, where_text, clause_text, language, charset, start, ids, ranks, count,
                                       returned, total, nullptr, 0);
      });
}

// Takes no condition text, unlike VRXC_Retrieve. Here start and count come before returned and
// total, whereas VRXC_QXSearch has them after.
int VRXC_Search(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int start, int count, int* returned, int* total,
                char* keyword_text, int* keyword_length, int keyword_size) {
  return vrxc_table_call(
      t, "VRXC_Search()",
      [&](char* err, int h) {
        return vrxc_local_search(err, h, ids, ranks, start, count, returned, total, keyword_text, keyword_length,
                                 keyword_size);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_search(t, ids, ranks, start, count, returned, total, keyword_text, keyword_length,
                                     keyword_size);
      });
}

int VRXC_QXSearch(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* match_numbers, int* returned, int* total,
                  int start, int count, int keyword_limit, char** keywords, int* keyword_lengths, int* keyword_count,
                  int keyword_size) {
  return vrxc_table_call(
      t, "VRXC_QXSearch()",
      [&](char* err, int h) {
        // ids, match_numbers, returned and total are all int*, so an exchange of two of them would
        // pass the compiler. Keep this list in step with the rpc call below.
        return vrxc_local_qx_search(err, h, ids, ranks, match_numbers, returned, total, start, count, keyword_limit,
                                    keywords, keyword_lengths, keyword_count, keyword_size);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_qx_search(t, ids, ranks, match_numbers, returned, total, start, count, keyword_limit,
                                        keywords, keyword_lengths, keyword_count, keyword_size);
      });
}

// VRXC_QXSearch with a condition: the same arguments in the same order, followed by the two texts
// and their language and charset.
int VRXC_QXRetrieve(T_VRXC_TABLE* t, int* ids, unsigned int* ranks, int* match_numbers, int* returned, int* total,
                    int start, int count, int keyword_limit, char** keywords, int* keyword_lengths, int* keyword_count,
                    int keyword_size, const char* where_text, const char* clause_text, int language, int charset) {
  return vrxc_table_call(
      t, "VRXC_QXRetrieve()",
      [&](char* err, int h) {
        return vrxc_local_qx_retrieve(err, h, ids, ranks, match_numbers, returned, total, start, count, keyword_limit,
                                      keywords, keyword_lengths, keyword_count, keyword_size, where_text, clause_text,
                                      language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_qx_retrieve(t, ids, ranks, match_numbers, returned, total, start, count, keyword_limit,
                                          keywords, keyword_lengths, keyword_count, keyword_size, where_text,
                                          clause_text, language, charset);
      });
}

// max_keys and max_records are the limits for the caller's arrays, so keys, record_lists and
// record_counts should be sized by them before the call.
int VRXC_SelectEntry(T_VRXC_TABLE* t, int max_keys, int max_records, int key_size, char** keys, int** record_lists,
                     int* key_count, int* record_counts, int descending) {
  return vrxc_table_call(
      t, "VRXC_SelectEntry()",
      [&](char* err, int h) {
        return vrxc_local_select_entry(err, h, max_keys, max_records, key_size, keys, record_lists, key_count,
                                       record_counts, descending);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_select_entry(t, max_keys, max_records, key_size, keys, record_lists, key_count,
                                           record_counts, descending);
      });
}

int VRXC_AddSearchQuery(T_VRXC_TABLE* t, const char* index_name, const char* value, const char* value2, int method,
                        int verbatim, int verbatim2, int language, int charset) {
  // The shorter form fills in -1 as rank_option; everything else passes through unchanged.
  return VRXC_AddSearchQuery2(t, index_name, value, value2, method, -1, verbatim, verbatim2, language, charset);
}

int VRXC_AddSearchQuery2(T_VRXC_TABLE* t, const char* index_name, const char* value, const char* value2, int method,
                         int rank_option, int verbatim, int verbatim2, int language, int charset) {
  return vrxc_table_call(
      t, "VRXC_AddSearchQuery()",
      [&](char* err, int h) {
        return vrxc_local_add_search_query(err, h, index_name, value, value2, method, rank_option, verbatim, verbatim2,
                                           language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_add_search_query(t, index_name, value, value2, method, rank_option, verbatim, verbatim2,
                                               language, charset);
      });
}

int VRXC_AddSelectQuery(T_VRXC_TABLE* t, const char* select_text, const char* exclusion_text) {
  return vrxc_table_call(
      t, "VRXC_AddSelectQuery()",
      [&](char* err, int h) { return vrxc_local_add_select_query(err, h, select_text, exclusion_text); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_add_select_query(t, select_text, exclusion_text);
      });
}

// The parameter named unused is still handed to both the local and the rpc function, so it can't
// be dropped here alone.
int VRXC_AddSearchQueryByDocID(T_VRXC_TABLE* t, const char* index_name, const char* field_name, int record_no,
                               int unused, int language, int charset) {
  return vrxc_table_call(
      t, "VRXC_AddSearchQueryByDocID()",
      [&](char* err, int h) {
        return vrxc_local_add_search_query_by_record_no(err, h, index_name, field_name, record_no, unused, language,
                                                        charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_add_search_query_by_record_no(t, index_name, field_name, record_no, unused, language,
                                                            charset);
      });
}

// The counterpart of VRXC_AddSearchQueryByDocID for text that the caller supplies: value and
// length replace the record number.
int VRXC_AddSearchQueryByDocValue(T_VRXC_TABLE* t, const char* index_name, const char* field_name, const char* value,
                                  int length, int language, int charset) {
  return vrxc_table_call(
      t, "VRXC_AddSearchQueryByDocValue()",
      [&](char* err, int h) {
        return vrxc_local_add_search_query_by_record_value(err, h, index_name, field_name, value, length, language,
                                                           charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_add_search_query_by_record_value(t, index_name, field_name, value, length, language,
                                                               charset);
      });
}

// Passes -1 as the type, so a failure appears in the log under VRXC_SetSearchCondition2().
int VRXC_SetSearchCondition(T_VRXC_TABLE* t, int condition) { return VRXC_SetSearchCondition2(t, -1, condition); }

int VRXC_SetSearchCondition2(T_VRXC_TABLE* t, int type, int value) {
  return vrxc_table_call(
      t, "VRXC_SetSearchCondition2()",
      [&](char* err, int h) { return vrxc_local_set_search_condition(err, h, type, value); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_set_search_condition(t, type, value);
      });
}

// field_names and field_count are the caller's own list for this call and have nothing to do with
// t->field_count.
int VRXC_ClusterRecord(T_VRXC_TABLE* t, int* out1, char** out2, int** out3, int* out4, int* ids, int id_count,
                       char** in1, int in2, char** field_names, int field_count, const char* in3, int in4, int in5,
                       int in6, int in7, int language, int charset) {
  // The struct holds the addresses of the by-value parameters in2 and field_count, so it is valid
  // only until this function returns and must not be stored by the functions it is passed to.
  VrxcClusterOptions o = {in1, &in2, field_names, &field_count, in3};
  return vrxc_table_call(
      t, "VRXC_ClusterRecord()",
      [&](char* err, int h) {
        return vrxc_local_cluster_record(err, h, out1, out2, out3, out4, ids, id_count, &o, in4, in5, in6, in7,
                                         language, charset);
      },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_cluster_record(t, out1, out2, out3, out4, ids, id_count, &o, in4, in5, in6, in7, language,
                                             charset);
      });
}

int _VRXC_ControlRelevance(T_VRXC_TABLE* t, int* values, int count) {
  // Selects 0 as which; the log therefore shows the name of the longer call.
  return _VRXC_ControlRelevantKeywordCount(t, values, count, 0);
}

int _VRXC_ControlRelevantKeywordCount(T_VRXC_TABLE* t, int* values, int count, int which) {
  return vrxc_table_call(
      t, "_VRXC_ControlRelevantKeywordCount()",
      [&](char* err, int h) { return vrxc_local_control_relevant_keyword_count(err, h, values, count, which); },
      [&](char* err) {
        (void)err;
        return vrxc_rpc_table_control_relevant_keyword_count(t, values, count, which);
      });
}
